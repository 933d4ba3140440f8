/*
 * Turns a newer entity into Release 12 entities by handing its groups to the converters and
 * letting them write straight into the stage's output. Header variables and text style widths are
 * gathered first, one item at a time, into the drawing's facts; an entity converted before its
 * facts are noted is drawn with whatever they hold so far. The entity's common groups are built
 * once and repeated for each entity written in its place. A failed conversion is cut back out of
 * the buffer and counted as left out.
 */
#include "dxf/newer_geometry.h"

#include <cctype>
#include <cmath>

#include "dxf/newer_convert.h"

namespace vorandel::dxf {

namespace {

std::string upper(std::string_view s) {
    std::string u(trimmed(s));
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The converters' groups straight into the stage's output.
class ToR12 final : public newer::GroupWriter {
public:
    explicit ToR12(R12Out& out) : out_(out) {}
    void group(int code, std::string_view value) override { out_.group(code, value); }

private:
    R12Out& out_;
};

// `common` with its colour group replaced by `colour`.
std::string recoloured(const std::string& common, std::string_view colour) {
    std::string out;
    std::size_t i = 0;
    while (i < common.size()) {
        std::size_t a = common.find('\n', i);
        if (a == std::string::npos) break;
        std::size_t b = common.find('\n', a + 1);
        if (b == std::string::npos) break;
        std::string_view codeline(common.data() + i, a + 1 - i);
        if (trimmed(codeline.substr(0, codeline.size() - 2)) != "62") out.append(common, i, b + 1 - i);
        i = b + 1;
    }
    out += " 62\r\n";
    out += trimmed(colour);
    out += "\r\n";
    return out;
}

}  // namespace

// With `variable` false the item is a text style, its name in 2 and its width factor in 41.
// Otherwise it is a header variable, its name in 9. A repeated item replaces the earlier one.
void notefacts(const Entity& item, bool variable, DrawingFacts& f) {
    if (!variable) {
        f.stylewidth[upper(item.get(2))] = item.real(41, 1);
        return;
    }
    const std::string_view name = trimmed(item.get(9));
    auto point = [&](double* into) {
        // A missing x or y becomes NAN and fails the test below, leaving `into` untouched; a
        // missing z counts as 0.
        const double v[3] = {item.real(10, NAN), item.real(20, NAN), item.real(30, 0)};
        for (double x : v)
            if (!std::isfinite(x) || std::fabs(x) >= 1e19) return false;  // 1e20: never set
        for (int k = 0; k < 3; ++k) into[k] = v[k];
        return true;
    };
    if (name == "$EXTMIN") f.hasmin = point(f.extmin);
    else if (name == "$EXTMAX") f.hasmax = point(f.extmax);
    else if (name == "$DIMASZ") f.dimasz = item.real(40, 0.18);
    else if (name == "$DIMTXT") f.dimtxt = item.real(40, 0.18);
    else if (name == "$DIMSCALE") f.dimscale = item.real(40, 1);
}

void convertgeometry(const Entity& e, R12Out& out, Report& report) {
    NewerContext& cx = out.context();
    DrawingFacts& f = cx.facts;
    const std::string type(trimmed(e.type()));
    newer::Groups groups;
    groups.reserve(e.size());
    for (std::size_t i = 1; i < e.size(); ++i) groups.push_back({e[i].code, std::string(e[i].value)});

    newer::ConvertEnv env;
    // Extents may be flat in one direction but not in both: (0,0) to (10,0) passes, (5,5) to (5,5)
    // does not.
    env.extents = f.hasmin && f.hasmax && f.extmin[0] <= f.extmax[0] && f.extmin[1] <= f.extmax[1] &&
                  (f.extmin[0] < f.extmax[0] || f.extmin[1] < f.extmax[1]);
    env.extmin = {f.extmin[0], f.extmin[1], f.extmin[2]};
    env.extmax = {f.extmax[0], f.extmax[1], f.extmax[2]};
    // A scale of zero, below zero or not finite counts as 1. With $DIMASZ 0.18, a $DIMSCALE of 50
    // gives an arrowhead of 9, and a $DIMSCALE of 0 gives 0.18.
    const double scale = (std::isfinite(f.dimscale) && f.dimscale > 0) ? f.dimscale : 1;
    env.arrow_size = (std::isfinite(f.dimasz) && f.dimasz > 0 ? f.dimasz : 0.18) * scale;
    env.text_height = (std::isfinite(f.dimtxt) && f.dimtxt > 0 ? f.dimtxt : 0.18) * scale;
    env.text = [&](std::string_view s) {
        std::string o;
        cx.codec.convert(s, o, std::size_t(1) << 24);  // the converters cut lines at 255 bytes
        return o;
    };
    env.style_width = [&](std::string_view name) {
        // The key must be folded by the same upper() that notefacts stores it with.
        auto it = f.stylewidth.find(upper(name));
        return it == f.stylewidth.end() ? 1.0 : it->second;
    };
    env.style_name = [&](std::string_view name) { return std::string(cx.names.map(NameKind::style, name)); };
    const std::string common = out.common(e);
    env.common = [&](const newer::Groups& g, newer::GroupWriter&) {
        // Compared by address, not content: only the very `groups` object passed to convert takes
        // this short way.
        if (&g == &groups) {
            out.buffer().append(common);
            return;
        }
        // A fill in a colour of its own (a gradient's first colour, an MPOLYGON's fill
        // colour): the converter passes the groups with that colour last.
        std::string_view colour;
        // No break, because the last 62 is the one that counts.
        for (const auto& x : g)
            if (x.code == 62) colour = x.value;
        if (trimmed(colour).empty())
            out.buffer().append(common);  // groups of the entity's own colour
        else
            out.buffer().append(recoloured(common, colour));
    };

    ToR12 to(out);
    // Taken before the converter writes anything, so that a failure can drop all its output.
    const std::size_t mark = out.buffer().size();
    newer::Outcome o = newer::convert(type, groups, env, to);
    out.deleted(e);
    if (!o.converted) {
        out.buffer().resize(mark);  // nothing half-written
        report.leftout.add(type);
        return;
    }
    report.converted.add(type);
    if (!o.note.empty()) cx.widenedcurve();
}

void NewerContext::widenedcurve() {
    // A worker only counts in its own context and leaves the shared wording of the note alone.
    if (worker) {
        ++widened;
        return;
    }
    ++facts.widened;
    const std::string note = std::to_string(facts.widened) + (facts.widened == 1 ? " curve" : " curves") +
                             " beyond 10000 vertices at the tolerance (drawn at a wider one)";
    bool replaced = false;
    // The one note is found by its fixed wording and rewritten, "1 curve" becoming "2 curves"; the
    // text searched for must stay part of `note`, or each curve would add another.
    for (auto& n : report.notes)
        if (n.find(" beyond 10000 vertices at the tolerance") != std::string::npos) {
            n = note;
            replaced = true;
        }
    if (!replaced) report.notes.push_back(note);
}

}  // namespace vorandel::dxf

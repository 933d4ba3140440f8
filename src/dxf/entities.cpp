// The BLOCKS and ENTITIES filter and the entity translators.
#include "dxf/entities.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "dxf/parallel.h"
#include "dxf/sections.h"

namespace vorandel::dxf {

namespace {

// A short list of group codes, fixed at compile time.
struct CodeList {
    std::array<std::int16_t, 12> codes{};
    std::size_t size = 0;
    constexpr CodeList(std::initializer_list<std::int16_t> list) {
        for (std::int16_t c : list) codes[size++] = c;
    }
    constexpr bool has(std::int16_t code) const {
        for (std::size_t i = 0; i < size; ++i)
            if (codes[i] == code) return true;
        return false;
    }
};

// A set of group codes from 0 to 255, as bits: the test for a group is one load.
struct CodeSet {
    std::uint64_t words[4]{};
    constexpr CodeSet() = default;
    constexpr CodeSet(const CodeList& a, const CodeList& b) {
        add(a);
        add(b);
    }
    constexpr void add(const CodeList& list) {
        for (std::size_t i = 0; i < list.size; ++i) {
            const std::int16_t c = list.codes[i];
            if (c < 0 || c > 255) throw "a filter code outside 0 to 255";  // fails the constant evaluation
            words[c >> 6] |= std::uint64_t{1} << (c & 63);
        }
    }
    constexpr bool has(std::int16_t code) const {
        const auto c = static_cast<std::uint16_t>(code);
        return c < 256 && ((words[c >> 6] >> (c & 63)) & 1u);
    }
};
constexpr CodeList kNoCodes{};

// What one group filter leaves out. 5 is the handle, 30 to 36 the Z coordinates of the
// points 10 to 16, 210/220/230 the extrusion direction, 67 the paper-space flag.
struct GroupFilter {
    CodeList upto3;  // removed for 2.5, 2.6 and 9.0
    CodeList every;  // removed for every target
    bool whole25;    // the entity is removed whole for 2.5
    // Derived from the two lists: the codes removed for 9.0 and older, and for 10.0.
    CodeSet removed3;
    CodeSet removed4;
    constexpr GroupFilter(CodeList u, CodeList e, bool w)
        : upto3(u), every(e), whole25(w), removed3(u, e), removed4(e, kNoCodes) {}
    const CodeSet& removed(ReleaseCode target) const {
        static constexpr CodeSet kNone{};
        return target <= 3 ? removed3 : target <= 4 ? removed4 : kNone;
    }
};

// clang-format off
//                                removed for 9.0 and older                                  for every target   whole for 2.5
constexpr GroupFilter kTrace     {{5, 30, 31, 32, 33, 210, 220, 230},                         {67},               false};
constexpr GroupFilter kCircle    {{5, 30, 210, 220, 230},                                     {67},               false};
constexpr GroupFilter kPoint     {{5, 30, 50, 210, 220, 230},                                 {67},               false};
constexpr GroupFilter kLine      {{5, 30, 31, 210, 220, 230},                                 {3, 4, 67},         false};
constexpr GroupFilter kAttdef    {{5, 30, 31, 210, 220, 230},                                 {67, 74},           false};
constexpr GroupFilter kText      {{5, 30, 31, 210, 220, 230},                                 {3, 4, 67, 73, 74}, false};
constexpr GroupFilter kBlock     {{5, 30, 31, 210, 220, 230},                                 {1, 3, 4, 67},      false};
constexpr GroupFilter kEndblk    {{5, 230},                                                   {},                 false};
constexpr GroupFilter kSeqend    {{5},                                                        {67},               false};
constexpr GroupFilter kDimension {{5, 30, 31, 32, 33, 34, 35, 36, 51, 210, 220, 230},         {3, 53, 67},        true};
constexpr GroupFilter k3dface    {{5, 70},                                                    {67},               true};
constexpr GroupFilter k3dline    {{5, 70},                                                    {67},               true};
// clang-format on

// The type of the entity whose type group is `g`, as the report line names it.
std::string_view typename_of(const GroupPair& g) {
    std::string_view v = g.valueline;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
    return v;
}

// Counts a whole entity the target's rules leave out, for the report line.
void countdropped(TranslationState& t, std::string_view what) { t.report.fortarget.add(what); }

// A whole entity left out and counted.
void dropcounted(TranslationState& t) {
    countdropped(t, typename_of(t.current));
    dropentity(t);
}

// The one algorithm of every group filter. Each group is written as read or left out;
// a run of extended data goes as a whole, and the group after it is judged on its own.
void groupfilter(TranslationState& t, const GroupFilter& f) {
    if (f.whole25 && t.target == 1) {
        countdropped(t, typename_of(t.current));
        dropentity(t);
        return;
    }
    const CodeSet& removed = f.removed(t.target);
    const bool dropxdata = t.target <= 4;
    writegroup(t);
    readgroup(t);
    while (t.current.code != 0) {
        const std::int16_t code = t.current.code;
        if (removed.has(code)) {
            readgroup(t);
        } else if (dropxdata && code >= 1000) {
            skipxdata(t);
        } else {
            writegroup(t);
            readgroup(t);
        }
    }
}

// The dispatch table of the BLOCKS and ENTITIES sections, tested in this order; the
// first entry whose name begins the type group's value (over the name's length) and
// whose release condition holds takes the entity.
constexpr ReleaseCode kAnyTarget = std::numeric_limits<ReleaseCode>::max();

struct EntityRule {
    std::string_view name;
    ReleaseCode upto;  // the entry applies while `target` is at most this
    void (*handler)(TranslationState&);
};

constexpr std::array<EntityRule, 21> kEntityRules{{
    {"VERTEX", kAnyTarget, dovertex},
    {"SEQEND", kAnyTarget, doseqend},
    {"VIEWPORT", 4, dropcounted},  // paper-space viewports: no older release has them
    {"LINE", kAnyTarget, doline},
    {"POINT", kAnyTarget, dopoint},
    {"CIRCLE", kAnyTarget, docircle},
    {"ARC", kAnyTarget, docircle},
    {"TRACE", kAnyTarget, dotrace},
    {"SOLID", kAnyTarget, dotrace},
    {"TEXT", kAnyTarget, dotext},
    {"SHAPE", kAnyTarget, doline},
    {"BLOCK", kAnyTarget, doblock},
    {"ENDBLK", kAnyTarget, doendblk},
    {"INSERT", kAnyTarget, doline},
    {"ATTDEF", kAnyTarget, doattdef},
    {"ATTRIB", kAnyTarget, dotext},
    {"POLYLINE", kAnyTarget, dopolyline},
    {"3DFACE", kAnyTarget, do3dface},
    {"3DLINE", kAnyTarget, do3dline},
    {"DIMENSION", kAnyTarget, dodimension},
    {"3DMESH", 3, dropcounted},  // 10.0 reads it; it is copied there as an unlisted type
}};

// The rules by the first character of their names, each list in table order, so that
// an entity is tested against the one to three rules that can match it.
struct RuleIndex {
    std::array<std::uint8_t, 256> first{};  // where the rules for a character start in `order`
    std::array<std::uint8_t, 256> count{};
    std::array<std::uint8_t, kEntityRules.size()> order{};
};
constexpr RuleIndex kRuleIndex = [] {
    RuleIndex x;
    std::size_t n = 0;
    for (int c = 0; c < 256; ++c) {
        x.first[c] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < kEntityRules.size(); ++i)
            if (static_cast<unsigned char>(kEntityRules[i].name[0]) == c) x.order[n++] = static_cast<std::uint8_t>(i);
        x.count[c] = static_cast<std::uint8_t>(n - x.first[c]);
    }
    return x;
}();

// `begins` for the names of the table, whose lengths are known only at run time: two
// overlapping word compares (the first and the last 4 or 8 characters) instead of a call
// of memcmp.
template <typename Word>
bool sameword(const char* a, const char* b) {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}
bool startswith(std::string_view value, std::string_view name) {
    const std::size_t n = name.size();
    if (value.size() < n) return false;
    const char* v = value.data();
    const char* m = name.data();
    if (n >= 8) return sameword<std::uint64_t>(v, m) && sameword<std::uint64_t>(v + n - 8, m + n - 8);
    if (n >= 4) return sameword<std::uint32_t>(v, m) && sameword<std::uint32_t>(v + n - 4, m + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] != m[i]) return false;
    return true;
}
static_assert([] {
    for (const EntityRule& rule : kEntityRules)
        if (rule.name.size() > 16) return false;
    return true;
}(), "startswith compares at most 16 characters");

const EntityRule* entityrule(const TranslationState& t) {
    if (t.current.code != 0) return nullptr;  // groups inside an entity never match
    std::string_view value = t.current.valueline;
    if (value.empty()) return nullptr;
    const auto c = static_cast<unsigned char>(value[0]);
    for (std::size_t k = kRuleIndex.first[c], end = k + kRuleIndex.count[c]; k < end; ++k) {
        const EntityRule& rule = kEntityRules[kRuleIndex.order[k]];
        if (t.target <= rule.upto && startswith(value, rule.name)) return &rule;
    }
    return nullptr;
}

// Appends a line to a held-back entity in the form it will be written in: with the
// line-end rule of every group applied (an LF alone becomes CR LF).
void keepline(platform::SpillText& buffer, std::string_view line) {
    std::size_t n = line.size();
    if (auto whole = platform::LongLine::of(line)) {
        whole->appendto(buffer);
    } else if (platform::lf_without_cr(line.data(), n)) {
        buffer.append(line.data(), n - 1);
        buffer.append("\r\n", 2);
    } else {
        buffer.append(line);
    }
}

// Appends a group, code line and value line as read, to a held-back entity.
void keep(platform::SpillText& buffer, const GroupPair& g) {
    keepline(buffer, g.codeline);
    keepline(buffer, g.valueline);
}

// Held-back text is already in its written form.
void put(platform::DosWriter* out, const platform::SpillText& text) {
    if (out) text.putto(*out);
}

// The polyline and vertex rules. A POLYLINE header loses, for 9.0 and older, the handle,
// the elevation point (10, 20, 30), the mesh counts and smoothing (71 to 75) and the
// extrusion direction; a VERTEX loses the handle and the Z coordinate; both lose the
// paper-space flag for every target. Whole entities are removed by their flags (70).
// clang-format off
constexpr GroupFilter kPolyline {{5, 10, 20, 30, 71, 72, 73, 74, 75, 210, 220, 230}, {67}, false};
constexpr GroupFilter kVertex   {{5, 30},                                            {67}, false};
// clang-format on

// Flags values (a range, not bits) that remove an entity while `target` is at most `upto`.
struct FlagsRule {
    ReleaseCode upto;
    int low, high;
};
template <std::size_t N>
bool removedbyflags(const FlagsRule (&rules)[N], ReleaseCode target, int flags) {
    for (const FlagsRule& r : rules)
        if (target <= r.upto && flags >= r.low && flags <= r.high) return true;
    return false;
}
// Flags 8 to 63: 3D polylines and meshes, which 9.0 and older cannot read; 64, a
// polyface mesh, no target before Release 12 reads.
constexpr FlagsRule kPolylineFlags[] = {{kRelease90, 8, 63}, {kRelease10, 64, 64}};
// Exact values: 8 a spline-fit point, which 2.6 and older cannot take; 32 a 3D polyline
// vertex and 64 a mesh vertex, which 9.0 and older cannot take.
constexpr FlagsRule kVertexFlags[] = {{kRelease26, 8, 8}, {kRelease90, 32, 32}, {kRelease90, 64, 64}};

// `skipxdata`, keeping what it reads over for the deleted-entity file; the current
// extended-data group is already kept.
void skipxdata_kept(TranslationState& t, platform::SpillText& kept) {
    readgroup(t);
    while (t.current.code >= 1000) {
        keep(kept, t.current);
        readgroup(t);
    }
}

// Removes the polyline whose flags group is current: the header as read so far, the flags
// group, everything up to the SEQEND and the SEQEND entity go to the deleted-entity file.
// The SEQEND is found by its value alone. If the input ends first, the reader's ENDSEC
// group stays current (and is not written anywhere).
void removepolyline(TranslationState& t) {
    const int flags = lineint(t.current.valueline);
    countdropped(t, (flags & 64) ? "POLYLINE (polyface mesh)" : (flags & 16) ? "POLYLINE (mesh)" : "POLYLINE (3D)");
    put(t.delfp, t.polydel);
    writedeleted(t);
    readgroup(t);
    while (!begins(t.current.valueline, "SEQEND") && !t.eofflag) {
        writedeleted(t);
        readgroup(t);
    }
    if (!t.eofflag) dropentity(t);
}

}  // namespace

void dotrace(TranslationState& t) { groupfilter(t, kTrace); }
void docircle(TranslationState& t) { groupfilter(t, kCircle); }
void dopoint(TranslationState& t) { groupfilter(t, kPoint); }
void doline(TranslationState& t) { groupfilter(t, kLine); }
void doattdef(TranslationState& t) { groupfilter(t, kAttdef); }
void dotext(TranslationState& t) { groupfilter(t, kText); }
void doblock(TranslationState& t) { groupfilter(t, kBlock); }
void doendblk(TranslationState& t) { groupfilter(t, kEndblk); }
void doseqend(TranslationState& t) { groupfilter(t, kSeqend); }
void dodimension(TranslationState& t) { groupfilter(t, kDimension); }
void do3dface(TranslationState& t) { groupfilter(t, k3dface); }
void do3dline(TranslationState& t) { groupfilter(t, k3dline); }

namespace {

bool sectionend(const TranslationState& t) { return t.current.code == 0 && begins(t.current.valueline, "ENDSEC"); }

// One turn of the loop of the BLOCKS and ENTITIES sections. Between two turns nothing
// is carried but the reader's position, the line count, the report and the writers.
[[gnu::always_inline]] inline void entityturn(TranslationState& t) {
    if (const EntityRule* rule = entityrule(t)) {
        rule->handler(t);
    } else {
        writegroup(t);  // unlisted types and stray groups are copied as they come
        readgroup(t);
    }
}

}  // namespace

void doentities(TranslationState& t) {
    writegroup(t);
    readgroup(t);
    t.handoff = t.handoffafter;
    while (!sectionend(t)) {
        if (--t.handoff == 0 && parallelentities(t)) continue;  // a stretch was done in parallel
        entityturn(t);
    }
    writegroup(t);
}

EntitiesStop runentities(TranslationState& t, std::uint64_t until) {
    for (;;) {
        if (t.eofflag) return {EntitiesStop::inputend, 0};
        const std::uint64_t at = t.infp->consumed() - t.current.codeline.size() - t.current.valueline.size();
        if (sectionend(t)) return {EntitiesStop::sectionend, at};
        if (at >= until) return {EntitiesStop::reached, at};
        entityturn(t);
    }
}

void dopolyline(TranslationState& t) {
    const bool recording = t.delfp != nullptr;  // every group as read, for the deleted-entity file
    const CodeSet& removed = kPolyline.removed(t.target);
    t.polybuf.clear();
    t.polybuf.addgroup(t.current);
    if (recording) {
        t.polydel.clear();
        keep(t.polydel, t.current);
    }
    readgroup(t);
    while (t.current.code != 0) {
        const std::int16_t code = t.current.code;
        if (code == 70 && removedbyflags(kPolylineFlags, t.target, lineint(t.current.valueline))) {
            removepolyline(t);
            return;
        }
        if (recording) keep(t.polydel, t.current);
        if (removed.has(code)) {
            readgroup(t);
        } else if (t.target <= 4 && code >= 1000) {
            if (recording)
                skipxdata_kept(t, t.polydel);
            else
                skipxdata(t);
        } else {
            t.polybuf.addgroup(t.current);  // comment groups too: they stay in a kept header
            readgroup(t);
        }
    }
    t.polybuf.putto(t.outfp);
}

void dovertex(TranslationState& t) {
    const bool recording = t.delfp != nullptr;
    const ReleaseCode target = t.target;
    const CodeSet& removed = kVertex.removed(target);
    t.vertbuf.clear();
    t.vertbuf.addgroup(t.current);
    if (recording) {
        t.vertdel.clear();
        keep(t.vertdel, t.current);
    }
    for (;;) {
        readgroup(t);
        const std::int16_t code = t.current.code;
        if (code == 0) {
            t.vertbuf.putto(t.outfp);
            return;
        }
        if (code == 70 && removedbyflags(kVertexFlags, target, lineint(t.current.valueline))) {
            const int flags = lineint(t.current.valueline);
            countdropped(t, flags == 8 ? "VERTEX (spline-fit)" : flags == 64 ? "VERTEX (mesh)" : "VERTEX (3D)");
            put(t.delfp, t.vertdel);
            dropentity(t);  // the flags group and the rest of the vertex
            return;
        }
        if (recording) keep(t.vertdel, t.current);
        if (removed.has(code)) continue;
        t.vertbuf.addgroup(t.current);  // comments and extended data stay in a vertex
    }
}

}  // namespace vorandel::dxf

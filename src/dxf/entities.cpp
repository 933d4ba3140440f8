// The BLOCKS and ENTITIES filter and the entity translators.
#include "dxf/entities.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "dxf/translate.h"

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

// What one group filter leaves out. 5 is the handle, 30 to 36 the Z coordinates of the
// points 10 to 16, 210/220/230 the extrusion direction, 67 the paper-space flag.
struct GroupFilter {
    CodeList upto3;  // removed for 2.5, 2.6 and 9.0
    CodeList every;  // removed for every target
    bool whole25;    // the entity is removed whole for 2.5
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

// The one algorithm of every group filter. Each group is written as read or left out;
// a run of extended data goes as a whole, and the group after it is judged on its own.
void groupfilter(TranslationState& t, const GroupFilter& f) {
    if (f.whole25 && t.target == 1) {
        dropentity(t);
        return;
    }
    writegroup(t);
    readgroup(t);
    while (t.current.code != 0) {
        const std::int16_t code = t.current.code;
        if ((t.target <= 3 && f.upto3.has(code)) || (t.target <= 4 && f.every.has(code))) {
            readgroup(t);
        } else if (t.target <= 4 && code >= 1000) {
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
    {"VIEWPORT", 4, dropentity},  // paper-space viewports: no older release has them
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
    {"3DMESH", 3, dropentity},  // 10.0 reads it; it is copied there as an unlisted type
}};

const EntityRule* entityrule(const TranslationState& t) {
    if (t.current.code != 0) return nullptr;  // groups inside an entity never match
    std::string_view value = t.current.valueline;
    if (value.empty()) return nullptr;
    for (const EntityRule& rule : kEntityRules)
        if (rule.name[0] == value[0] && t.target <= rule.upto && begins(value, rule.name)) return &rule;
    return nullptr;
}

// Appends a line to a held-back entity in the form it will be written in: with the
// line-end rule of every group applied (an LF alone becomes CR LF).
void keepline(std::string& buffer, std::string_view line) {
    std::size_t n = line.size();
    if (n > 0 && line[n - 1] == '\n' && (n < 2 || line[n - 2] != '\r')) {
        buffer.append(line.data(), n - 1);
        buffer.append("\r\n", 2);
    } else {
        buffer.append(line);
    }
}

// Appends a group, code line and value line as read, to a held-back entity.
void keep(std::string& buffer, const GroupPair& g) {
    keepline(buffer, g.codeline);
    keepline(buffer, g.valueline);
}

// Held-back text is already in its written form.
void put(platform::DosWriter* out, const std::string& text) {
    if (out) out->put_dos(text);
}

// Header codes of a POLYLINE that 9.0 and older do not know: the handle, the elevation
// point (10, 20, 30), the mesh counts and smoothing (71 to 75), the extrusion direction.
constexpr CodeList kPolylineUpto3{5, 10, 20, 30, 71, 72, 73, 74, 75, 210, 220, 230};

// `skipxdata`, keeping what it reads over for the deleted-entity file; the current
// extended-data group is already kept.
void skipxdata_kept(TranslationState& t, std::string& kept) {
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

void doentities(TranslationState& t) {
    writegroup(t);
    readgroup(t);
    while (!(t.current.code == 0 && begins(t.current.valueline, "ENDSEC"))) {
        if (const EntityRule* rule = entityrule(t)) {
            rule->handler(t);
        } else {
            writegroup(t);  // unlisted types and stray groups are copied as they come
            readgroup(t);
        }
    }
    writegroup(t);
}

void dopolyline(TranslationState& t) {
    const bool recording = t.delfp != nullptr;  // every group as read, for the deleted-entity file
    t.polybuf.clear();
    keep(t.polybuf, t.current);
    if (recording) {
        t.polydel.clear();
        keep(t.polydel, t.current);
    }
    readgroup(t);
    while (t.current.code != 0) {
        const std::int16_t code = t.current.code;
        if (code == 70) {
            // Flags 8 to 63 (a range, not bits): 3D polylines and meshes, which 9.0 and
            // older cannot read; flags 64, a polyface mesh, no target reads.
            const int flags = lineint(t.current.valueline);
            if ((t.target <= 3 && flags >= 8 && flags <= 63) || (t.target <= 4 && flags == 64)) {
                removepolyline(t);
                return;
            }
        }
        if (recording) keep(t.polydel, t.current);
        if ((t.target <= 3 && kPolylineUpto3.has(code)) || (t.target <= 4 && code == 67)) {
            readgroup(t);
        } else if (t.target <= 4 && code >= 1000) {
            if (recording)
                skipxdata_kept(t, t.polydel);
            else
                skipxdata(t);
        } else {
            keep(t.polybuf, t.current);  // comment groups too: they stay in a kept header
            readgroup(t);
        }
    }
    put(t.outfp, t.polybuf);
}

void dovertex(TranslationState& t) {
    const bool recording = t.delfp != nullptr;
    t.vertbuf.clear();
    keep(t.vertbuf, t.current);
    if (recording) {
        t.vertdel.clear();
        keep(t.vertdel, t.current);
    }
    for (;;) {
        readgroup(t);
        const std::int16_t code = t.current.code;
        if (code == 0) {
            put(t.outfp, t.vertbuf);
            return;
        }
        if (code == 70) {
            // Exact values: 8 a spline-fit point, which 2.6 and older cannot take; 32 a 3D
            // polyline vertex and 64 a mesh vertex, which 9.0 and older cannot take.
            const int flags = lineint(t.current.valueline);
            if ((t.target <= 2 && flags == 8) || (t.target <= 3 && (flags == 32 || flags == 64))) {
                put(t.delfp, t.vertdel);
                dropentity(t);  // the flags group and the rest of the vertex
                return;
            }
        }
        if (recording) keep(t.vertdel, t.current);
        if (t.target <= 3 && (code == 30 || code == 5)) continue;
        if (t.target <= 4 && code == 67) continue;
        keep(t.vertbuf, t.current);  // comments and extended data stay in a vertex
    }
}

}  // namespace vorandel::dxf

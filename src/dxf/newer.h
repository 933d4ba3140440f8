// The newer-drawing stage: a drawing of Release 13 to 2018 ($ACADVER AC1012 and later)
// read as ASCII DXF text and given out as the Release 12 (AC1009) DXF text of it, which
// the section filters then take to the target.
//
// NewerSource is a platform::ByteSource in front of the section filters. It reads groups
// from an inner source, holds one item at a time (a header variable, a table record, an
// entity) and writes its Release 12 form, groups with the code right-aligned in three
// columns and CR LF line ends. Memory grows with the largest single entity and with the
// number of distinct names, never with the file. What Release 12 has no form for (the
// CLASSES and OBJECTS sections, entities that cannot be taken down, the blocks of further
// paper-space layouts) goes whole, as read, to the deleted-entity writer when there is one,
// and is counted in the Report.
//
// For Release 12 the engine writes the stage's text to the output itself (the section
// filters would copy it unchanged); for the older targets the filters read it. Either way
// the stage writes to the deleted-entity file only between whole items of what it gave out
// (NewerContext::writedeleted), so that an entity the filters remove is never cut in two.
//
// A threaded stage (below) converts the entities of BLOCKS and ENTITIES on worker threads:
// its thread reads them into batches, the workers convert whole batches, and the stage
// hands their text out in the order read, each entity's counts added to the Report in its
// place, so that the text and the report are those of the stage converting them itself.
// A worker looks names up only (NameMap); an entity that names a name not mapped yet is
// converted again on the stage's thread, in its place, where the name gets its form.
//
// Converting an entity
// --------------------
// An entity is held as an Entity: its groups in order, each a code and the value text as
// read (line end removed), the type group (code 0) first. Which groups Release 12 gives
// each of its own entity types is a table in newer_entities.cpp (with the subclass markers
// after which a code means something else); every other type goes through a Converter
// found by its type name:
//
//     using Converter = void (*)(const Entity& e, R12Out& out, Report& report);
//
// A converter writes zero or more Release 12 entities through `out` and counts what it did
// (report.converted.add("SPLINE"), or report.leftout.add("SPLINE") when it gives up and
// sends the entity to out.deleted(e)). It is added to the table kConverters in newer_entities.cpp,
// { "SPLINE", convertspline }, and declared in a header of its own. Converters see every
// entity of its type wherever it stands (in a block definition or in ENTITIES).
//
// R12Out writes groups:
//   out.begin("POLYLINE", e)   the type group and the common groups of `e` (layer 8, line
//                              type 6, colour 62 or the nearest one to a true colour 420,
//                              paper space 67), names mapped; out.common(e) makes those
//                              once, out.begin("VERTEX", common) writes them again
//   out.group(10, "1.5")       a value written as it is (numbers copied as read)
//   out.integer(70, 1)         an integer, right-aligned in 6 columns for codes 60 to 79
//   out.real(40, 2.0 / 3)      a computed number in plain decimal notation (no exponent,
//                              up to 12 decimals, trailing zeros dropped, "-0" written "0.0")
//   out.text(1, value)         a text of the drawing in the output's code page, at most 255 bytes
//   out.name(8, NameKind::layer, value)   a table name, mapped the same way everywhere
//   out.deleted(e)             the entity as read, to the deleted-entity file
// Entity gives the groups: e.type(), e.size(), e[i].code / e[i].value, e.find(code),
// e.get(code), e.real(code, fallback), e.integer(code, fallback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dxf/report.h"
#include "dxf/translate.h"
#include "platform/dostext.h"

namespace vorandel::dxf {

// The length of a line as read without its line end (LF or CR LF, or none at the end).
inline std::size_t unended(std::string_view line) {
    std::size_t n = line.size();
    if (n && line[n - 1] == '\n') --n;
    if (n && line[n - 1] == '\r') --n;
    return n;
}

struct Group {
    std::int16_t code = 0;
    std::string_view value;  // without its line end
};

// One item as read: a header variable, a table record or an entity.
class Entity {
public:
    std::string_view type() const { return size() ? (*this)[0].value : std::string_view(); }
    std::size_t size() const { return groups_.size(); }
    Group operator[](std::size_t i) const {
        const Slot& s = groups_[i];
        return {s.code, std::string_view(raw_.data() + s.value, s.length)};
    }
    std::int16_t code(std::size_t i) const { return groups_[i].code; }
    // The index of the first group with `code` at or after `from`; size() when none.
    std::size_t find(int code, std::size_t from = 0) const;
    bool has(int code) const { return find(code) < size(); }
    // The value of the first group with `code`, or the fallback.
    std::string_view get(int code, std::string_view fallback = {}) const;
    double real(int code, double fallback) const;
    long integer(int code, long fallback) const;
    // The lines as read, for the deleted-entity file.
    std::string_view raw() const { return std::string_view(raw_.data(), used_); }

    struct Slot {
        std::size_t value;  // offset into the lines as read
        std::uint32_t length;
        std::int16_t code;
    };
    // An item from its lines as read and its groups (value offsets from its first line),
    // as another thread hands it over.
    void unpack(std::string_view raw, const Slot* groups, std::size_t n);

    void clear() {
        used_ = 0;
        groups_.clear();
        for (std::int16_t c : touched_) first_[static_cast<std::size_t>(c)] = kNone;
        touched_.clear();
    }
    // Appends a group from its code and the two lines as read (with their line ends).
    void add(std::int16_t code, std::string_view codeline, std::string_view valueline) {
        const std::size_t n = codeline.size() + valueline.size();
        if (raw_.size() - used_ < n) grow(n);
        char* d = raw_.data() + used_;
        if (codeline.data() + codeline.size() == valueline.data()) {
            std::memcpy(d, codeline.data(), n);  // the two lines as they lie
        } else {
            std::memcpy(d, codeline.data(), codeline.size());
            std::memcpy(d + codeline.size(), valueline.data(), valueline.size());
        }
        const std::size_t at = used_ + codeline.size();
        used_ += n;
        if (code >= 0 && static_cast<std::size_t>(code) < kIndexed && first_[static_cast<std::size_t>(code)] == kNone)
            index(code);
        const std::size_t length = unended(valueline);
        groups_.push_back({at, static_cast<std::uint32_t>(length < 0xFFFFFFFFu ? length : 0xFFFFFFFFu), code});
    }

private:
    // The lines as read are the first used_ bytes of raw_, which grows by doubling and
    // keeps its size from one item to the next.
    std::string raw_;
    std::size_t used_ = 0;
    std::vector<Slot> groups_;
    // The index of the first group of each code 0 to 1071 (kNone: none yet), so that a
    // look-up costs no walk over an entity of thousands of groups.
    static constexpr std::size_t kIndexed = 1072;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> first_ = std::vector<std::uint32_t>(kIndexed, kNone);
    std::vector<std::int16_t> touched_;
    void grow(std::size_t n);
    void index(std::int16_t code);
};

// The value of a text line as a number (strtod on the trimmed text; fallback when it is none).
double tonumber(std::string_view value, double fallback);
// The value as an integer: a leading sign and digits; fallback when there are none.
long tointeger(std::string_view value, long fallback);
// The value without leading and trailing blanks and tabs.
inline std::string_view trimmed(std::string_view value) {
    std::size_t b = 0, e = value.size();
    while (b < e && (value[b] == ' ' || value[b] == '\t')) ++b;
    while (e > b && (value[e - 1] == ' ' || value[e - 1] == '\t')) --e;
    return value.substr(b, e - b);
}
// Equal but for the case of ASCII letters.
inline bool sameascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The kinds of table names; each kind is mapped on its own.
enum class NameKind { layer, linetype, style, block, dimstyle, view, ucs, vport, appid, count };

class TextCodec;

// Release 12 names: at most 31 characters of A-Z, 0-9, '$', '-' and '_' (anonymous blocks
// and the active viewport keep their leading '*'). A name that does not fit is upper-cased,
// every other character becomes '_', it is cut to 31 characters and made unique in its kind
// with a suffix "_1", "_2", ...; the first name to claim a mapped form keeps it. Names are
// compared as the newer releases compare them, without regard to case.
//
// A worker's map (made with the stage's map as `shared`) only looks names up: a name that
// the stage's map has not mapped yet is given back as it is and missed() says so, and the
// entity is then converted again on the stage's thread, in the order of the drawing. A
// name once mapped keeps its form, so what a worker finds is what the stage would write.
class NameMap {
public:
    explicit NameMap(const TextCodec& codec, Report& report, const NameMap* shared = nullptr)
        : codec_(codec), report_(report), shared_(shared) {}
    std::string_view map(NameKind kind, std::string_view name);
    bool missed() const { return missed_; }
    void clearmissed() { missed_ = false; }
    // *Paper_Space0, *Paper_Space1, ...: the blocks of further layouts, which Release 12 lacks.
    static bool extralayout(std::string_view name);

private:
    // Names looked up by their text as it stands, without a copy.
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Kind {
        std::unordered_map<std::string, std::string> byname;  // upper-cased name -> mapped
        std::unordered_map<std::string, bool> taken;           // mapped names in use
        std::string lastname, lastmapped;                       // the last lookup, again
        // Every name as written in the drawing -> mapped: a name once mapped keeps its form.
        std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>> exact;
    };
    // The mapped form of a name already mapped, read under the lock (any thread).
    bool lookup(NameKind kind, std::string_view name, std::string& mapped) const;
    const TextCodec& codec_;
    Report& report_;
    const NameMap* shared_;  // a worker's: the stage's map
    bool missed_ = false;
    // Held by the stage's thread while it adds a name, shared by the workers' look-ups.
    mutable std::shared_mutex lock_;
    Kind kinds_[static_cast<int>(NameKind::count)];
};

// Texts of the drawing to single bytes of the output's code page. Release 2007 and later
// store UTF-8; older ones bytes of $DWGCODEPAGE with \U+XXXX escapes (and \M+nXXXX for
// double-byte pages, which become '?'). The degree, plus-minus and diameter signs become
// %%d, %%p and %%c; a character the output page lacks becomes its closest plain letter or
// '?', and is counted.
class TextCodec {
public:
    explicit TextCodec(Report& report) : report_(report) {}
    // The settings of `other`, with what is replaced counted in `report`.
    TextCodec(const TextCodec& other, Report& report) : TextCodec(report) { settings(other); }
    void settings(const TextCodec& other) {
        utf8_ = other.utf8_;
        input_ = other.input_;
        output_ = other.output_;
        outputsameasinput_ = other.outputsameasinput_;
    }
    // Set from $ACADVER: AC1021 and later store UTF-8.
    void setutf8(bool utf8) { utf8_ = utf8; }
    // Set from $DWGCODEPAGE: the page of the drawing's bytes (before Release 2007).
    void setinput(std::string_view codepage);
    // The output page: the drawing's for Release 12 (ANSI_1252 when the program has no
    // table of it), code page 437 for the older targets. Returns the page's name.
    std::string_view setoutput(std::string_view codepage);
    // Appends the text in the output page, cut to `limit` bytes.
    void convert(std::string_view text, std::string& out, std::size_t limit = 255) const;
    // The code points of a text of the drawing, for name mapping.
    void decode(std::string_view text, std::u32string& out) const;

private:
    void put(char32_t c, std::string& out) const;
    Report& report_;
    bool utf8_ = false;
    const std::uint16_t* input_ = nullptr;   // upper half of the input page; null: not known
    const std::uint16_t* output_ = nullptr;  // upper half of the output page; null: ASCII only
    bool outputsameasinput_ = false;         // bytes of a page without a table pass through
};

class R12Out;
using Converter = void (*)(const Entity& e, R12Out& out, Report& report);

// The Converter for an entity type that Release 12 lacks, or null.
Converter findconverter(std::string_view type);

// Handles of the newer drawing that Release 12 gives by name.
struct HandleNames {
    std::unordered_map<std::string, std::string> blocks;  // BLOCK_RECORD handle -> block name
    std::unordered_map<std::string, std::string> layers;  // LAYER handle -> layer name
    std::unordered_map<std::string, std::string> styles;  // STYLE handle -> style name
};

// What the converters of newer entities need from the header and the tables (both come
// before any entity): the extents that XLINE and RAY are clipped to, the sizes of arrowheads
// and tolerance texts, the width factor of each text style (by upper-cased name).
struct DrawingFacts {
    bool hasmin = false, hasmax = false;
    double extmin[3] = {0, 0, 0}, extmax[3] = {0, 0, 0};
    double dimasz = 0.18, dimtxt = 0.18, dimscale = 1;
    std::unordered_map<std::string, double> stylewidth;
    std::int64_t widened = 0;  // curves that needed a wider tolerance than asked for
};
// Notes a header variable or a table record for DrawingFacts.
void notefacts(const Entity& item, bool variable, DrawingFacts& facts);

// Everything the stage's writers share.
struct NewerContext {
    NewerContext(ReleaseCode t, platform::DosWriter* d, Report& r)
        : target(t), deletedfp(d), report(r), codec(r), names(codec, r), handles(ownhandles), facts(ownfacts) {}
    // A worker's, converting entities for the stage of `stage`: its names, handles and
    // facts read (the stage changes them only while no worker converts, its names under
    // their lock), what it counts in `r`, no deleted-entity file.
    NewerContext(NewerContext& stage, Report& r)
        : target(stage.target), deletedfp(nullptr), report(r), codec(stage.codec, r), names(codec, r, &stage.names),
          handles(stage.handles), facts(stage.facts), worker(true) {}
    NewerContext(const NewerContext&) = delete;
    NewerContext& operator=(const NewerContext&) = delete;
    ReleaseCode target;
    platform::DosWriter* deletedfp;
    Report& report;
    TextCodec codec;
    NameMap names;
    HandleNames ownhandles;
    DrawingFacts ownfacts;
    HandleNames& handles;
    DrawingFacts& facts;
    // A worker's context counts the curves drawn at a wider tolerance here; the stage
    // counts them in facts.widened and says so in the report's notes (widenedcurve()).
    bool worker = false;
    std::int64_t widened = 0;
    void widenedcurve();

    // Text for the deleted-entity file. The section filters write the entities they remove
    // to the same file while they read what this stage gave out, so this stage writes only
    // where that cannot cut one of theirs in two: `direct` says when; otherwise the text
    // waits in `queued` for the next moment.
    void writedeleted(std::string_view raw) {
        if (!deletedfp) return;
        if (direct)
            deletedfp->put_text(raw);
        else
            queued.append(raw);
    }
    bool direct = true;
    std::string queued;
};

// Writes Release 12 groups into a text (CR LF line ends).
class R12Out {
public:
    R12Out(std::string& text, NewerContext& context) : text_(text), cx_(context) {}

    void group(int code, std::string_view value);
    void integer(int code, long value);
    void real(int code, double value);
    void text(int code, std::string_view value);
    void name(int code, NameKind kind, std::string_view value);
    // The type group and the common groups of `e`: layer, line type, colour, paper space.
    void begin(std::string_view type, const Entity& e);
    // The same with the common groups made once, for a converter that writes many
    // entities from one (each look-up of a group is a walk over the entity).
    std::string common(const Entity& e);
    void begin(std::string_view type, const std::string& common);
    void deleted(const Entity& e);

    ReleaseCode target() const { return cx_.target; }
    NewerContext& context() { return cx_; }
    std::string& buffer() { return text_; }

private:
    void code(int code);
    std::string& text_;
    NewerContext& cx_;
};

// The standard colour nearest to a true colour 0xRRGGBB (1 to 255).
int nearestcolour(long rgb);

// The stage itself.
//
// With `threaded` (only without a deleted-entity writer, whose order with the filters'
// own deleted entities needs the two in step) the stage runs in a thread of its own, a
// few blocks ahead of its reader: `inner` is still read by the caller of read() alone,
// the section hook is called there, `report` is written there (as of the last block
// handed out) and what the stage throws comes out of read(). Each read() then hands out
// at most `block` bytes, the blocks the unthreaded stage gives for reads of that size.
class NewerSource final : public platform::ByteSource {
public:
    // `deleted` may be null (then what has no Release 12 form is dropped, but still counted).
    // `beside`: the threads of the filters behind a threaded stage, which share the cores
    // with its workers.
    NewerSource(platform::ByteSource& inner, ReleaseCode target, platform::DosWriter* deleted, Report& report,
                bool threaded = false, std::size_t block = platform::DosReader::kBlock, unsigned beside = 0);
    ~NewerSource() override;
    NewerSource(const NewerSource&) = delete;
    NewerSource& operator=(const NewerSource&) = delete;
    long read(char* buf, std::size_t n) override;
    // The same as read(), the bytes left where they are: `data` points to them until the
    // next call.
    long view(const char*& data, std::size_t n);
    // Writes what still waits for the deleted-entity file; once the filters are done.
    void flushdeleted();
    // Called with the name of each section (HEADER, TABLES, BLOCKS, ENTITIES) as the stage
    // starts giving it out.
    using SectionHook = void (*)(void* context, std::string_view section);
    void setsectionhook(SectionHook hook, void* context);
    // The text given out ended with the EOF group (not with an early end of the input).
    bool complete() const;
    // Whether the stage runs on a thread of its own.
    bool threaded() const { return pipe_ != nullptr; }
    // Threaded only: from now on the text a view() points to stays where it is, for
    // another thread to write out, until release() is called for that view (once per
    // view, in their order).
    void keepviews();
    void release();

    struct Impl;
    struct Pipe;

private:
    void work();  // the stage's thread
    bool makeblock(bool wait);
    void feed();  // reads blocks of the input for it
    void take();  // the block now handed out: its report and sections
    long give(char* buf, const char** view, std::size_t n);

    Report& report_;
    std::unique_ptr<Pipe> pipe_;  // null: unthreaded
    std::unique_ptr<Impl> impl_;
    std::vector<char> viewbuf_;  // view() of an unthreaded stage
};

// How a threaded stage converts the entities of BLOCKS and ENTITIES, for tests: `workers`
// threads (0: on the stage's own thread; -1: as many as the machine's cores allow, the
// default), in batches of about `batchbytes` bytes of input (0: the default size). Read
// when a stage is made.
void setentitypool(int workers, std::size_t batchbytes = 0);

// The $ACADVER value in the first bytes of an ASCII drawing (its HEADER's first variables);
// empty when they hold none.
inline constexpr std::size_t kAcadverPeek = 16384;
std::string_view sniffacadver(std::string_view head);

// Whether a $ACADVER value names a newer drawing (AC1012 and later), and the release it
// names ("Release 2018"; the marker itself when it is none the program knows).
bool isnewer(std::string_view acadver);
std::string newerrelease(std::string_view acadver);

}  // namespace vorandel::dxf

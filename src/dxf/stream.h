// The group-pair stream: the lowest layer of the translation engine. Internal to the
// engine (src/dxf and its tests); callers use dxf/translate.h.
//
// A DXF file is read as groups, each a group-code line followed by a value line. The
// engine holds the group last read (the current group) and one look-ahead group, writes
// the groups it keeps byte for byte to the output, and sends the groups of removed
// entities to the deleted-entity file. All of it works on one TranslationState, which
// the caller sets up per file; nothing here opens a file or draws on a screen.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "dxf/translate.h"
#include "platform/dostext.h"
#include "platform/spill.h"

namespace vorandel::dxf {

// One group as read. The views point into the reader's buffer or into the state's own
// storage; `code` is lineint of the code line. A line ends in LF, or in CR LF as the
// reader found it (both stand for the same line), or, last in the input, in neither.
struct GroupPair {
    std::string_view codeline;
    std::string_view valueline;
    std::int16_t code = 0;
    // True: the value line follows the code line in memory and both end in CR LF, so the
    // group is written or held as one piece without looking at its bytes again. Only the
    // reader's fast path sets it; false says nothing.
    bool onepiece = false;
};

// Text of an entity held back until its fate is known, in the form it will be written
// in. Lines that lie one after the other in memory in DOS form (CR LF; the reader keeps
// them so) are held as spans of up to kSpans pieces of memory, not copied; everything
// else, and the spans at a refill of the reader (pin), is copied into text of its own,
// which comes before the spans, and which goes to a temporary file beyond a few
// megabytes (platform::SpillText): an entity of any size is held in bounded memory. A
// long line's head (platform::LongLine) stands for the whole line, which is copied.
class HeldText {
public:
    void clear() {
        own_.clear();
        spans_ = 0;
        tail_ = nullptr;
    }

    // A group as read. The common case, a group in one piece that continues the last span
    // in memory, only moves the span's end; one that does not starts a span.
    [[gnu::always_inline]] void addgroup(const GroupPair& g) {
        if (g.onepiece) {
            const char* c = g.codeline.data();
            const char* end = g.valueline.data() + g.valueline.size();
            if (c == tail_) {
                tail_ = end;
                return;
            }
            if (spans_ < kSpans) {
                if (spans_ > 0) span_[spans_ - 1].end = tail_;
                span_[spans_++].begin = c;
                tail_ = end;
                return;
            }
        }
        add(g.codeline);
        add(g.valueline);
    }
    // A line as read: an LF alone becomes CR LF.
    void add(std::string_view line);
    // Copies the spans into the own text; before the memory they point into changes.
    void pin();
    // Writes the held text (nothing without a writer).
    void putto(platform::DosWriter* w) const;

private:
    static constexpr std::size_t kSpans = 8;
    struct Span {
        const char* begin;
        const char* end;  // of every span but the last, whose end is tail_
    };
    std::string_view span(std::size_t i) const {
        const char* end = i + 1 == spans_ ? tail_ : span_[i].end;
        return std::string_view(span_[i].begin, static_cast<std::size_t>(end - span_[i].begin));
    }
    platform::SpillText own_;
    Span span_[kSpans];
    std::size_t spans_ = 0;
    const char* tail_ = nullptr;
};

// The codes of short code lines, remembered by the lines' bytes. A file has a few dozen
// distinct code lines; reading one from here is a load and a compare, where parsing it
// digit by digit costs a branch per character. Direct-mapped: a line whose slot holds
// another is parsed and takes the slot (correct either way, only slower). The multiplier
// puts the code lines of 0 to 100, 105, 210, 220, 230, 280 to 285, 999 and the common
// extended-data codes (1000 to 1005, 1010 to 1013, 1020 to 1023, 1030 to 1033, 1040
// to 1042, 1070, 1071) into distinct slots, right-aligned in three blanks or not, with
// CR LF or LF.
struct CodeCache {
    static constexpr int kBits = 10;
    static constexpr std::uint64_t kMultiplier = 0x1dfce200b20b61adull;
    static constexpr std::size_t kMaxLine = 6;  // "1001\r\n"; the key keeps 48 bits
    std::uint64_t slot[1 << kBits] = {};  // the line's bytes in the low 48 bits, the code above; 0 is no line
};

class ParallelEntities;  // the parallel run of the BLOCKS and ENTITIES filter (parallel.cpp)
struct ParallelFree {
    void operator()(ParallelEntities* p) const;
};

// Everything one translation works on. The streams are set by the caller for each file
// and belong to it; the groups and their storage live as long as the state, so that a
// file starts with what the previous one left in them.
struct TranslationState {
    TranslationState(TranslatorOptions& o, Reporter& r);
    TranslationState(const TranslationState&) = delete;
    TranslationState& operator=(const TranslationState&) = delete;
    ~TranslationState();

    TranslatorOptions& opts;
    Reporter& rep;
    ReleaseCode target = kRelease10;
    std::string inname;  // heads the progress messages

    platform::DosReader* infp = nullptr;
    platform::DosWriter* outfp = nullptr;
    platform::DosWriter* delfp = nullptr;  // none on the command line

    GroupPair current;
    GroupPair ahead;
    std::int64_t linecount = 0;
    int eofflag = 0;
    int eofreports = 0;  // how many end-of-input reports this file made
    CodeCache codes;     // of the code lines read so far
    Report report;       // of the file being translated

    // The streams of one file, attached for as long as the object lives: the refill hook
    // is installed, and however the translation ends (a return, an exception) the
    // destructor settles the writers' runs, copies the groups out of the reader's buffer
    // and lets go of all three streams.
    class Attachment {
    public:
        Attachment(TranslationState& t, platform::DosReader& in, platform::DosWriter* out,
                   platform::DosWriter* deleted);
        ~Attachment();
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

    private:
        TranslationState& t_;
    };

    // Reads from `in` from now on (the refill hook installed); the Attachment lets go of it.
    void attachreader(platform::DosReader& in);

    // The parallel run of the BLOCKS and ENTITIES filter: the loop of doentities counts
    // `handoff` down by one per turn and offers the rest of the section to the parallel
    // run when it reaches 0; each section starts it at `handoffafter`.
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    std::int64_t handoff = kNever;
    std::int64_t handoffafter = kNever;
    std::unique_ptr<ParallelEntities, ParallelFree> parallel;  // made at its first use, kept with the state
    unsigned parallelthreads = 0;  // the threads it runs, set for each translation

    // Copies the current and look-ahead views into this state's own storage, after
    // settling the writers' runs (which may point into the reader's buffer too).
    void pin();
    // Copies the writers' pending runs out of the reader's buffer.
    void settle();

    HeldText polybuf;      // kept text of a POLYLINE header
    platform::SpillText polydel;  // every group of a POLYLINE header, for the deleted-entity file
    HeldText vertbuf;             // kept text of a VERTEX
    platform::SpillText vertdel;  // every group of a VERTEX, for the deleted-entity file

private:
    std::string store_[4];  // own copies of the current and look-ahead lines
    // The long lines (platform::LongLine) the current and look-ahead views are heads of.
    std::shared_ptr<const platform::LongLine> long_[4];
};

// The integer value of a line: leading white space, one sign, digits; the low 16 bits
// of the 32-bit value read as signed. A line without digits gives 0. The head of a long
// line (platform::DosReader) gives the value of the whole line.
std::int16_t lineint_general(std::string_view line);
inline std::int16_t lineint(std::string_view line) {
    // Nearly every code line is blanks, digits and the line end: read those here.
    const char* p = line.data();
    const char* e = p + line.size();
    while (p < e && *p == ' ') ++p;
    if (p < e) {
        unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d < 10) {
            std::uint32_t v = d;
            while (++p < e && (d = static_cast<unsigned char>(*p) - '0') < 10) v = v * 10u + d;
            if (p != e && (*p == '\n' || *p == '\r')) return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
        }
    }
    return lineint_general(line);
}

// The value begins with `name` (case-sensitive prefix test over the name's length).
// An equality test, not an ordering, so that a constant name is compared inline.
inline bool begins(std::string_view value, std::string_view name) {
    return value.size() >= name.size() && std::memcmp(value.data(), name.data(), name.size()) == 0;
}

// The code of a line that missed the cache, which it then takes.
std::int16_t codelineint_miss(CodeCache& cache, std::uint64_t key, std::size_t slot, std::string_view line);

// The code of a code line the reader handed out (it ends in its LF), through the cache.
// The reader lets a load reach 8 bytes back from the end of a line of at least 1.
static_assert(platform::DosReader::kSlack >= 7);
// The key is the line's bytes at the top of a little-endian word.
static_assert(std::endian::native == std::endian::little, "codelineint reads code lines as little-endian words");
[[gnu::always_inline]] inline std::int16_t codelineint(CodeCache& cache, const char* p, std::size_t n) {
    if (n <= CodeCache::kMaxLine) {
        std::uint64_t word;
        std::memcpy(&word, p + n - 8, 8);
        const std::uint64_t key = word >> (64 - 8 * n);  // the line alone; its LF makes it non-zero
        const auto slot = static_cast<std::size_t>((key * CodeCache::kMultiplier) >> (64 - CodeCache::kBits));
        const std::uint64_t entry = cache.slot[slot];
        if ((entry & 0xFFFFFFFFFFFFull) == key) return static_cast<std::int16_t>(entry >> 48);
        return codelineint_miss(cache, key, slot, std::string_view(p, n));
    }
    return lineint(std::string_view(p, n));
}

bool readpair(TranslationState& t, GroupPair& g);  // the general reader, with echo and end

// The next group into `g`. The common case, both lines in the reader's index and no
// echo, stays inline: one call per group would cost more than the rest of it.
[[gnu::always_inline]] inline void readinto(TranslationState& t, GroupPair& g) {
    platform::DosReader* r = t.infp;
    if (r && t.opts.turbo && r->readtwo(g.codeline, g.valueline)) {
        t.linecount += 2;
        const char* c = g.codeline.data();
        const std::size_t cn = g.codeline.size();
        // Both lines end in their LF, and the reader puts an LF before every line: the
        // byte before an LF is a CR only where the line really ends in CR LF.
        const char* cend = c + cn;
        const char* vend = g.valueline.data() + g.valueline.size();
        g.onepiece = (cend[-2] == '\r') & (vend[-2] == '\r');
        g.code = codelineint(t.codes, c, cn);
        return;
    }
    readpair(t, g);
}

// The next group into the current group.
[[gnu::always_inline]] inline void readgroup(TranslationState& t) { readinto(t, t.current); }
// The next group into the look-ahead group.
inline void readahead(TranslationState& t) { readinto(t, t.ahead); }

// Both lines of a group. A code line that ends in CR LF and is followed in memory by a
// value line in DOS form makes one piece with it, which joins the writer's run.
[[gnu::always_inline]] inline void writepair(platform::DosWriter& w, const GroupPair& g) {
    if (g.onepiece) {
        w.put_run(g.codeline.data(), g.codeline.size() + g.valueline.size());
        return;
    }
    const char* c = g.codeline.data();
    const std::size_t cn = g.codeline.size();
    const char* v = g.valueline.data();
    const std::size_t vn = g.valueline.size();
    if (c + cn == v && cn >= 2 && c[cn - 2] == '\r') {
        w.put_line(std::string_view(c, cn + vn));
        return;
    }
    w.put_line(g.codeline);
    w.put_line(g.valueline);
}

// The current group to the output, unless code 999 (Release 12 keeps comments).
[[gnu::always_inline]] inline void writegroup(TranslationState& t) {
    if ((t.current.code == 999 && t.target < kRelease12) || !t.outfp) return;
    writepair(*t.outfp, t.current);
}

void writeahead(TranslationState& t);  // the look-ahead group to the output, as writegroup

// The current group to the deleted-entity file (nothing when none is open).
inline void writedeleted(TranslationState& t) {
    if (t.delfp) writepair(*t.delfp, t.current);
}

void skipvariable(TranslationState& t);  // read over groups until code 9 or 0 is current
void skipxdata(TranslationState& t);     // read over the run of groups with codes >= 1000
void dropentity(TranslationState& t);    // the current entity to the deleted-entity file
void dxfeof(TranslationState& t);        // the end-of-input report


}  // namespace vorandel::dxf

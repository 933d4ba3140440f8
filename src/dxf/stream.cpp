#include "dxf/stream.h"

#include <cstdio>

namespace vorandel::dxf {

using platform::DosReader;

TranslationState::TranslationState(TranslatorOptions& o, Reporter& r) : opts(o), rep(r) {}
TranslationState::~TranslationState() = default;

static void pin_hook(void* context) { static_cast<TranslationState*>(context)->pin(); }

TranslationState::Attachment::Attachment(TranslationState& t, DosReader& in, platform::DosWriter* out,
                                         platform::DosWriter* deleted)
    : t_(t) {
    t.outfp = out;
    t.delfp = deleted;
    t.attachreader(in);
}

void TranslationState::attachreader(DosReader& in) {
    if (infp && infp != &in) infp->set_refill_hook(nullptr, nullptr);
    infp = &in;
    in.set_refill_hook(&pin_hook, this);
}

TranslationState::Attachment::~Attachment() {
    t_.pin();
    t_.infp->set_refill_hook(nullptr, nullptr);
    t_.infp = nullptr;
    t_.outfp = nullptr;
    t_.delfp = nullptr;
}

// The views of the two groups, and the spans of held-back text, may point into the
// reader's buffer, which is about to be refilled or to go away: copy them into storage
// of our own. A view that already lies in that storage stays where it is: a look-ahead
// line of many megabytes is copied once, not again at every refill.
void TranslationState::pin() {
    settle();
    polybuf.pin();
    vertbuf.pin();
    current.onepiece = ahead.onepiece = false;  // the lines no longer lie together
    std::string_view* views[4] = {&current.codeline, &current.valueline, &ahead.codeline, &ahead.valueline};
    // The head of a long line stays where it is, and its line is kept for as long as a
    // view is its head (a share taken before any is let go: two views may be one line).
    std::shared_ptr<const platform::LongLine> longs[4];
    for (int i = 0; i < 4; ++i) longs[i] = platform::LongLine::of(*views[i]);
    for (int i = 0; i < 4; ++i) {
        long_[i] = std::move(longs[i]);
        std::string_view& v = *views[i];
        if (long_[i] || (v.data() == store_[i].data() && v.size() == store_[i].size())) continue;
        std::string fresh(v.data(), v.size());  // v may point into another store
        store_[i].swap(fresh);
        v = store_[i];
    }
}

void TranslationState::settle() {
    if (outfp) outfp->settle();
    if (delfp) delfp->settle();
}

void HeldText::add(std::string_view line) {
    const char* p = line.data();
    std::size_t n = line.size();
    if (auto whole = platform::LongLine::of(line)) {
        pin();
        whole->appendto(own_);
        return;
    }
    if (platform::lf_without_cr(p, n)) {
        pin();
        own_.append(p, n - 1);
        own_.append("\r\n", 2);
        return;
    }
    if (spans_ > 0 && p == tail_) {
        tail_ += n;
        return;
    }
    if (spans_ == kSpans) pin();
    if (spans_ > 0) span_[spans_ - 1].end = tail_;
    span_[spans_++].begin = p;
    tail_ = p + n;
}

void HeldText::pin() {
    for (std::size_t i = 0; i < spans_; ++i) own_.append(span(i));
    spans_ = 0;
    tail_ = nullptr;
}

void HeldText::putto(platform::DosWriter* w) const {
    if (!w) return;
    own_.putto(*w);
    for (std::size_t i = 0; i < spans_; ++i) {
        std::string_view piece = span(i);
        w->put_run(piece.data(), piece.size());
    }
}

std::int16_t codelineint_miss(CodeCache& cache, std::uint64_t key, std::size_t slot, std::string_view line) {
    std::int16_t code = lineint(line);
    cache.slot[slot] = key | (std::uint64_t{static_cast<std::uint16_t>(code)} << 48);
    return code;
}

namespace {

// lineint's reading of a line, fed in pieces: white space, a sign, digits.
struct LineNumber {
    enum { blanks, digits, done } phase = blanks;
    bool negative = false;
    std::uint32_t value = 0;

    // Takes a piece; false once the number has ended.
    bool feed(std::string_view piece) {
        std::size_t i = 0, n = piece.size();
        if (phase == blanks) {
            while (i < n && (piece[i] == ' ' || piece[i] == '\t' || piece[i] == '\n' || piece[i] == '\v' ||
                             piece[i] == '\f' || piece[i] == '\r'))
                ++i;
            if (i == n) return true;
            if (piece[i] == '+' || piece[i] == '-') negative = piece[i++] == '-';
            phase = digits;
        }
        while (i < n && piece[i] >= '0' && piece[i] <= '9')
            value = value * 10u + static_cast<std::uint32_t>(piece[i++] - '0');
        if (i < n) phase = done;
        return phase != done;
    }
    std::int16_t result() const {
        const std::uint32_t v = negative ? 0u - value : value;
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu));
    }
};

}  // namespace

std::int16_t lineint_general(std::string_view line) {
    LineNumber number;
    if (auto whole = platform::LongLine::of(line))
        whole->each([&number](std::string_view piece) { return number.feed(piece); });
    else
        number.feed(line);
    return number.result();
}

// The echo shows the lines as the DOS text rules read them: without the CR a CR LF
// line still carries in the reader's buffer.
static void echo(TranslationState& t, const GroupPair& g) {
    auto plain = [](std::string_view line, std::string& scratch) {
        if (platform::LongLine::of(line)) {  // a long line: its head, and a line end
            scratch.assign(line);
            scratch += '\n';
            return std::string_view(scratch);
        }
        if (line.size() < 2 || line[line.size() - 2] != '\r') return line;
        scratch.assign(line.data(), line.size() - 2);
        scratch += '\n';
        return std::string_view(scratch);
    };
    std::string code, value;
    t.rep.echo(plain(g.codeline, code), plain(g.valueline, value));
}

// Reads one group into `g`; on the end of the input the report is made and false returned.
bool readpair(TranslationState& t, GroupPair& g) {
    g.onepiece = false;
    ++t.linecount;
    std::string_view line;
    if (!t.infp || !t.infp->readline(line)) {
        dxfeof(t);
        return false;
    }
    g.codeline = line;
    g.code = lineint(line);
    ++t.linecount;
    if (!t.infp->readline(line)) {
        dxfeof(t);
        return false;
    }
    g.valueline = line;
    if (!t.opts.turbo) echo(t, g);
    return true;
}

void writeahead(TranslationState& t) {
    if ((t.ahead.code == 999 && t.target < kRelease12) || !t.outfp) return;
    writepair(*t.outfp, t.ahead);
}

void skipvariable(TranslationState& t) {
    do readgroup(t);
    while (t.current.code != 9 && t.current.code != 0);
}

void skipxdata(TranslationState& t) {
    do readgroup(t);
    while (t.current.code >= 1000);
}

void dropentity(TranslationState& t) {
    writedeleted(t);
    readgroup(t);
    while (t.current.code != 0) {
        writedeleted(t);
        readgroup(t);
    }
}

void dxfeof(TranslationState& t) {
    t.current.code = 0;
    t.current.valueline = "ENDSEC";
    t.current.onepiece = false;
    t.eofflag = 1;
    ++t.eofreports;
    t.rep.eofreport(kEofMessage);
    if (t.opts.logfile) {
        char line[64];
        std::snprintf(line, sizeof line, "   ERROR - Error in DXF at line : %lld\n\n",
                      static_cast<long long>(t.linecount));
        t.rep.logappend(line);
    }
}

}  // namespace vorandel::dxf

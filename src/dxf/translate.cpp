// The engine's one entry point: the input's form is found from its first bytes, the
// stages in front of the section filters are put together, and the filters run.
#include "dxf/translate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dwg/dwg.h"
#include "dxf/binary.h"
#include "dxf/newer.h"
#include "dxf/parallel.h"
#include "dxf/sections.h"
#include "dxf/stream.h"
#include "platform/threads.h"

namespace vorandel::dxf {

namespace {

// Hands out the bytes of another source, with the first ones held for a look first.
class PeekSource final : public platform::ByteSource {
public:
    explicit PeekSource(platform::ByteSource& inner) : inner_(inner) {}

    // The first `n` bytes (fewer when the input is shorter), read without taking them.
    std::string_view peek(std::size_t n) {
        while (head_.size() < n && !ended_) {
            const std::size_t have = head_.size();
            head_.resize(n);
            const long k = inner_.read(head_.data() + have, n - have);
            head_.resize(have + (k > 0 ? static_cast<std::size_t>(k) : 0));
            if (k <= 0) {
                ended_ = true;
                failed_ = k < 0;
            }
        }
        return std::string_view(head_).substr(0, std::min(n, head_.size()));
    }

    long read(char* buf, std::size_t n) override {
        if (at_ < head_.size()) {
            const std::size_t k = std::min(n, head_.size() - at_);
            std::memcpy(buf, head_.data() + at_, k);
            at_ += k;
            return static_cast<long>(k);
        }
        if (ended_) return failed_ ? -1 : 0;
        return inner_.read(buf, n);
    }
    long readblock(platform::PageMemory& mem, std::size_t cap, std::size_t keep) override {
        if (at_ < head_.size() || ended_) return ByteSource::readblock(mem, cap, keep);
        return inner_.readblock(mem, cap, keep);
    }
    bool anythread() const override { return inner_.anythread(); }

private:
    platform::ByteSource& inner_;
    std::string head_;
    std::size_t at_ = 0;
    bool ended_ = false;   // the inner source has ended while the head was read
    bool failed_ = false;  // ... with an error
};

// Counts the bytes read from the input and gives the reporter its tick per block, on the
// caller's thread only (a stage that reads on a thread of its own is counted, not ticked:
// the reporter is the caller's).
class CountingSource final : public platform::ByteSource {
public:
    CountingSource(platform::ByteSource& inner, Reporter& rep) : inner_(inner), rep_(rep) {}
    long read(char* buf, std::size_t n) override { return counted(inner_.read(buf, n)); }
    long readblock(platform::PageMemory& mem, std::size_t cap, std::size_t keep) override {
        return counted(inner_.readblock(mem, cap, keep));
    }
    bool anythread() const override { return inner_.anythread(); }
    std::uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

private:
    long counted(long k) {
        if (k > 0) {
            const std::uint64_t total = bytes_.fetch_add(static_cast<std::uint64_t>(k), std::memory_order_relaxed) +
                                        static_cast<std::uint64_t>(k);
            if (std::this_thread::get_id() == owner_) rep_.progress(total);
        }
        return k;
    }
    platform::ByteSource& inner_;
    Reporter& rep_;
    std::atomic<std::uint64_t> bytes_{0};
    const std::thread::id owner_ = std::this_thread::get_id();
};

// The LFs of a text. With SSE2, sixteen bytes at a time: each compare gives -1 in the
// bytes that are LF, subtracted from byte counters that are summed before they can
// overflow. Otherwise eight at a time: a byte is an LF when it is 0 after an XOR with
// LF, and a byte is 0 when adding 7F to its low seven bits leaves its high bit clear and
// so was it.
std::int64_t countlines(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::int64_t n = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#else
    constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0Aull, kLow = 0x7F7F7F7F7F7F7F7Full;
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t x = w ^ kLf;
        const std::uint64_t zero = (~(((x & kLow) + kLow) | x) & ~kLow) >> 7;  // 1 in each LF byte
        n += static_cast<std::int64_t>((zero * 0x0101010101010101ull) >> 56);
    }
#endif
    for (; p < end; ++p) n += *p == '\n';
    return n;
}

// Writes the views of a threaded stage on a thread of its own, a few behind, and gives
// each back once written; an unthreaded stage's are written as they come.
class ChunkWriter {
public:
    ChunkWriter(platform::DosWriter& out, NewerSource& stage) : out_(out), stage_(stage) {
        if (!stage.threaded()) return;
        try {
            const platform::SignalsHeld quiet;
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had (a small address space): the chunks are written as they come.
        }
        if (thread_.joinable()) stage.keepviews();
    }
    ~ChunkWriter() { stop(); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void put(std::string_view chunk) {
        if (!thread_.joinable()) {
            out_.put_dos(chunk);
            return;
        }
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return waiting_.size() < kDepth || error_; });
        if (error_) std::rethrow_exception(error_);
        waiting_.push_back(chunk);
        cv_.notify_all();
    }

    // Waits until every chunk is written; what the writing threw is thrown here.
    void finish() {
        stop();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    static constexpr std::size_t kDepth = 4;

    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    void run() {
        for (;;) {
            std::string_view chunk;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return done_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                chunk = waiting_.front();
            }
            try {
                if (!error_) out_.put_dos(chunk);
            } catch (...) {
                std::lock_guard lock(m_);
                error_ = std::current_exception();
            }
            stage_.release();
            std::lock_guard lock(m_);
            waiting_.pop_front();
            cv_.notify_all();
        }
    }

    platform::DosWriter& out_;
    NewerSource& stage_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string_view> waiting_;
    bool done_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// A newer drawing for Release 12: the stage's text is the translation itself, which the
// section filters would copy unchanged, so it goes to the output without them. What they
// would say is said here: a progress message per section and, when the input ended early,
// the end-of-input report, with the output ending as theirs does (the code line of the last
// group and "ENDSEC"). Only while the groups are not echoed (turbo on).
void copyrelease12(TranslationState& t, NewerSource& stage, platform::DosWriter& out, std::size_t block) {
    stage.setsectionhook(
        [](void* context, std::string_view section) {
            auto& st = *static_cast<TranslationState*>(context);
            st.rep.statmsg(st.inname + std::string(progresstext(section)));
        },
        &t);
    std::int64_t lines = 0;
    std::string tail;  // the last two lines given out
    const char* text = nullptr;
    // A threaded stage's text is written out on a thread of its own, from where the stage
    // left it: the writing then costs the thread that reads the input and counts the lines
    // nothing.
    ChunkWriter writer(out, stage);
    for (long n; (n = stage.view(text, block)) > 0;) {
        const std::string_view chunk(text, static_cast<std::size_t>(n));
        lines += countlines(chunk);
        // Keep what follows the third LF from the end (of the tail and this chunk).
        std::size_t from = chunk.size(), found = 0;
        while (found < 3 && from > 0) {
            const std::size_t lf = chunk.rfind('\n', from - 1);
            if (lf == std::string_view::npos) break;
            ++found;
            from = lf;
        }
        if (found == 3) {
            tail.assign(chunk.substr(from + 1));
        } else {
            tail.append(chunk);
            std::size_t k = tail.size(), seen = 0;
            while (seen < 3 && k > 0 && (k = tail.rfind('\n', k - 1)) != std::string::npos) {
                if (++seen == 3) tail.erase(0, k + 1);
                if (k == 0) break;
            }
        }
        writer.put(chunk);  // the last use of it here: once written it may be reused
    }
    writer.finish();
    t.linecount = lines;
    if (!stage.complete()) {
        out.put_dos(tail.substr(0, tail.find('\n') + 1));
        out.put_dos("ENDSEC");
        ++t.linecount;
        dxfeof(t);
    }
}

}  // namespace

Engine::Engine(TranslatorOptions& opts, Reporter& rep) : state_(std::make_unique<TranslationState>(opts, rep)) {}
Engine::~Engine() = default;

Result Engine::translate(ReleaseCode target, std::string_view inname, platform::ByteSource& in,
                         platform::ByteSink& out, platform::ByteSink* deleted, std::size_t block) {
    TranslationState& t = *state_;
    t.target = target;
    t.inname.assign(inname);
    t.eofflag = 0;
    t.eofreports = 0;
    t.report.clear();

    Result result;
    CountingSource counted(in, t.rep);
    PeekSource head(counted);
    platform::ByteSource* text = &head;

    // The stages in front of the section filters, each turning its input into the
    // ASCII DXF text the filters read, go here in the order the input needs them.

    // Binary DXF: decoded into the ASCII text of the same drawing, in front of every
    // other stage.
    std::optional<BinaryDxfSource> binary;
    if (is_binary_dxf(head.peek(kBinarySentinel.size()))) {
        binary.emplace(head);
        text = &*binary;
        result.form = InputForm::binary;
    }

    // A drawing file (.DWG): read whole (its records point back and forth), then handed
    // to the filters as the DXF text of the same drawing.
    std::vector<unsigned char> dwgfile;
    std::optional<dwg::DrawingSource> dwgtext;
    if (std::string_view v = binary ? std::string_view() : dwg::drawing_version(head.peek(6)); !v.empty()) {
        result.form = InputForm::dwg;
        std::string version(v);
        char buf[1 << 16];
        for (long k; (k = head.read(buf, sizeof buf)) > 0;)
            dwgfile.insert(dwgfile.end(), buf, buf + k);
        result.bytes = counted.bytes();
        if (!dwg::readable_version(version)) {
            result.refused = dwg::refusal_message(inname, version);
            return result;
        }
        dwgtext.emplace(std::span<const unsigned char>(dwgfile));
        text = &*dwgtext;
    }

    // A newer drawing ($ACADVER AC1012 and later): taken down to its Release 12 form,
    // which the section filters then take to the target.
    PeekSource ascii(*text);
    text = &ascii;
    const bool isnewerdrawing = isnewer(sniffacadver(ascii.peek(kAcadverPeek)));
    const bool straight12 = isnewerdrawing && target == kRelease12 && t.opts.turbo;

    const std::size_t rblock = block ? block : platform::DosReader::kBlock;
    // The Release 12 form of a newer drawing comes in blocks of the reader's size, written
    // on a thread of their own: a writer block of the same size does as well as a larger one.
    const std::size_t wblock = block ? block : straight12 ? rblock : platform::DosWriter::kBlock;
    platform::DosWriter ow(out, wblock);
    std::optional<platform::DosWriter> dw;
    if (deleted) dw.emplace(*deleted, wblock);

    // The entity filters may run in parallel where that cannot change what is seen:
    // without the echo, and not when the newer-drawing stage writes to the deleted-entity
    // file as the filters read (reading ahead would reorder it).
    const bool parallel = !straight12 && t.opts.turbo && !(isnewerdrawing && dw);
    const bool shared = isnewerdrawing || binary;
    std::optional<NewerSource> newer;
    if (isnewerdrawing) {
        // Without a deleted-entity file the stage runs a few blocks ahead in a thread of its
        // own; its workers leave room for the filters' threads and their writing thread.
        const unsigned filters = parallelthreads(t.opts, parallel, shared);
        newer.emplace(ascii, target, dw ? &*dw : nullptr, t.report, true, rblock, filters ? filters + 1 : 0);
        text = &*newer;
    }
    if (straight12) {
        copyrelease12(t, *newer, ow, rblock);
    } else {
        parallelbegin(t, parallel, shared);
        {
            platform::DosReader reader(*text, rblock, platform::DosReader::Scan::best,
                                       longline_ ? longline_ : platform::DosReader::kLongLine);
            TranslationState::Attachment attached(t, reader, &ow, dw ? &*dw : nullptr);
            dosections(t);
        }
        parallelend(t);
    }
    if (newer) newer->flushdeleted();
    result.output_ok = ow.flush();
    if (dw) result.deleted_ok = dw->flush();
    result.eofreports = t.eofreports;
    result.lines = t.linecount;
    result.bytes = counted.bytes();
    result.report = std::move(t.report);
    t.report.clear();
    if (binary && binary->damaged()) {
        result.damaged = true;
        result.report.notes.push_back("binary DXF damaged at byte " + std::to_string(binary->damage_offset()) +
                                      " (" + std::string(describe(binary->damage())) + "), translated up to there");
    }
    if (dwgtext) {
        const dwg::Findings& f = dwgtext->findings();
        if (f.crc_failed)
            result.report.notes.push_back(std::to_string(f.crc_failed) + " of " + std::to_string(f.crc_checked) +
                                          " records failed their CRC check");
        if (f.damaged) {
            result.damaged = true;
            result.report.notes.push_back("damaged drawing file: " + f.problem + ", translated up to there");
        }
    }
    return result;
}

MemoryTranslation translate_memory(std::string_view input, ReleaseCode target, const MemoryOptions& options) {
    TranslatorOptions opts = options.opts;
    QuietReporter quiet;
    Engine engine(opts, options.reporter ? *options.reporter : quiet);
    engine.set_longline(options.longline);
    platform::MemorySource src(input);
    platform::StringSink out, del;
    MemoryTranslation m;
    m.result = engine.translate(target, options.inname, src, out, options.deleted ? &del : nullptr, options.block);
    m.out = std::move(out.bytes);
    m.deleted = std::move(del.bytes);
    return m;
}

}  // namespace vorandel::dxf

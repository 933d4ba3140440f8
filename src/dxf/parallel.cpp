// The BLOCKS and ENTITIES filter on several threads: the driver, its threads and the
// reader of the rest of the input it hands back.
#include "dxf/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <limits>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace vorandel::dxf {

namespace {

constexpr std::size_t kWindow = std::size_t{512} << 10;  // bytes read ahead at a time
constexpr std::int64_t kAfter = 20000;                 // entities of a section taken serially first
constexpr std::size_t kChunkBlock = 16 * 1024;         // the chunk readers' and writers' blocks
constexpr std::size_t kRestBlock = 64 * 1024;          // the block of the reader of the rest
constexpr std::size_t kFront = 64 * 1024;              // room before the reads for what a window keeps
constexpr std::size_t kPiece = 256 * 1024;             // bytes asked of the source at a time
constexpr int kMaxBackoff = 12;                        // the wait after failures doubles up to 2^12 times
constexpr unsigned kMaxThreads = 8;
// Behind a stage that runs threads of its own (a binary or newer drawing's), the cores are
// shared: a filter thread that takes one from the stage holds up the text every window
// waits for.
constexpr unsigned kMaxThreadsShared = 4;
// A chunk's reader holds every line whole: a chunk is far shorter than a long line.
constexpr std::size_t kNoLongLine = std::numeric_limits<std::size_t>::max() / 2;

unsigned threadsfor(const ParallelOptions& p, bool shared) {
    if (p.use == ParallelOptions::Use::never) return 0;
    if (p.threads) return std::min(p.threads, 64u);
    const unsigned hw = std::thread::hardware_concurrency();
    const unsigned own = hw <= 2 ? 0 : std::min(hw - 1, shared ? kMaxThreadsShared : kMaxThreads);
    return p.use == ParallelOptions::Use::always ? std::max(own, 2u) : own;
}

// The input after a handover: the bytes read ahead and not filtered, then the source
// below, until that has ended.
class RestSource final : public platform::ByteSource {
public:
    long read(char* buf, std::size_t n) override {
        if (at < head.size()) {
            const std::size_t k = std::min(n, head.size() - at);
            std::memcpy(buf, head.data() + at, k);
            at += k;
            return static_cast<long>(k);
        }
        if (!origin) return 0;
        const long k = origin->read(buf, n);
        if (k <= 0) origin = nullptr;  // it is not asked again
        return k;
    }

    std::string head;
    std::size_t at = 0;
    platform::ByteSource* origin = nullptr;
};

// One chunk of a window and what its run gave.
struct Chunk {
    std::size_t begin = 0;  // where it starts in the window: a group of code 0
    std::size_t until = 0;  // where the next chunk starts
    EntitiesStop stop{EntitiesStop::inputend, 0};
    std::int64_t lines = 0;  // read, the group it stopped at included
    bool clean = false;      // it stopped where it may (no end of its bytes, no CR dropped)
    platform::RoomText out, del;
    Report report;
};

// What a thread filters its chunks with: the unchanged filter code, with no echo, no log
// and a reporter that says nothing, and a reader kept from chunk to chunk (a thread
// allocates nothing per chunk but the chunk's output; the writers write in place into
// the chunk's output and hold no memory of their own).
struct Worker {
    TranslatorOptions opts;
    QuietReporter quiet;
    TranslationState state{opts, quiet};
    platform::MemorySource src{std::string_view()};  // pointed at each chunk's bytes in turn
    std::size_t block = 0;  // of the reader; 0: none made yet
    std::optional<platform::DosReader> reader;

    void prepare(std::size_t b) {
        if (block == b) return;
        reader.reset();
        reader.emplace(src, b, platform::DosReader::Scan::best, kNoLongLine);
        block = b;
    }
};

void runchunk(Worker& w, Chunk& c, const char* window, std::size_t limit, ReleaseCode target, bool deleted,
              std::size_t block) {
    c.clean = false;
    c.out.clear();
    c.del.clear();
    // Room for the output of a chunk that stops where the next begins, lines of LF turned
    // into CR LF included; only the part written takes memory.
    c.out.reserve((c.until - c.begin) * 3 / 2 + 4096);
    TranslationState& s = w.state;
    s.target = target;
    s.eofflag = 0;
    s.eofreports = 0;
    s.linecount = 0;
    s.report.clear();
    w.prepare(block);
    w.src = platform::MemorySource(std::string_view(window + c.begin, limit - c.begin));
    w.reader->restart();
    {
        platform::DosWriter out(c.out), del(c.del);
        TranslationState::Attachment attached(s, *w.reader, &out, deleted ? &del : nullptr);
        readgroup(s);
        c.stop = runentities(s, c.until - c.begin);
    }  // the writers' text is the chunk's from here
    c.lines = s.linecount;
    c.report = std::move(s.report);
    s.report.clear();
    c.clean = c.stop.kind != EntitiesStop::inputend && w.reader->crs_dropped() == 0;
}

void merge(Tally& into, const Tally& from) {
    for (const auto& [name, count] : from.items()) into.add(name, count);
}

void merge(Report& into, const Report& from) {
    merge(into.converted, from.converted);
    merge(into.leftout, from.leftout);
    merge(into.fortarget, from.fortarget);
    into.replaced += from.replaced;
    into.mapped += from.mapped;
    into.notes.insert(into.notes.end(), from.notes.begin(), from.notes.end());
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first place at or after `from` (and before `limit`) where a chunk may start: a
// line equal to `pattern` without its leading LF (the code line of code 0 as this file
// writes it) whose next line, complete before `limit`, begins with a letter (a type
// name; a code line is digits). An entity other than VERTEX and SEQEND is taken where
// one comes soon. npos when there is none.
std::size_t chunkstart(const char* d, std::size_t from, std::size_t limit, std::string_view pattern) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t fallback = npos;
    int passed = 0;
    std::size_t i = from > 0 ? from - 1 : 0;
    while (i < limit) {
        const void* f = memmem(d + i, limit - i, pattern.data(), pattern.size());
        if (!f) break;
        const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(f) - d) + 1;
        const std::size_t v = p + pattern.size() - 1;
        i = p;
        if (v >= limit) break;
        if (!letter(d[v])) continue;
        const char* lf = static_cast<const char*>(std::memchr(d + v, '\n', limit - v));
        if (!lf) break;
        const std::string_view value(d + v, static_cast<std::size_t>(lf - (d + v)));
        if (!begins(value, "VERTEX") && !begins(value, "SEQEND")) return p;
        if (fallback == npos) fallback = p;
        if (++passed == 64) break;
    }
    return fallback;
}


// Bytes read ahead: a chunk's bytes are the window's from its start to `limit`.
struct Window {
    platform::PageMemory mem;
    std::size_t cap = 0;
    char* data = nullptr;  // the window's first byte, kFront bytes into `mem` or fewer
    std::size_t size = 0;
    std::size_t ctrlz = std::string_view::npos;  // where a Ctrl-Z ends the text
    bool last = false;  // nothing follows: the source has ended, or a Ctrl-Z came

    // Empty, with room for `keep` bytes in front and `window` bytes read after them.
    void reset(std::size_t keep, std::size_t window) {
        const std::size_t at = std::max(kFront, keep);
        if (!mem || at + window > cap) {
            cap = at + window;
            mem = platform::pagealloc(cap);
        }
        data = mem.get() + at;
        size = 0;
        ctrlz = std::string_view::npos;
        last = false;
    }
    // `n` bytes put before the window's bytes; once it has been filled, where reset made
    // too little room in front (a long stretch without a chunk start), it moves.
    void prepend(const char* p, std::size_t n) {
        if (static_cast<std::size_t>(data - mem.get()) < n) {
            const std::size_t at = std::max(kFront, n);
            platform::PageMemory wider = platform::pagealloc(at + size);
            std::memcpy(wider.get() + at, data, size);
            mem = std::move(wider);
            cap = at + size;
            data = mem.get() + at;
        }
        data -= n;
        std::memcpy(data, p, n);
        size += n;
        if (ctrlz != std::string_view::npos) ctrlz += n;
    }
    // The first `n` bytes taken away.
    void drop(std::size_t n) {
        data += n;
        size -= n;
        if (ctrlz != std::string_view::npos) ctrlz -= n;
    }
};

// A window's chunks: planned over it, run by the threads, checked, then written.
struct ChunkSet {
    std::vector<Chunk> chunks;
    std::size_t n = 0;        // chunks planned
    std::size_t pending = 0;  // of them not yet run (under the lock)
    const Window* window = nullptr;
    std::size_t limit = 0;  // the chunks' bytes end there
    // Where the next window begins in this one: the start of the chunk that would follow
    // the last (the window's end without chunks).
    std::size_t carry = 0;
};

}  // namespace

class ParallelEntities {
public:
    explicit ParallelEntities(unsigned threads) : workers_(threads), starts_(threads + 1) {
        for (auto& w : workers_) w = std::make_unique<Worker>();
        for (auto& set : sets_) set.chunks.resize(threads);
        threads_.reserve(threads);
        try {
            const platform::SignalsHeld quiet;
            for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
            writer_ = std::thread([this] { write(); });
        } catch (...) {  // no thread to be had (a limit on processes or on memory)
            stop();
            throw;
        }
    }
    ~ParallelEntities() { stop(); }
    ParallelEntities(const ParallelEntities&) = delete;
    ParallelEntities& operator=(const ParallelEntities&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    std::uint64_t filtered = 0;  // bytes the chunks that held took, since parallelbegin
    bool run(TranslationState& t);
    void release() {
        restreader_.reset();
        rest_.head.clear();
        rest_.head.shrink_to_fit();
        rest_.at = 0;
        rest_.origin = nullptr;
        failures_ = 0;
    }

private:
    void stop() {
        {
            std::lock_guard lock(m_);
            quit_ = true;
        }
        go_.notify_all();
        writego_.notify_one();
        for (auto& th : threads_) th.join();
        if (writer_.joinable()) writer_.join();
    }
    void work(unsigned i);
    void write();
    // Hands the outputs of the first `n` chunks of a set to the writing thread, which
    // writes what it is handed in that order.
    void handout(TranslationState& t, ChunkSet& set, std::size_t n);
    // Waits until the writing thread has written the outputs of `set` (of every set: null).
    void written(const ChunkSet* set);
    // Waits until no thread works on a window or writes: before run() returns or throws
    // (a source may throw while the threads work), nothing may touch the streams after.
    void quiesce() {
        std::unique_lock lock(m_);
        done_.wait(lock, [&] {
            return std::all_of(std::begin(sets_), std::end(sets_), [](const ChunkSet& s) { return s.pending == 0; });
        });
        writedone_.wait(lock, [&] { return writes_.empty(); });
    }
    // Cuts a window into chunks (at most one per thread), from its start on.
    void plan(const Window& w, ChunkSet& set, std::string_view pattern);
    // Gives the chunks of a set to the threads, which take them in the order posted.
    void post(ChunkSet& set);
    void join(ChunkSet& set);
    // Reads into `w` until it holds `window` bytes, the source ends or a Ctrl-Z comes.
    void fill(Window& w, std::size_t window);
    // The outputs of the first `n` chunks of a set, in order.
    void writeout(TranslationState& t, const ChunkSet& set, std::size_t n);

    struct Job {
        ChunkSet* set;
        std::size_t k;
    };

    std::vector<std::unique_ptr<Worker>> workers_;  // one per thread
    // A window's chunks are checked while the next window's run (on the guess that the
    // last chunk stops where it should) and the last two windows' outputs are written.
    static constexpr std::size_t kSets = 4;
    ChunkSet sets_[kSets];
    std::vector<std::size_t> starts_;
    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable go_, done_;
    std::deque<Job> jobs_;
    bool quit_ = false;

    // The writing thread writes windows' outputs while the next windows are filtered.
    struct Write {
        TranslationState* t;
        ChunkSet* set;
        std::size_t n;
    };
    std::thread writer_;
    std::condition_variable writego_, writedone_;
    std::deque<Write> writes_;  // the first is being written
    std::exception_ptr writeerror_;

    // What every chunk of a run is filtered for.
    ReleaseCode target_ = 0;
    bool deleted_ = false;
    std::size_t block_ = 0;

    Window windows_[3];
    platform::ByteSource* src_ = nullptr;
    bool ended_ = false;  // the source has ended

    RestSource rest_;
    std::unique_ptr<platform::DosReader> restreader_;
    int failures_ = 0;
};

void ParallelEntities::work(unsigned i) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_);
            go_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            if (quit_) return;
            job = jobs_.front();
            jobs_.pop_front();
        }
        ChunkSet& set = *job.set;
        Chunk& c = set.chunks[job.k];
        try {
            runchunk(*workers_[i], c, set.window->data, set.limit, target_, deleted_, block_);
        } catch (...) {  // memory ran out: the serial filter does this stretch
            c.clean = false;
            workers_[i]->block = 0;  // what its writers hold goes with this chunk
        }
        std::lock_guard lock(m_);
        if (--set.pending == 0) done_.notify_all();
    }
}

void ParallelEntities::write() {
    std::unique_lock lock(m_);
    for (;;) {
        writego_.wait(lock, [&] { return quit_ || !writes_.empty(); });
        if (writes_.empty()) return;
        const Write job = writes_.front();
        const bool failed = writeerror_ != nullptr;  // what follows a failed write is not written
        lock.unlock();
        std::exception_ptr error;
        try {
            if (!failed) writeout(*job.t, *job.set, job.n);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) writeerror_ = error;
        writes_.pop_front();
        writedone_.notify_all();
    }
}

void ParallelEntities::handout(TranslationState& t, ChunkSet& set, std::size_t n) {
    {
        std::lock_guard lock(m_);
        writes_.push_back({&t, &set, n});
    }
    writego_.notify_one();
}

void ParallelEntities::written(const ChunkSet* set) {
    std::unique_lock lock(m_);
    writedone_.wait(lock, [&] {
        return std::none_of(writes_.begin(), writes_.end(), [&](const Write& w) { return !set || w.set == set; });
    });
    if (writeerror_) {
        std::exception_ptr e = writeerror_;
        writeerror_ = nullptr;
        std::rethrow_exception(e);
    }
}

void ParallelEntities::plan(const Window& w, ChunkSet& set, std::string_view pattern) {
    // The chunks' bytes end after the last LF before the end of the text.
    const std::size_t textend = std::min(w.size, w.ctrlz);
    const void* lastlf = textend ? memrchr(w.data, '\n', textend) : nullptr;
    const std::size_t limit = lastlf ? static_cast<std::size_t>(static_cast<const char*>(lastlf) - w.data) + 1 : 0;

    // The starts: 0, then the first candidates at or after even shares of the bytes, the
    // last close before the end, so that the chunks cover what was read.
    const std::size_t slots = set.chunks.size();
    std::size_t found = 1;
    starts_[0] = 0;
    for (std::size_t k = 1; k <= slots && limit > 0; ++k) {
        std::size_t s = std::string_view::npos;
        if (k < slots) {
            s = chunkstart(w.data, std::max(limit / slots * k, starts_[found - 1] + 1), limit, pattern);
        } else {  // the last: within 4 KB of the end where it can, else farther back
            for (std::size_t tail = 4096; s == std::string_view::npos; tail *= 8) {
                const std::size_t from = limit > tail ? limit - tail : 0;
                s = chunkstart(w.data, std::max(from, starts_[found - 1] + 1), limit, pattern);
                if (from <= starts_[found - 1] + 1) break;
            }
        }
        if (s == std::string_view::npos) break;
        starts_[found++] = s;
    }
    set.n = found - 1;
    for (std::size_t k = 0; k < set.n; ++k) {
        set.chunks[k].begin = starts_[k];
        set.chunks[k].until = starts_[k + 1];
    }
    set.window = &w;
    set.limit = limit;
    set.carry = set.n ? starts_[set.n] : w.size;
}

void ParallelEntities::post(ChunkSet& set) {
    if (set.n == 0) return;
    {
        std::lock_guard lock(m_);
        set.pending = set.n;
        for (std::size_t k = 0; k < set.n; ++k) jobs_.push_back({&set, k});
    }
    go_.notify_all();
}

void ParallelEntities::join(ChunkSet& set) {
    std::unique_lock lock(m_);
    done_.wait(lock, [&] { return set.pending == 0; });
}

void ParallelEntities::fill(Window& w, std::size_t window) {
    const std::size_t end = w.size + window;
    while (!ended_ && w.ctrlz == std::string_view::npos && w.size < end) {
        const long k = src_->read(w.data + w.size, std::min(kPiece, end - w.size));
        if (k <= 0) {
            ended_ = true;
            break;
        }
        const auto got = static_cast<std::size_t>(k);
        if (const void* z = std::memchr(w.data + w.size, 26, got))  // the text ends there
            w.ctrlz = static_cast<std::size_t>(static_cast<const char*>(z) - w.data);
        w.size += got;
    }
    w.last = ended_ || w.ctrlz != std::string_view::npos;
}

void ParallelEntities::writeout(TranslationState& t, const ChunkSet& set, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (t.outfp) t.outfp->put_dos_through(set.chunks[k].out.view());
        if (t.delfp) t.delfp->put_dos_through(set.chunks[k].del.view());
    }
}

bool ParallelEntities::run(TranslationState& t) {
    platform::DosReader& in = *t.infp;
    const GroupPair& g = t.current;
    if (in.exhausted()) {  // what is left is held already: not worth it
        t.handoff = TranslationState::kNever;
        return false;
    }
    if (g.code != 0 || g.codeline.empty() || g.codeline.back() != '\n' || g.valueline.empty() ||
        g.valueline.back() != '\n') {
        t.handoff = 16;
        return false;
    }
    t.pin();
    struct Quiet {
        ParallelEntities& p;
        ~Quiet() { p.quiesce(); }
    } quiet{*this};
    std::string pattern(1, '\n');
    pattern.append(g.codeline);
    const std::size_t window = t.opts.parallel.window ? t.opts.parallel.window : kWindow;
    const std::int64_t after = t.handoffafter;
    const std::size_t readerblock = in.block(), longline = in.longline();
    block_ = std::min(readerblock, kChunkBlock);
    target_ = t.target;
    deleted_ = t.delfp != nullptr;
    src_ = &in.source();
    ended_ = false;
    writeerror_ = nullptr;

    // The first window starts with the current group and what the reader holds.
    Window* w = &windows_[0];
    Window* next = &windows_[1];   // the bytes after w, read while w's chunks run
    Window* ahead = &windows_[2];  // the bytes after next, read while next's chunks run
    ChunkSet* cur = &sets_[0];     // w's chunks
    ChunkSet* guess = &sets_[1];   // next's, run before w's are known to hold
    ChunkSet* spares[kSets - 2];   // handed to the writing thread, the oldest first
    for (std::size_t k = 0; k < kSets - 2; ++k) spares[k] = &sets_[k + 2];
    {
        const std::string_view held = in.unread();
        const std::size_t n = g.codeline.size() + g.valueline.size() + held.size();
        w->reset(n, window);
        w->prepend(held.data(), held.size());
        w->prepend(g.valueline.data(), g.valueline.size());
        w->prepend(g.codeline.data(), g.codeline.size());
    }
    fill(*w, window);
    plan(*w, *cur, pattern);
    post(*cur);
    next->reset(kFront, window);
    if (!w->last) fill(*next, window);
    // next's chunks, once the writing thread is done with the set they go to.
    auto runnext = [&] {
        written(guess);
        plan(*next, *guess, pattern);
        post(*guess);
    };

    std::int64_t lines = t.linecount;  // at the window's start, its first group included
    std::size_t resume = 0;            // where the serial filter goes on, in *w
    std::size_t carry = 0;             // next's bytes follow w's from there
    bool progress = false;
    for (;;) {
        // The last chunk of w stops where the one after it would start, as a rule: next
        // begins there, and its chunks run while w's are still being checked. Without
        // chunks, or at the end, w is the last window run: next's bytes follow all of w's.
        const bool guessed = !w->last && cur->n;
        carry = guessed ? cur->carry : w->size;
        if (guessed) {
            next->prepend(w->data + carry, w->size - carry);
            runnext();
        }
        // While the threads work, the writing thread writes the last window's output and
        // this one reads on.
        ahead->reset(kFront, window);
        if (!w->last && !next->last) fill(*ahead, window);
        join(*cur);

        // The chunks that hold: each starts where the one before stopped.
        std::size_t at = 0, held = 0;
        bool stop = w->last;
        for (std::size_t k = 0; k < cur->n; ++k) {
            Chunk& c = cur->chunks[k];
            if (!c.clean) break;
            ++held;
            merge(t.report, c.report);
            lines += c.lines - 2;
            filtered += c.stop.at;
            at = c.begin + c.stop.at;
            if (c.stop.kind == EntitiesStop::sectionend) {
                stop = true;
                break;
            }
            if (k + 1 < cur->n && at != cur->chunks[k + 1].begin) break;
        }
        if (at > 0) progress = true;
        if (at == 0 || stop) {
            written(nullptr);
            writeout(t, *cur, held);
            resume = at;
            break;
        }
        handout(t, *cur, held);
        if (at != carry) {  // next's chunks started at the wrong place: it begins at `at`
            join(*guess);
            if (at > carry)
                next->drop(at - carry);
            else
                next->prepend(w->data + at, carry - at);
            runnext();
        }
        std::swap(w, next);
        std::swap(next, ahead);  // the old w takes the bytes after next
        ChunkSet* const old = cur;
        cur = guess;
        guess = spares[0];  // the next guess waits until the writing thread is done with it
        std::copy(spares + 1, spares + (kSets - 2), spares);
        spares[kSets - 3] = old;
    }

    // The rest goes back to the serial filter: from `resume` on, what was read ahead, then
    // what the source still has. Threads may still run chunks over next; they only read it.
    std::string head;
    head.reserve(w->size - std::min(resume, carry) + next->size + ahead->size);
    if (resume <= carry)
        head.append(w->data + resume, carry - resume).append(next->data, next->size);
    else
        head.append(next->data + (resume - carry), next->size - (resume - carry));
    head.append(ahead->data, ahead->size);
    if (src_ == &rest_)
        head.append(rest_.head, rest_.at);
    else
        rest_.origin = ended_ ? nullptr : src_;
    rest_.head = std::move(head);
    rest_.at = 0;
    auto fresh = std::make_unique<platform::DosReader>(rest_, std::min(readerblock, kRestBlock),
                                                       platform::DosReader::Scan::best, longline);
    t.attachreader(*fresh);
    restreader_ = std::move(fresh);
    t.linecount = lines - 2;
    readgroup(t);
    if (progress) {
        failures_ = 0;
        t.handoff = after;
    } else {
        failures_ = std::min(failures_ + 1, kMaxBackoff);
        t.handoff = after > (TranslationState::kNever >> failures_) ? TranslationState::kNever : after << failures_;
    }
    return true;
}

void ParallelFree::operator()(ParallelEntities* p) const { delete p; }

bool parallelentities(TranslationState& t) {
    const unsigned threads = t.parallelthreads;
    if (threads == 0) {
        t.handoff = TranslationState::kNever;
        return false;
    }
    if (!t.parallel) {
        try {
            t.parallel.reset(new ParallelEntities(threads));
        } catch (const std::system_error&) {  // no threads: the filter goes on alone
            t.handoff = TranslationState::kNever;
            return false;
        }
    }
    return t.parallel->run(t);
}

unsigned parallelthreads(const TranslatorOptions& opts, bool allowed, bool shared) {
    return allowed ? threadsfor(opts.parallel, shared) : 0;
}

void parallelbegin(TranslationState& t, bool allowed, bool shared) {
    const unsigned threads = parallelthreads(t.opts, allowed, shared);
    t.parallelthreads = threads;
    if (t.parallel && threads && t.parallel->threads() != threads) t.parallel.reset();
    if (t.parallel) {
        t.parallel->release();
        t.parallel->filtered = 0;
    }
    t.handoffafter = threads == 0                ? TranslationState::kNever
                     : t.opts.parallel.after > 0 ? t.opts.parallel.after
                                                 : kAfter;
}

void parallelend(TranslationState& t) {
    if (t.parallel) t.parallel->release();
}

std::uint64_t parallelbytes(const TranslationState& t) { return t.parallel ? t.parallel->filtered : 0; }

}  // namespace vorandel::dxf

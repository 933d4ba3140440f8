// The section driver of the newer-drawing stage: reads the newer drawing group by group,
// holds one item at a time and gives out its Release 12 text.
#include "dxf/newer.h"
#include "dxf/rawblocks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>

#include "dxf/newer_parts.h"
#include "dxf/stream.h"
#include "platform/lines.h"
#include "platform/threads.h"

namespace vorandel::dxf {

namespace {

constexpr std::string_view kReleases[][2] = {
    {"AC1012", "Release 13"},   {"AC1013", "Release 13"},   {"AC1014", "Release 14"},
    {"AC1015", "Release 2000"}, {"AC1018", "Release 2004"}, {"AC1021", "Release 2007"},
    {"AC1024", "Release 2010"}, {"AC1027", "Release 2013"}, {"AC1032", "Release 2018"},
};

}  // namespace

bool isnewer(std::string_view acadver) {
    acadver = trimmed(acadver);
    if (acadver.size() < 6 || acadver.substr(0, 2) != "AC") return false;
    for (char c : acadver.substr(2))
        if (c < '0' || c > '9') return false;
    return acadver.size() > 6 || acadver.substr(2) >= "1012";
}

std::string_view sniffacadver(std::string_view head) {
    // Lines, each without its line end; the value is the second line after "$ACADVER".
    auto nextline = [&](std::size_t& at) {
        const std::size_t lf = head.find('\n', at);
        std::string_view line = head.substr(at, lf == std::string_view::npos ? head.size() - at : lf - at);
        at = lf == std::string_view::npos ? head.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    std::size_t at = 0;
    while (at < head.size()) {
        const std::string_view code = nextline(at);
        const std::string_view value = nextline(at);
        if (tointeger(code, -1) == 9 && trimmed(value) == "$ACADVER") {
            nextline(at);
            if (at >= head.size()) return {};
            return trimmed(nextline(at));
        }
        if (tointeger(code, -1) == 0 && trimmed(value) == "ENDSEC") return {};
    }
    return {};
}

std::string newerrelease(std::string_view acadver) {
    acadver = trimmed(acadver);
    for (const auto& r : kReleases)
        if (r[0] == acadver) return std::string(r[1]);
    return std::string(acadver);
}

namespace {

std::atomic<int> poolworkers{-1};
std::atomic<std::size_t> poolbatch{0};
constexpr std::size_t kBatchBytes = 20 * 1024;  // of input lines a batch

// What a worker counted for one entity, to be counted again by the stage in its place.
struct Count {
    enum Kind : std::uint8_t { converted, leftout, replaced, mapped, note, widened } kind;
    std::int64_t n = 0;
    std::string name;
};

// Entities of BLOCKS or ENTITIES, read by the stage, converted by a worker, handed out by
// the stage one by one in the order read.
struct Batch {
    struct Item {
        std::size_t raw = 0, groups = 0;       // where its lines and groups start
        std::size_t textend = 0, countend = 0;  // where its text and counts end
        bool again = false;  // to be converted on the stage's thread: it names a new name
    };
    // A group as read, or a run of groups: lines that the stage copied as they lay, whole
    // code and value lines, which whoever converts the entity reads into groups.
    struct Piece {
        std::size_t at;  // the value's (a run's first line's) offset from the item's first line
        std::uint32_t length;  // the value's without its line end (the run's bytes)
        std::int16_t code;
        bool run;
    };
    std::string raw;
    std::vector<Piece> groups;
    std::vector<Item> items;
    std::string text;
    std::vector<Count> counts;
    std::atomic<bool> done{false};
    std::size_t next = 0;  // items handed out
    std::size_t textat = 0, countat = 0;
    // Where the lines that the batch reader took as they lay begin in `raw`, not yet read
    // into groups and entities (split()); npos when there are none.
    std::size_t unsplit = std::string::npos;

    void clear() {
        // A batch that once held a large one gives its room back.
        constexpr std::size_t kKeep = std::size_t{1} << 20;
        for (std::string* b : {&raw, &text})
            if (b->capacity() > kKeep) std::string().swap(*b);
        if (groups.capacity() > kKeep / sizeof(Piece)) std::vector<Piece>().swap(groups);
        raw.clear();
        groups.clear();
        items.clear();
        text.clear();
        counts.clear();
        done = false;
        next = textat = countat = 0;
        unsplit = std::string::npos;
    }
    void add(const Entity& e) {
        begin();
        const std::string_view lines = e.raw();
        raw.append(lines);
        for (std::size_t i = 0; i < e.size(); ++i) {
            const Group g = e[i];
            groups.push_back({static_cast<std::size_t>(g.value.data() - lines.data()),
                              static_cast<std::uint32_t>(g.value.size()), g.code, false});
        }
    }
    // An entity read straight in: begun, then its groups, each either copied at once or,
    // while the lines lie one after another in the reader's buffer, copied as one run
    // (a Piece with `run` set, whose lines whoever converts the entity reads into groups).
    void begin() { beginat(raw.size()); }
    void beginat(std::size_t at) {  // an entity whose lines start at raw[at]
        Item it;
        it.raw = at;
        it.groups = groups.size();
        items.push_back(it);
    }
    void copied(std::int16_t code, std::string_view codeline, std::string_view valueline) {
        raw.append(codeline);
        slot(code, raw.size(), valueline);
        raw.append(valueline);
    }
    // Reads the lines from `unsplit` on into entities as the batch reader reads them one by
    // one: the first ones belong to the last entity begun, a code-0 group begins the next
    // (its type a group of its own, the rest of it a run), a comment (999) is dropped (the
    // lines after it move down).
    void split() {
        if (unsplit == std::string::npos) return;
        char* const d = raw.data();
        const std::size_t end = raw.size();
        platform::LineEnds ends(d, end);  // the lines move down only behind it
        auto lineend = [&](std::size_t at) { return ends.next(at); };
        std::size_t in = unsplit, out = unsplit;
        std::size_t run = std::string::npos;  // the piece that the groups now read join
        while (in < end) {
            const std::size_t value = lineend(in), stop = lineend(value);
            const std::int16_t code = lineint(std::string_view(d + in, value - in));
            if (code == 999) {
                in = stop;
                continue;
            }
            if (out != in) std::memmove(d + out, d + in, stop - in);
            if (code == 0) {
                beginat(out);
                const std::size_t at = out + (value - in);
                slot(0, at, std::string_view(d + at, stop - value));
                run = std::string::npos;
            } else if (run == std::string::npos || stop - in > 0xFFFFFFFFu - groups[run].length) {
                run = groups.size();
                groups.push_back({out - items.back().raw, static_cast<std::uint32_t>(stop - in), 0, true});
            } else {
                groups[run].length += static_cast<std::uint32_t>(stop - in);
            }
            out += stop - in;
            in = stop;
        }
        raw.resize(out);
        unsplit = std::string::npos;
    }
    // The groups of item i, runs read into groups.
    void groupsof(std::size_t i, std::vector<Entity::Slot>& out) const {
        out.clear();
        const std::string_view lines = rawof(i);
        platform::LineEnds ends(lines.data(), lines.size());
        const std::size_t end = i + 1 < items.size() ? items[i + 1].groups : groups.size();
        for (std::size_t k = items[i].groups; k < end; ++k) {
            const Piece& pc = groups[k];
            if (!pc.run) {
                out.push_back({pc.at, pc.length, pc.code});
                continue;
            }
            std::size_t at = pc.at;
            const std::size_t stop = pc.at + pc.length;
            auto line = [&] {
                const std::size_t from = at;
                at = std::min(ends.next(at), stop);
                return lines.substr(from, at - from);
            };
            while (at < stop) {
                const std::string_view codeline = line();
                const std::size_t value = at;
                const std::size_t length = unended(line());
                out.push_back({value, static_cast<std::uint32_t>(length), lineint(codeline)});
            }
        }
    }
    void slot(std::int16_t code, std::size_t at, std::string_view valueline) {
        const std::size_t length = unended(valueline);
        groups.push_back({at - items.back().raw, static_cast<std::uint32_t>(length < 0xFFFFFFFFu ? length : 0xFFFFFFFFu),
                          code, false});
    }

    std::string_view rawof(std::size_t i) const {
        const std::size_t end = i + 1 < items.size() ? items[i + 1].raw : raw.size();
        return std::string_view(raw).substr(items[i].raw, end - items[i].raw);
    }

};

// Report counts of one entity as Counts, the report emptied for the next (its room kept).
void takecounts(Report& r, std::int64_t& widened, std::vector<Count>& out) {
    for (const auto& [name, n] : r.converted.items()) out.push_back({Count::converted, n, name});
    for (const auto& [name, n] : r.leftout.items()) out.push_back({Count::leftout, n, name});
    if (r.replaced) out.push_back({Count::replaced, r.replaced, {}});
    if (r.mapped) out.push_back({Count::mapped, r.mapped, {}});
    for (std::string& note : r.notes) out.push_back({Count::note, 0, std::move(note)});
    if (widened) out.push_back({Count::widened, widened, {}});
    r.converted.clear();
    r.leftout.clear();
    r.fortarget.clear();
    r.notes.clear();
    r.replaced = r.mapped = 0;
    widened = 0;
}

// Takes a lock that is held for a few instructions at a time, spinning a moment before
// sleeping on it: a sleep and its wake-up cost more than the wait.
void quicklock(std::mutex& m) {
    for (int i = 0; i < 200; ++i) {
        if (m.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    m.lock();
}

// The worker threads of one stage and the batches waiting for them.
class Pool {
public:
    // Up to `workers` threads, started as the batches need them (a small drawing takes few).
    // `start`: as many as may start at first; more as the stage finds the workers setting
    // its pace (wait()). `queued`: the text blocks the stage has made and the reading side
    // has not yet taken.
    Pool(NewerContext& stage, int workers, int start, const std::atomic<std::size_t>& queued)
        : stage_(stage),
          max_(static_cast<std::size_t>(workers)),
          limit_(std::min(max_, static_cast<std::size_t>(start))),
          queued_(queued) {
        threads_.reserve(max_);
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    // From the thread that reads the batches. A worker is woken only when none is awake:
    // a worker that takes a batch and sees more waiting wakes the next one itself, so that
    // the reading thread, which sets the pace, seldom pays for a wake.
    void submit(Batch* b) {
        bool more, wake;
        {
            quicklock(m_);
            std::lock_guard<std::mutex> lock(m_, std::adopt_lock);
            queue_.push_back(b);
            more = queue_.size() > idle_ && started_ < limit_;
            wake = idle_ > 0 && idle_ == started_;
        }
        if (more) {
            try {
                const platform::SignalsHeld quiet;
                std::thread t([this] { work(stage_); });
                std::lock_guard<std::mutex> lock(m_);
                threads_.push_back(std::move(t));
                ++started_;
            } catch (const std::system_error&) {
                // The system gives no more threads (a small address space): those running
                // do the work, or with none the stage's own thread (wait()).
            }
        }
        if (wake) work_.notify_one();
    }
    // From the stage's thread: until `b` is converted. The workers say a batch is done
    // under a lock of its own, not the queue's, so that the reading thread, which sets
    // the pace, seldom waits for the queue.
    void wait(Batch& b) {
        if (++waits_ == kWindow) waits_ = short_ = 0;
        if (b.done.load(std::memory_order_acquire)) return;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_);
                // Every worker busy and the reading side out of text: the workers set the
                // pace. Where that happens kShort times within kWindow batches, one more
                // may start. Where they do not (a drawing of plain lines, with the section
                // filters behind the stage), fewer workers leave the cores to the threads
                // that do: target 3 of a Release 2018 drawing took 8 % less time with 6
                // than with 8; one of curves and fills took 13 % more.
                if (limit_ < max_ && idle_ == 0 && started_ == limit_ &&
                    queued_.load(std::memory_order_relaxed) == 0 && ++short_ == kShort) {
                    ++limit_;
                    short_ = 0;
                }
                if (started_ == 0) {
                    // No worker could be started: the batches are converted here, in
                    // order, as a worker would.
                    if (b.done.load(std::memory_order_acquire) || queue_.empty()) return;
                    Batch* q = queue_.front();
                    queue_.pop_front();
                    lock.unlock();
                    if (!alone_) alone_ = std::make_unique<Hand>(stage_);
                    alone_->cx.codec.settings(stage_.codec);
                    convert(*q, alone_->e, alone_->cx, alone_->report);
                    q->done.store(true, std::memory_order_release);
                    continue;
                }
            }
            // A worker runs, and takes every batch in the queue in time.
            std::unique_lock<std::mutex> lock(donem_);
            awaited_.store(&b);
            done_.wait(lock, [&] { return b.done.load(); });
            awaited_.store(nullptr);
            return;
        }
    }

private:
    // What a converting thread holds.
    struct Hand {
        explicit Hand(NewerContext& stage) : cx(stage, report) {}
        Report report;
        NewerContext cx;
        Entity e;
    };

    void work(NewerContext& stage) {
        Hand hand(stage);
        Report& report = hand.report;
        NewerContext& cx = hand.cx;
        Entity& e = hand.e;
        for (;;) {
            Batch* b;
            bool more;
            {
                std::unique_lock<std::mutex> lock(m_);
                ++idle_;
                work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                --idle_;
                if (stop_) return;
                b = queue_.front();
                queue_.pop_front();
                more = !queue_.empty() && idle_ > 0;
            }
            if (more) work_.notify_one();  // another batch for another worker
            // The stage changes its codec only while no batch is out (a HEADER after ENTITIES).
            cx.codec.settings(stage.codec);
            convert(*b, e, cx, report);
            // Either the stage sees it done, or this sees the stage waiting for it (both
            // sequentially consistent); it is woken only for the batch it waits for.
            b->done.store(true);
            if (awaited_.load() == b) {
                std::lock_guard<std::mutex> lock(donem_);
                done_.notify_one();
            }
        }
    }

    static void convert(Batch& b, Entity& e, NewerContext& cx, Report& report) {
        thread_local std::vector<Entity::Slot> slots;
        b.split();
        for (std::size_t i = 0; i < b.items.size(); ++i) {
            Batch::Item& it = b.items[i];
            b.groupsof(i, slots);
            e.unpack(b.rawof(i), slots.data(), slots.size());
            const std::size_t mark = b.text.size();
            cx.names.clearmissed();
            bool again = false;
            try {
                R12Out out(b.text, cx);
                convertentity(e, out, report);
            } catch (...) {
                again = true;  // the stage's thread meets it again and says what it is
            }
            if (again || cx.names.missed()) {
                b.text.resize(mark);
                std::vector<Count> none;
                takecounts(report, cx.widened, none);
                it.again = true;
            } else {
                takecounts(report, cx.widened, b.counts);
            }
            it.textend = b.text.size();
            it.countend = b.counts.size();
        }
    }

    static constexpr std::size_t kWindow = 256, kShort = 4;

    NewerContext& stage_;
    const std::size_t max_;
    std::size_t limit_;  // the workers that may start now
    const std::atomic<std::size_t>& queued_;
    std::size_t waits_ = 0, short_ = 0;  // batches waited for in this window, and waits that were short of workers
    std::unique_ptr<Hand> alone_;  // the stage's, when no worker could be started
    std::mutex m_;
    std::condition_variable work_;
    std::mutex donem_;
    std::condition_variable done_;
    std::deque<Batch*> queue_;
    std::size_t idle_ = 0;  // workers waiting for a batch
    std::size_t started_ = 0;  // workers running
    std::atomic<Batch*> awaited_{nullptr};  // the batch the stage waits for
    bool stop_ = false;
    std::vector<std::thread> threads_;  // joined by the stage's thread, when no batch is read
};

// The workers a stage converts its entities with: the setting, or the machine's cores
// less two (the stage's thread and its reader) and less the `beside` threads of the
// filters behind it, but at least half of the cores left after the two; at most 12,
// none on two cores or fewer. More threads than cores move from core to core and come
// to each one's cache cold: with 12 workers beside four filter threads and their writer
// on 15 cores, a Release 2018 drawing took a fifth longer for target 3 than with 8.
// Under a limit on the address space each worker's stack counts against it: only as many
// as leave 96 MB of it to the rest of the program (none below that).
int workercount(unsigned beside) {
    const int set = poolworkers.load();
    if (set >= 0) return set;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 2) return 0;
    const unsigned left = cores - 2;
    const unsigned room = left > beside ? left - beside : 0;
    int workers = static_cast<int>(std::min(12u, std::max(room, left / 2)));
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::size_t stack = std::size_t{8} << 20;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        const std::uint64_t room = limit.rlim_cur, keep = std::uint64_t{96} << 20, each = stack + (1u << 20);
        const std::uint64_t fit = room > keep ? (room - keep) / each : 0;
        workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(workers), fit));
    }
    return workers;
}

}  // namespace

void setentitypool(int workers, std::size_t batchbytes) {
    poolworkers = workers;
    poolbatch = batchbytes;
}

struct NewerSource::Impl {
    Impl(platform::ByteSource& inner, ReleaseCode target, platform::DosWriter* deleted, Report& report)
        : reader(inner), cx(target, deleted, report) {
        cx.codec.setinput("ANSI_1252");
        cx.codec.setoutput(target >= 5 ? "ANSI_1252" : "DOS437");
    }
    ~Impl() {
        if (batcher.thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(batcher.m);
                batcher.stop = true;
            }
            batcher.cv.notify_all();
            batcher.thread.join();
        }
        pool.reset();  // the workers are done before the batches go
    }

    enum class State { top, header, tables, table, entities, skipsection, skipblock, done };

    platform::DosReader reader;
    NewerContext cx;
    std::string out;  // Release 12 text not yet read
    std::size_t outpos = 0;
    // What is being given out: `out`, or the text a worker made, in its batch (`converted`,
    // set by a step that hands out an entity; the batch stays until the next step).
    std::string_view given;
    std::string_view converted;
    State state = State::top;
    bool blocks = false;  // the entities state is in BLOCKS

    // The group read last and not yet taken: a code-0 group that ends the item before it.
    bool pending = false;
    bool ended = false;  // the input has no more groups
    std::int16_t pcode = 0;
    std::string pcodeline, pvalueline;
    void hold(std::int16_t code, std::string_view codeline, std::string_view valueline) {
        pending = true;
        pcode = code;
        pcodeline.assign(codeline);
        pvalueline.assign(valueline);
    }
    std::string codecopy;
    CodeCache codes;  // of the code lines read so far

    Entity item;
    // TABLES: the table being read, what waits for the tables after it.
    std::string table;
    bool ltypedone = false;
    std::string layertext;  // a LAYER table met before the LTYPE table
    bool layerwaiting = false;
    std::vector<Entity> dimstyles;  // held until BLOCK_RECORD has named the arrow blocks
    std::string dimstylehead;
    bool dimstyleseen = false;
    bool codepage = false;
    // The last entity given out is a POLYLINE or one of its VERTEXes: the section filters
    // may be removing the polyline, and what goes to the deleted-entity file waits until
    // its SEQEND has been given out.
    bool inrun = false;
    bool sawEOF = false;
    NewerSource::SectionHook sectionhook = nullptr;
    void* sectionctx = nullptr;

    // The entities of BLOCKS and ENTITIES converted by workers (a threaded stage only).
    int workers = 0;  // 0: converted here
    int firstworkers = 0;  // of them, those that may start at first
    std::atomic<std::size_t> queued{0};  // text blocks made and not yet taken by the reading side
    std::size_t batchbytes = 0;
    std::unique_ptr<Pool> pool;
    // Whether the input may be read on a thread of the batch reader's own (not when the
    // stage works on the caller's thread, reading a source that must stay there).
    bool batchthread = true;
    // The batch reader; it and the stage's thread share what follows under its mutex.
    struct Batcher {
        std::mutex m;
        std::condition_variable cv;
        std::thread thread;
        bool reading = false;     // the stage has asked it to read on, and it has not stopped
        bool stop = false;        // the stage is going
        bool stagewaits = false;  // the stage waits for batches
        bool roomwaits = false;   // the batch reader waits for room
        std::exception_ptr error;  // what reading threw, after the batches before it
    } batcher;
    std::deque<std::unique_ptr<Batch>> out_batches;  // given to the workers, in order
    std::vector<std::unique_ptr<Batch>> spare;
    std::unique_ptr<Batch> handing;  // being handed out (the stage's own)
    // What ended the entities read ahead: handled once they have all been handed out.
    enum class Next { end, endsec, stray, layout, entity };
    bool held = false;
    Next heldnext = Next::end;
    Entity again;  // an entity converted again here
    std::vector<Entity::Slot> againslots;
    // Threaded: the sections begun, for the reading side to call the hook with.
    bool recordsections = false;
    std::vector<std::string> sections;

    long produce(char* buf, std::size_t n);

    // One group, into `e` (the lines as read). False at the end of the input.
    bool readgroup(std::int16_t& code, std::string_view& codeline, std::string_view& valueline) {
        if (ended) return false;
        if (reader.readtwo(codeline, valueline)) {
            code = codelineint(codes, codeline.data(), codeline.size());
            return true;
        }
        if (!reader.readline(codeline)) {
            ended = true;
            return false;
        }
        codecopy.assign(codeline);  // the next read may refill the buffer under the view
        if (!reader.readline(valueline)) {
            ended = true;
            return false;
        }
        codeline = codecopy;
        code = lineint(codeline);
        return true;
    }

    // The next group as a one-group item in `item` (the pending one first).
    bool nextgroup() {
        item.clear();
        if (pending) {
            pending = false;
            item.add(pcode, pcodeline, pvalueline);
            return true;
        }
        std::int16_t code;
        std::string_view cl, vl;
        if (!readgroup(code, cl, vl)) return false;
        item.add(code, cl, vl);
        return true;
    }

    // Reads the rest of the item whose first group is in `item`: up to the next group with
    // code 0 (or 9, in HEADER), which stays pending.
    void readitem(bool variable) {
        std::int16_t code;
        std::string_view cl, vl;
        while (readgroup(code, cl, vl)) {
            if (code == 0 || (variable && code == 9)) {
                hold(code, cl, vl);
                return;
            }
            if (code == 999) continue;
            item.add(code, cl, vl);
        }
    }

    void todeleted(const Entity& e) { cx.writedeleted(e.raw()); }

    bool is0(std::string_view value) const {
        return item.size() && item[0].code == 0 && trimmed(item[0].value) == value;
    }

    // Produces more text; false when there is none to come.
    bool step() {
        R12Out w(out, cx);
        switch (state) {
            case State::done: return false;
            case State::top: {
                if (!nextgroup()) return finish();
                if (is0("EOF")) {
                    w.group(0, "EOF");
                    state = State::done;
                    sawEOF = true;
                    return true;
                }
                if (!is0("SECTION")) {
                    todeleted(item);  // a stray group between sections
                    return true;
                }
                Entity section = item;
                if (!nextgroup()) return finish();
                const std::string_view name = trimmed(item[0].value);
                if (item[0].code == 2 && (name == "HEADER" || name == "TABLES" || name == "BLOCKS" || name == "ENTITIES")) {
                    if (recordsections)
                        sections.emplace_back(name);
                    else if (sectionhook)
                        sectionhook(sectionctx, name);
                    w.group(0, "SECTION");
                    w.group(2, name);
                    state = name == "HEADER" ? State::header : name == "TABLES" ? State::tables : State::entities;
                    blocks = name == "BLOCKS";
                    return true;
                }
                // CLASSES, OBJECTS, THUMBNAILIMAGE, ACDSDATA and any other: whole, as read.
                todeleted(section);
                if (is0("ENDSEC")) {
                    todeleted(item);
                    return true;
                }
                todeleted(item);
                state = State::skipsection;
                return true;
            }
            case State::skipsection: {
                if (!nextgroup()) return finish();
                todeleted(item);
                if (is0("ENDSEC")) state = State::top;
                return true;
            }
            case State::header: {
                if (!nextgroup()) return finish();
                if (is0("ENDSEC")) {
                    if (!codepage) {
                        Entity v;
                        const std::string_view page = "ANSI_1252";
                        v.add(9, "  9\n", "$DWGCODEPAGE\n");
                        v.add(3, "  3\n", std::string(page) + "\n");
                        convertvariable(v, w, codepage);
                    }
                    w.group(0, "ENDSEC");
                    state = State::top;
                    return true;
                }
                if (item[0].code != 9) {
                    readitem(true);  // groups without a variable name
                    return true;
                }
                readitem(true);
                convertvariable(item, w, codepage);
                return true;
            }
            case State::tables: {
                if (!nextgroup()) return finish();
                if (is0("ENDSEC")) {
                    endtables(w);
                    w.group(0, "ENDSEC");
                    state = State::top;
                    return true;
                }
                if (!is0("TABLE")) {
                    readitem(false);
                    todeleted(item);
                    return true;
                }
                readitem(false);
                table = std::string(trimmed(item.get(2)));
                if (table == "DIMSTYLE") {
                    dimstyleseen = true;
                    tablehead();
                } else if (r12table(table)) {
                    tablehead();
                } else {
                    todeleted(item);  // BLOCK_RECORD and tables Release 12 lacks
                }
                state = State::table;
                return true;
            }
            case State::table: {
                if (!nextgroup()) return finish();
                readitem(false);
                if (is0("ENDTAB")) {
                    endtable();
                    state = State::tables;
                    return true;
                }
                if (is0("ENDSEC")) {  // a table without its end
                    endtable();
                    hold(0, "  0\r\n", "ENDSEC\r\n");
                    state = State::tables;
                    return true;
                }
                notehandles(table, item, cx);
                if (table == "DIMSTYLE") {
                    dimstyles.push_back(item);
                } else if (r12table(table)) {
                    R12Out r(target(), cx);
                    convertrecord(table, item, r);
                } else {
                    todeleted(item);
                }
                return true;
            }
            case State::entities: {
                if (workers > 0) return pooled(w);
                return entityitem(readentity(), w);
            }
            case State::skipblock: {
                if (!nextgroup()) return finish();
                if (is0("ENDSEC")) {
                    hold(0, "  0\r\n", "ENDSEC\r\n");
                    state = State::entities;
                    return true;
                }
                readitem(false);
                todeleted(item);
                if (is0("ENDBLK")) state = State::entities;
                return true;
            }
        }
        return false;
    }

    // The next item of BLOCKS or ENTITIES, into `item`.
    Next readentity() {
        if (!nextgroup()) return Next::end;
        if (is0("ENDSEC")) return Next::endsec;
        readitem(false);
        if (item[0].code != 0) return Next::stray;
        if (blocks && is0("BLOCK") && NameMap::extralayout(item.get(2))) return Next::layout;
        return Next::entity;
    }

    // The same, with entities read straight into the batch: one, then more as long as
    // the batch holds less than `batchbytes` and the next is an ordinary entity (not the
    // section's end, not a BLOCK, whose groups are read as an item). `item` then holds
    // the first one's type group only.
    Next readentity(Batch& b) {
        if (!nextgroup()) return Next::end;
        if (is0("ENDSEC")) return Next::endsec;
        if (item[0].code != 0) {
            readitem(false);
            return Next::stray;
        }
        if (blocks && is0("BLOCK")) {
            readitem(false);
            if (NameMap::extralayout(item.get(2))) return Next::layout;
            b.add(item);
            return Next::entity;
        }
        b.begin();
        const std::string_view lines = item.raw();
        const std::size_t value = static_cast<std::size_t>(item[0].value.data() - lines.data());
        b.copied(item[0].code, lines.substr(0, value), lines.substr(value));
        // The groups while they lie one after another in the reader's buffer are one run,
        // kept here rather than in the batch while it grows (the hot loop of the stage).
        const char* run = nullptr;
        std::size_t runlength = 0, runpiece = 0;
        auto endrun = [&] {
            if (runlength) {
                b.raw.append(run, runlength);
                b.groups[runpiece].length = static_cast<std::uint32_t>(runlength);
            }
            run = nullptr;
            runlength = 0;
        };
        // At a code-0 group: begins the next entity in the batch, or holds the group.
        auto another = [&](std::string_view c, std::string_view v) {
            endrun();
            const std::string_view type = trimmed(v.substr(0, unended(v)));
            if (b.raw.size() < batchbytes && type != "ENDSEC" && !(blocks && type == "BLOCK")) {
                b.begin();
                b.copied(0, c, v);
                return true;
            }
            hold(0, c, v);
            return false;
        };
        std::int16_t code;
        std::string_view cl, vl;
        for (;;) {
            if (!ended) takeahead(b);
            const bool atzero = !ended && reader.eachtwo([&](std::string_view c, std::string_view v) {
                const std::int16_t k = codelineint(codes, c.data(), c.size());
                if (k == 0) return another(c, v);
                if (k == 999) return true;
                const char* at = c.data();
                if (at + c.size() != v.data()) {  // not as they lie
                    endrun();
                    b.copied(k, c, v);
                    return true;
                }
                if (!run || at != run + runlength || runlength > (std::size_t{1} << 30)) {
                    endrun();
                    run = at;
                    runpiece = b.groups.size();
                    b.groups.push_back({b.raw.size() - b.items.back().raw, 0, 0, true});
                }
                runlength = static_cast<std::size_t>(v.data() + v.size() - run);
                return true;
            });
            if (atzero) break;  // the next code-0 group is held
            endrun();  // the reader's buffer may change now
            if (!readgroup(code, cl, vl)) break;
            if (code == 0) {
                if (another(cl, vl)) continue;
                break;
            }
            if (code != 999) b.copied(code, cl, vl);
        }
        return Next::entity;
    }

    // The quick way through the rest of a batch, for the batch reader: where the reader's
    // index holds the lines up to the first code-0 group at least the room left in the
    // batch ahead, and nothing in them could end the batch early (no ENDSEC, and in BLOCKS
    // no BLOCK, anywhere in their bytes), they go into the batch as they lie, for its
    // worker to read into groups and entities (Batch::split). The code-0 group is left to
    // the caller, whose batch is full then.
    void takeahead(Batch& b) {
        if (b.raw.size() >= batchbytes) return;
        const std::size_t room = batchbytes - b.raw.size();
        const std::size_t groups = reader.indexed() / 2;
        const char* const from = reader.line_begin(0);
        if (groups == 0 || static_cast<std::size_t>(reader.line_begin(2 * groups) - from) <= room) return;
        // The first group that begins `room` bytes ahead or later, then the first code-0
        // group from there.
        std::size_t lo = 0, hi = groups;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (static_cast<std::size_t>(reader.line_begin(2 * mid) - from) >= room) hi = mid;
            else lo = mid + 1;
        }
        std::size_t g = lo;
        for (; g < groups; ++g) {
            const char* c = reader.line_begin(2 * g);
            if (codelineint(codes, c, static_cast<std::size_t>(reader.line_begin(2 * g + 1) - c)) == 0) break;
        }
        if (g == groups) return;
        const std::string_view lines(from, static_cast<std::size_t>(reader.line_begin(2 * g) - from));
        if (platform::contains(lines, "ENDSEC") || (blocks && platform::contains(lines, "BLOCK"))) return;
        b.unsplit = b.raw.size();
        b.raw.append(lines);
        reader.take_lines(2 * g);
    }

    bool entityitem(Next next, R12Out& w) {
        switch (next) {
            case Next::end: return finish();
            case Next::endsec:
                w.group(0, "ENDSEC");
                state = State::top;
                return true;
            case Next::stray: todeleted(item); return true;
            case Next::layout:
                todeleted(item);
                cx.report.leftout.add("paper-space layout");
                state = State::skipblock;
                return true;
            case Next::entity:
                convertentity(item, w, cx.report);
                ranentity(item.type());
                return true;
        }
        return false;
    }

    void ranentity(std::string_view type) {
        type = trimmed(type);
        if (type == "POLYLINE") inrun = true;
        else if (type != "VERTEX") inrun = false;
    }

    // The entities state with workers. A thread of its own (the batch reader) reads the
    // entities ahead into batches of about `batchbytes`, up to depth() out at once (three
    // for each worker); the workers convert them, and this thread hands them out one per
    // step in the order read, with what the worker counted for each. Anything else met
    // there stops the batch reader, and waits until every entity before it has been handed
    // out; it is then done here as the stage does it without workers. While the batch reader reads, the
    // input and the group held (`item`, `pending`, ...) are its own. Where no thread can
    // be started, the batches are read here.
    bool pooled(R12Out& w) {
        if (!pool) {
            pool = std::make_unique<Pool>(cx, workers, firstworkers, queued);
            if (batchthread) {
                try {
                    const platform::SignalsHeld quiet;
                    batcher.thread = std::thread([this] { readbatches(); });
                } catch (const std::system_error&) {
                    // read here, below
                }
            }
        }
        for (;;) {
            if (handing) {
                Batch& b = *handing;
                pool->wait(b);  // its worker may still be reading its entities
                if (b.next < b.items.size()) {
                    handout(b, w);
                    return true;
                }
                b.clear();
            }
            std::unique_lock<std::mutex> lock(batcher.m);
            if (handing) {
                spare.push_back(std::move(handing));
                if (batcher.roomwaits) batcher.cv.notify_all();  // room for one more
            }
            if (!held && !batcher.reading) {
                batcher.reading = true;
                if (batcher.thread.joinable()) batcher.cv.notify_all();
            }
            if (!batcher.thread.joinable()) {
                lock.unlock();
                while (!held && out_batches.size() < depth()) readbatch();
                lock.lock();
            }
            // Woken once a few batches wait, not for each.
            batcher.stagewaits = true;
            batcher.cv.wait(lock, [&] { return out_batches.size() >= enough() || held; });
            batcher.stagewaits = false;
            if (!out_batches.empty()) {
                handing = std::move(out_batches.front());
                out_batches.pop_front();
                continue;
            }
            held = false;
            if (batcher.error) std::rethrow_exception(std::exchange(batcher.error, nullptr));
            return entityitem(heldnext, w);
        }
    }

    // Batches out at once; the stage is woken once `enough` wait.
    std::size_t depth() const { return 3 * static_cast<std::size_t>(workers); }
    std::size_t enough() const { return std::min<std::size_t>(4, depth()); }

    // The batch reader's thread: a run of batches each time the stage asks for one.
    void readbatches() {
        std::unique_lock<std::mutex> lock(batcher.m);
        for (;;) {
            batcher.cv.wait(lock, [&] { return batcher.stop || (batcher.reading && !held); });
            if (batcher.stop) return;
            lock.unlock();
            for (bool more = true; more;) {
                try {
                    more = readbatch();
                } catch (...) {
                    std::lock_guard<std::mutex> relock(batcher.m);
                    batcher.error = std::current_exception();
                    held = true;
                    heldnext = Next::end;
                    batcher.reading = false;
                    batcher.cv.notify_all();
                    more = false;
                }
                if (!more) break;
                std::unique_lock<std::mutex> room(batcher.m);
                batcher.roomwaits = true;
                batcher.cv.wait(room, [&] { return batcher.stop || out_batches.size() < depth(); });
                batcher.roomwaits = false;
                if (batcher.stop) return;
            }
            lock.lock();
        }
    }

    // Reads one batch and gives it to the workers; false once something other than an
    // entity ends it (`held`, and the batch reader stops).
    bool readbatch() {
        std::unique_ptr<Batch> b;
        {
            std::lock_guard<std::mutex> lock(batcher.m);
            if (!spare.empty()) {
                b = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!b) b = std::make_unique<Batch>();
        Next next = Next::entity;
        while (next == Next::entity && b->raw.size() < batchbytes) next = readentity(*b);
        const bool any = !b->items.empty();  // a worker changes them once it has the batch
        if (any) pool->submit(b.get());
        std::lock_guard<std::mutex> lock(batcher.m);
        if (!any)
            spare.push_back(std::move(b));
        else
            out_batches.push_back(std::move(b));
        if (next != Next::entity) {
            held = true;
            heldnext = next;
            batcher.reading = false;
        }
        if (batcher.stagewaits && (held || out_batches.size() >= enough())) batcher.cv.notify_all();
        return !held;
    }

    // The next entities of a converted batch, in their place in the output and the report:
    // one that names a new name, converted here, or else all of them up to the next such
    // one at once, their texts one after another.
    void handout(Batch& b, R12Out& w) {
        const Batch::Item& it = b.items[b.next];
        if (it.again) {
            b.groupsof(b.next, againslots);
            again.unpack(b.rawof(b.next), againslots.data(), againslots.size());
            convertentity(again, w, cx.report);
            ranentity(again.type());
            b.textat = it.textend;
            b.countat = it.countend;
            ++b.next;
            return;
        }
        std::size_t last = b.next;
        while (last + 1 < b.items.size() && !b.items[last + 1].again) ++last;
        const Batch::Item& end = b.items[last];
        converted = std::string_view(b.text).substr(b.textat, end.textend - b.textat);
        if (!converted.data()) converted = std::string_view("", 0);
        Report& r = cx.report;
        for (std::size_t k = b.countat; k < end.countend; ++k) {
            const Count& c = b.counts[k];
            switch (c.kind) {
                case Count::converted: r.converted.add(c.name, c.n); break;
                case Count::leftout: r.leftout.add(c.name, c.n); break;
                case Count::replaced: r.replaced += c.n; break;
                case Count::mapped: r.mapped += c.n; break;
                case Count::note: r.notes.push_back(c.name); break;
                case Count::widened:
                    for (std::int64_t n = 0; n < c.n; ++n) cx.widenedcurve();
                    break;
            }
        }
        // Whether a POLYLINE's vertices run on: the last type that is not VERTEX says so
        // (the value of an entity's first group, as read).
        for (std::size_t i = last + 1; i-- > b.next;) {
            const Batch::Piece& first = b.groups[b.items[i].groups];  // the type group, never a run
            const std::string_view type = trimmed(std::string_view(b.raw).substr(b.items[i].raw + first.at, first.length));
            if (type != "VERTEX") {
                ranentity(type);
                break;
            }
        }
        b.textat = end.textend;
        b.countat = end.countend;
        b.next = last + 1;
    }

    // The text a table's records go to: the output, or the held LAYER table.
    std::string& target() { return table == "LAYER" && layerwaiting ? layertext : out; }

    void tablehead() {
        if (table == "LAYER" && !ltypedone) layerwaiting = true;
        std::string& into = table == "DIMSTYLE" ? dimstylehead : target();
        R12Out w(into, cx);
        w.group(0, "TABLE");
        w.group(2, table);
        w.integer(70, item.integer(70, 0));
    }

    void endtable() {
        if (table == "DIMSTYLE") {
            table.clear();
            return;  // written with the end of TABLES
        }
        if (r12table(table)) {
            R12Out w(target(), cx);
            w.group(0, "ENDTAB");
        }
        if (table == "LTYPE") {
            ltypedone = true;
            if (layerwaiting) {
                out += layertext;
                layertext.clear();
                layerwaiting = false;
            }
        }
        table.clear();
    }

    void endtables(R12Out& w) {
        if (layerwaiting) {
            out += layertext;
            layertext.clear();
            layerwaiting = false;
        }
        if (dimstyleseen) {
            out += dimstylehead;
            for (const Entity& d : dimstyles) convertrecord("DIMSTYLE", d, w);
            w.group(0, "ENDTAB");
            dimstyles.clear();
            dimstylehead.clear();
            dimstyleseen = false;
        }
    }

    // The input ended before its EOF group: what was held is written, and the text ends
    // there, so that the reader after this stage sees the early end as well.
    bool finish() {
        if (layerwaiting) {
            out += layertext;
            layerwaiting = false;
        }
        state = State::done;
        return false;
    }
};

// The two sides of a threaded stage. The reading side (the caller of read()) reads the
// input in blocks and hands out the text; the stage's side, a thread of its own, turns
// the input blocks into text blocks. Up to kDepth blocks wait on either side.
struct NewerSource::Pipe {
    static constexpr std::size_t kDepth = 4;
    struct Block {
        std::vector<char> bytes;
        std::size_t size = 0;
        Report report;                      // the stage's, as of the end of the block
        std::vector<std::string> sections;  // begun in the block
    };
    // The input as the stage's side reads it: the blocks the reading side fed.
    class Input final : public platform::ByteSource {
    public:
        explicit Input(Pipe& p) : p_(p) {}
        long read(char* buf, std::size_t n) override;

    private:
        Pipe& p_;
    };

    explicit Pipe(platform::ByteSource& inner, std::size_t block)
        : inner(inner), direct(inner.anythread()), block(block ? block : 1) {}
    platform::ByteSource& inner;
    // The stage's thread reads the input itself (a file, memory); otherwise the reading
    // side reads it in blocks for the stage (a source that must be read on its thread).
    bool direct;
    bool here = false;  // no thread could be started: the reading side makes the blocks
    std::size_t block;
    Input input{*this};
    Report report;  // the stage's own; only its thread writes it

    std::mutex m;
    std::condition_variable cv;
    RawBlocks raw;  // read, not yet taken by the stage
    std::deque<Block> text;  // made, not yet handed out
    std::vector<Block> free_text;
    Block current;  // the text block being handed out
    std::size_t current_at = 0;
    bool keep = false;        // views stay until released
    std::size_t views = 0;    // views of `current` given out
    std::deque<std::pair<Block, std::size_t>> kept;  // used up, with their views not yet released
    bool done = false;    // the stage's side has ended
    bool cancel = false;  // the reading side has gone
    bool complete = false;
    Report last;  // the stage's report when it ended
    std::exception_ptr error;
    std::thread worker;
};

long NewerSource::Pipe::Input::read(char* buf, std::size_t n) {
    Pipe& p = p_;
    if (p.direct) return p.inner.read(buf, n);
    std::unique_lock<std::mutex> lock(p.m);
    return p.raw.take(lock, p.cv, p.cancel, buf, n, [&] { p.cv.notify_all(); });  // room for the reading side
}

NewerSource::NewerSource(platform::ByteSource& inner, ReleaseCode target, platform::DosWriter* deleted, Report& report,
                         bool threaded, std::size_t block, unsigned beside)
    : report_(report) {
    if (threaded && !deleted) {
        pipe_ = std::make_unique<Pipe>(inner, block);
        impl_ = std::make_unique<Impl>(pipe_->input, target, nullptr, pipe_->report);
        impl_->recordsections = true;
        impl_->workers = workercount(beside);
        // Three in four at first, unless the count is set.
        impl_->firstworkers = poolworkers.load() >= 0 || impl_->workers <= 4 ? impl_->workers : (impl_->workers * 3 + 3) / 4;
        impl_->batchbytes = poolbatch.load() ? poolbatch.load() : kBatchBytes;
    } else {
        impl_ = std::make_unique<Impl>(inner, target, deleted, report);
    }
}

NewerSource::~NewerSource() {
    if (!pipe_ || !pipe_->worker.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(pipe_->m);
        pipe_->cancel = true;
    }
    pipe_->cv.notify_all();
    pipe_->worker.join();
}

void NewerSource::setsectionhook(SectionHook hook, void* context) {
    impl_->sectionhook = hook;
    impl_->sectionctx = context;
}

bool NewerSource::complete() const {
    if (!pipe_) return impl_->sawEOF;
    std::lock_guard<std::mutex> lock(pipe_->m);
    return pipe_->complete;
}

void NewerSource::flushdeleted() {
    if (pipe_) return;  // threaded: no deleted-entity file, and the stage's state is its thread's
    Impl& s = *impl_;
    if (s.cx.deletedfp && !s.cx.queued.empty()) s.cx.deletedfp->put_text(s.cx.queued);
    s.cx.queued.clear();
}

// Fills the buffer as far as whole items reach: the reader behind scans whole blocks. The
// stage writes to the deleted-entity file only while it makes items, and it makes them
// only when every item given out so far has been given out whole. The reader asks again
// only once the filters have taken every line it has, so they are then between two
// items, never halfway through an entity of their own that goes to the same file.
long NewerSource::Impl::produce(char* buf, std::size_t n) {
    Impl& s = *this;
    std::size_t done = 0;
    bool making = s.outpos == s.given.size();  // nothing of an item is left over
    if (making) {
        s.cx.direct = !s.inrun;
        if (s.cx.direct && !s.cx.queued.empty()) {
            s.cx.deletedfp->put_text(s.cx.queued);
            s.cx.queued.clear();
        }
    }
    while (done < n) {
        if (s.outpos == s.given.size()) {
            if (!making || (done > 0 && !s.cx.queued.empty())) break;
            s.out.clear();
            s.outpos = 0;
            s.converted = {};
            const bool more = s.step();
            s.given = s.converted.data() ? s.converted : std::string_view(s.out);
            if (!more && s.given.empty()) break;
            continue;
        }
        const std::size_t k = std::min(n - done, s.given.size() - s.outpos);
        std::memcpy(buf + done, s.given.data() + s.outpos, k);
        s.outpos += k;
        done += k;
        s.cx.direct = false;  // the filters have not read this yet
        if (s.outpos < s.given.size()) making = false;  // the rest waits for the next call
    }
    return static_cast<long>(done);
}

// The stage's thread: text blocks of the reading side's size, each with the report as it
// stands after it, as long as there is room for them.
void NewerSource::work() {
    Pipe& p = *pipe_;
    try {
        while (makeblock(true)) {
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(p.m);
        p.error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(p.m);
        p.done = true;
    }
    p.cv.notify_all();
}

// One text block of the reading side's size, with the report as it stands after it; false
// once the stage has ended (or the reading side has gone). `wait`: for room first.
bool NewerSource::makeblock(bool wait) {
    Pipe& p = *pipe_;
    Pipe::Block b;
    {
        std::unique_lock<std::mutex> lock(p.m);
        if (wait) p.cv.wait(lock, [&] { return p.text.size() < Pipe::kDepth || p.cancel; });
        if (p.cancel) return false;
        if (!p.free_text.empty()) {
            b = std::move(p.free_text.back());
            p.free_text.pop_back();
        }
    }
    if (b.bytes.size() < p.block) b.bytes.resize(p.block);
    const long k = impl_->produce(b.bytes.data(), p.block);
    {
        std::lock_guard<std::mutex> lock(p.m);
        if (k > 0) {
            b.size = static_cast<std::size_t>(k);
            b.report = p.report;
            b.sections = std::move(impl_->sections);
            impl_->sections.clear();
            p.text.push_back(std::move(b));
            impl_->queued.store(p.text.size(), std::memory_order_relaxed);
        } else {
            p.done = true;
            p.complete = impl_->sawEOF;
            p.last = p.report;
        }
    }
    p.cv.notify_all();
    return k > 0;
}

// Reads input blocks until RawBlocks::kDepth wait, the input ends or the stage is done.
void NewerSource::feed() {
    Pipe& p = *pipe_;
    p.raw.feed(p.m, p.inner, platform::DosReader::kBlock, [&] { return p.done; }, [&] { p.cv.notify_all(); });
}

// The report of the block now handed out becomes the caller's (the section filters count
// only what their target left out), and its sections are announced.
void NewerSource::take() {
    Pipe& p = *pipe_;
    Tally fortarget = std::move(report_.fortarget);
    report_ = p.current.report;
    report_.fortarget = std::move(fortarget);
    for (const std::string& name : p.current.sections)
        if (impl_->sectionhook) impl_->sectionhook(impl_->sectionctx, name);
}

void NewerSource::keepviews() {
    std::lock_guard<std::mutex> lock(pipe_->m);
    pipe_->keep = true;
}

void NewerSource::release() {
    Pipe& p = *pipe_;
    std::lock_guard<std::mutex> lock(p.m);
    if (!p.kept.empty()) {
        if (--p.kept.front().second == 0) {
            p.free_text.push_back(std::move(p.kept.front().first));
            p.kept.pop_front();
        }
    } else if (p.views) {
        --p.views;  // a view of the block still being handed out
    }
}

long NewerSource::read(char* buf, std::size_t n) { return give(buf, nullptr, n); }

long NewerSource::view(const char*& data, std::size_t n) {
    if (pipe_) return give(nullptr, &data, n);
    if (viewbuf_.size() < n) viewbuf_.resize(n);
    data = viewbuf_.data();
    return impl_->produce(viewbuf_.data(), n);
}

long NewerSource::give(char* buf, const char** view, std::size_t n) {
    if (!pipe_) return impl_->produce(buf, n);
    Pipe& p = *pipe_;
    if (!p.worker.joinable() && !p.done && !p.here) {
        try {
            const platform::SignalsHeld quiet;
            p.worker = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had (a small address space): the stage makes its blocks
            // here, as they are asked for, reading the input itself.
            p.here = true;
            p.direct = true;
            impl_->batchthread = false;
        }
    }
    for (;;) {
        if (!p.direct) feed();
        std::unique_lock<std::mutex> lock(p.m);
        if (p.current_at < p.current.size) {
            const std::size_t k = std::min(n, p.current.size - p.current_at);
            const char* from = p.current.bytes.data() + p.current_at;
            ++p.views;
            p.current_at += k;
            if (view) {
                *view = from;  // the block stays until the next call
            } else {
                // The block being handed out is the reading side's alone: the stage's
                // thread need not wait for the copy.
                lock.unlock();
                std::memcpy(buf, from, k);
            }
            return static_cast<long>(k);
        }
        if (!p.text.empty()) {
            if (p.keep && p.views) {
                p.kept.emplace_back(std::move(p.current), p.views);  // the bytes stay where they are
                p.current = {};
            } else if (p.current.size) {
                p.free_text.push_back(std::move(p.current));
            }
            p.views = 0;
            p.current = std::move(p.text.front());
            p.text.pop_front();
            impl_->queued.store(p.text.size(), std::memory_order_relaxed);
            p.current_at = 0;
            lock.unlock();
            p.cv.notify_all();  // room for the stage
            take();
            continue;
        }
        if (p.error) std::rethrow_exception(p.error);
        if (p.done) {
            if (!p.error) {
                Tally fortarget = std::move(report_.fortarget);
                report_ = p.last;
                report_.fortarget = std::move(fortarget);
            }
            return 0;
        }
        if (p.here) {
            lock.unlock();
            try {
                makeblock(false);
            } catch (...) {
                std::lock_guard<std::mutex> relock(p.m);
                p.error = std::current_exception();
                p.done = true;
            }
            continue;
        }
        p.cv.wait(lock, [&] {
            return !p.text.empty() || p.done || (!p.direct && !p.raw.ended() && !p.raw.full());
        });
    }
}

}  // namespace vorandel::dxf

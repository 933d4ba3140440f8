// The section driver of the newer-drawing stage: reads the newer drawing group by group,
// holds one item at a time and gives out its Release 12 text.
#include "dxf/newer.h"
#include "dxf/rawblocks.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "dxf/newer_parts.h"
#include "dxf/stream.h"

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

struct NewerSource::Impl {
    Impl(platform::ByteSource& inner, ReleaseCode target, platform::DosWriter* deleted, Report& report)
        : reader(inner), cx(target, deleted, report) {
        cx.codec.setinput("ANSI_1252");
        cx.codec.setoutput(target >= 5 ? "ANSI_1252" : "DOS437");
    }

    enum class State { top, header, tables, table, entities, skipsection, skipblock, done };

    platform::DosReader reader;
    NewerContext cx;
    std::string out;  // Release 12 text not yet read
    std::size_t outpos = 0;
    State state = State::top;
    bool blocks = false;  // the entities state is in BLOCKS

    // The group read last and not yet taken: a code-0 group that ends the item before it.
    bool pending = false;
    bool ended = false;  // the input has no more groups
    std::int16_t pcode = 0;
    std::string pcodeline, pvalueline;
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
                pending = true;
                pcode = code;
                pcodeline.assign(cl);
                pvalueline.assign(vl);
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
                    pending = true;
                    pcode = 0;
                    pcodeline = "  0\r\n";
                    pvalueline = "ENDSEC\r\n";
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
                if (!nextgroup()) return finish();
                if (is0("ENDSEC")) {
                    w.group(0, "ENDSEC");
                    state = State::top;
                    return true;
                }
                if (item[0].code != 0) {  // stray groups
                    readitem(false);
                    todeleted(item);
                    return true;
                }
                readitem(false);
                if (blocks && is0("BLOCK") && NameMap::extralayout(item.get(2))) {
                    todeleted(item);
                    cx.report.leftout.add("paper-space layout");
                    state = State::skipblock;
                    return true;
                }
                convertentity(item, w, cx.report);
                const std::string_view type = trimmed(item.type());
                if (type == "POLYLINE") inrun = true;
                else if (type != "VERTEX") inrun = false;
                return true;
            }
            case State::skipblock: {
                if (!nextgroup()) return finish();
                if (is0("ENDSEC")) {
                    pending = true;
                    pcode = 0;
                    pcodeline = "  0\r\n";
                    pvalueline = "ENDSEC\r\n";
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

    explicit Pipe(platform::ByteSource& inner, std::size_t block) : inner(inner), block(block ? block : 1) {}
    platform::ByteSource& inner;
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
    bool done = false;    // the stage's side has ended
    bool cancel = false;  // the reading side has gone
    bool complete = false;
    Report last;  // the stage's report when it ended
    std::exception_ptr error;
    std::thread worker;
};

long NewerSource::Pipe::Input::read(char* buf, std::size_t n) {
    Pipe& p = p_;
    std::unique_lock<std::mutex> lock(p.m);
    return p.raw.take(lock, p.cv, p.cancel, buf, n, [&] { p.cv.notify_all(); });  // room for the reading side
}

NewerSource::NewerSource(platform::ByteSource& inner, ReleaseCode target, platform::DosWriter* deleted, Report& report,
                         bool threaded, std::size_t block)
    : report_(report) {
    if (threaded && !deleted) {
        pipe_ = std::make_unique<Pipe>(inner, block);
        impl_ = std::make_unique<Impl>(pipe_->input, target, nullptr, pipe_->report);
        impl_->recordsections = true;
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
    bool making = s.outpos == s.out.size();  // nothing of an item is left over
    if (making) {
        s.cx.direct = !s.inrun;
        if (s.cx.direct && !s.cx.queued.empty()) {
            s.cx.deletedfp->put_text(s.cx.queued);
            s.cx.queued.clear();
        }
    }
    while (done < n) {
        if (s.outpos == s.out.size()) {
            if (!making || (done > 0 && !s.cx.queued.empty())) break;
            s.out.clear();
            s.outpos = 0;
            if (!s.step() && s.out.empty()) break;
            continue;
        }
        const std::size_t k = std::min(n - done, s.out.size() - s.outpos);
        std::memcpy(buf + done, s.out.data() + s.outpos, k);
        s.outpos += k;
        done += k;
        s.cx.direct = false;  // the filters have not read this yet
        if (s.outpos < s.out.size()) making = false;  // the rest waits for the next call
    }
    return static_cast<long>(done);
}

// The stage's thread: text blocks of the reading side's size, each with the report as it
// stands after it, as long as there is room for them.
void NewerSource::work() {
    Pipe& p = *pipe_;
    try {
        for (;;) {
            Pipe::Block b;
            {
                std::unique_lock<std::mutex> lock(p.m);
                p.cv.wait(lock, [&] { return p.text.size() < Pipe::kDepth || p.cancel; });
                if (p.cancel) break;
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
                } else {
                    p.done = true;
                    p.complete = impl_->sawEOF;
                    p.last = p.report;
                }
            }
            p.cv.notify_all();
            if (k <= 0) return;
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

long NewerSource::read(char* buf, std::size_t n) {
    if (!pipe_) return impl_->produce(buf, n);
    Pipe& p = *pipe_;
    if (!p.worker.joinable() && !p.done) {
        // Signals stay with the threads the program set up for them: the stage's thread
        // takes none.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        p.worker = std::thread([this] { work(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    for (;;) {
        feed();
        std::unique_lock<std::mutex> lock(p.m);
        if (p.current_at < p.current.size) {
            const std::size_t k = std::min(n, p.current.size - p.current_at);
            std::memcpy(buf, p.current.bytes.data() + p.current_at, k);
            p.current_at += k;
            return static_cast<long>(k);
        }
        if (!p.text.empty()) {
            if (p.current.size) p.free_text.push_back(std::move(p.current));
            p.current = std::move(p.text.front());
            p.text.pop_front();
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
        p.cv.wait(lock, [&] {
            return !p.text.empty() || p.done || (!p.raw.ended() && !p.raw.full());
        });
    }
}

}  // namespace vorandel::dxf

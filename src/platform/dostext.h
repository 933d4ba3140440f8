// DOS text files: the byte sources and sinks the program reads and writes through,
// and the line reader and writer that apply the DOS text rules.
//
// Reading drops every CR and ends at the first Ctrl-Z (byte 26); a line is handed out
// with its LF, and a last line without one is handed out as it is. Writing turns every
// LF into CR LF. Both work on large blocks; a line costs a load from an index of the
// block's line ends, no copy and no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorandel::platform {

class LongLine;

// Memory aligned to a page (4096 bytes), freed with std::free.
struct PageFree {
    void operator()(char* p) const;
};
using PageMemory = std::unique_ptr<char, PageFree>;
// `n` bytes (rounded up to whole pages), not initialised.
PageMemory pagealloc(std::size_t n);

// The room a reader of blocks keeps before each block for the bytes it carries over
// (the unfinished end of the block before).
constexpr std::size_t kBlockFront = 4096;

// Where bytes come from. read() fills up to n bytes and returns how many; 0 at the end,
// -1 on a read error (which the reader treats as the end).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual long read(char* buf, std::size_t n) = 0;
    // As read(mem.get() + kBlockFront, cap - kBlockFront), for a reader whose block `mem`
    // of `cap` bytes holds `keep` bytes it carries over just before kBlockFront. A source
    // that has read the next bytes ahead into memory of that size may give that memory
    // instead of copying out of it: `mem` is then its block, the `keep` bytes copied in
    // front, and the reader's old block becomes the source's.
    virtual long readblock(PageMemory& mem, std::size_t cap, std::size_t keep) {
        (void)keep;
        return read(mem.get() + kBlockFront, cap - kBlockFront);
    }
    // Whether read() may be called on another thread than the one that made the source
    // (by one thread at a time): true for a file or memory, not for a source that draws or
    // asks for keys as it is read.
    virtual bool anythread() const { return false; }
};

// Where bytes go. write() returns false when the bytes could not all be written.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(const char* data, std::size_t n) = 0;
};

// A sink in memory that lends a writer its room: the writer writes in place and says how
// much it wrote, instead of handing over bytes to be copied once more.
class RoomSink : public ByteSink {
public:
    // Room for at least `want` bytes after those written so far; `got` says how much.
    virtual char* room(std::size_t want, std::size_t& got) = 0;
    // The first `n` bytes of the room last lent are written.
    virtual void used(std::size_t n) = 0;
};

// Text in memory that a writer writes in place (RoomSink). Its room is not cleared first.
class RoomText final : public RoomSink {
public:
    bool write(const char* data, std::size_t n) override;
    char* room(std::size_t want, std::size_t& got) override;
    void used(std::size_t n) override { size_ += n; }
    void reserve(std::size_t n) {
        if (n > cap_) grow(n);
    }
    void clear() { size_ = 0; }
    std::string_view view() const { return std::string_view(data_ ? data_.get() : "", size_); }

private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, cap_ = 0;
};

// A source over bytes held in memory (tests, fuzzing). `anythread` false: it says it must
// be read on its own thread, as a source that draws or asks for keys would.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, bool anythread = true) : bytes_(bytes), anythread_(anythread) {}
    long read(char* buf, std::size_t n) override;
    bool anythread() const override { return anythread_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool anythread_;
};

// A sink that appends to a string (tests, fuzzing).
class StringSink final : public ByteSink {
public:
    bool write(const char* data, std::size_t n) override {
        bytes.append(data, n);
        return true;
    }
    std::string bytes;
};

// Source and sink over an open file descriptor; the descriptor is closed with the object.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    ~FdSource() override;
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;
    long read(char* buf, std::size_t n) override;
    bool anythread() const override { return true; }
    int fd() const { return fd_; }

private:
    int fd_;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    ~FdSink() override;
    FdSink(const FdSink&) = delete;
    FdSink& operator=(const FdSink&) = delete;
    bool write(const char* data, std::size_t n) override;
    // Closes the descriptor; false when the close reports an error (a late write failure).
    bool close();

private:
    int fd_;
};

// Whether `word` occurs anywhere in `text`, as memmem would say: for a rare word in a long
// text, one vectorised pass (AVX2 where the processor has it) over the places where its
// first and last bytes both stand.
bool contains(std::string_view text, std::string_view word);

// Reads DOS text lines from a source.
//
// A line is handed out as it lies in the reader's buffer. Every CR is dropped, but a CR
// right before an LF is kept in the view, so that a CR LF file needs no copying: a line
// reads "text\n" or "text\r\n" (or, last in the input, "text"), and both stand for the
// line "text\n". Every other CR has been removed from the buffer. Lines are found by
// one vectorised pass per block (AVX2 where the processor has it, else SSE2), which
// also checks the CRs and writes the end of every line into an index.
class DosReader {
public:
    static constexpr std::size_t kBlock = 256 * 1024;
    // Bytes readable before the first byte of every line handed out (the previous line's
    // or the buffer's own), so that a parser of a short line may load a whole word that
    // ends at the line's last byte. The byte right before a line is always an LF.
    static constexpr std::size_t kSlack = 8;

    // The line scan: SSE2, which every x86-64 has, or AVX2 where the processor has it.
    // `best` takes AVX2 when it is there; both give the same lines.
    enum class Scan { best, portable, avx2 };
    static bool avx2_available();

    // A line longer than this (a few blocks) is not held in the reader's memory: see
    // readline. A smaller bound is taken as kShortestLongLine, longer than every name
    // the section filters look for at the start of a value.
    static constexpr std::size_t kLongLine = 1 << 20;
    static constexpr std::size_t kShortestLongLine = 32;

    explicit DosReader(ByteSource& src, std::size_t block = kBlock, Scan scan = Scan::best,
                       std::size_t longline = kLongLine);
    // Starts over on what the source gives from now on, as a new reader would, keeping
    // the memory.
    void restart();
    Scan scan_used() const { return scanused_; }
    std::size_t block() const { return block_; }
    std::size_t longline() const { return longline_; }

    // The next line, its line end included (a last line may have none). False at the end
    // of the input: the source is exhausted, failed, or a Ctrl-Z was met.
    //
    // The view stays valid until the reader refills its buffer. Before every refill the
    // reader calls the refill hook, which must copy whatever views it still needs.
    //
    // A line that is still unfinished when more than `longline` bytes of it are held is
    // handed out as its first `longline` bytes only, a view without a line end, with the
    // whole line in a LongLine (platform/spill.h) that LongLine::of finds from the view:
    // the rest of the line goes to a temporary file as it is read, so that a line of any
    // length costs the reader a few blocks of memory. Whoever keeps such a view past the
    // refill keeps the LongLine (find() gives a share of it).
    bool readline(std::string_view& line) {
        if (cur_ != lim_) {
            const char* stop = base_ + *cur_++;
            line = std::string_view(at_, static_cast<std::size_t>(stop - at_));
            at_ = stop;
            return true;
        }
        return readline_slow(line);
    }

    // The next two lines, when the index of the block holds both (each then ends in its
    // LF); otherwise false, and nothing is taken. The fast path of the group reader.
    [[gnu::always_inline]] bool readtwo(std::string_view& first, std::string_view& second) {
        const std::uint32_t* e = cur_;  // everything loaded before anything is stored
        if (lim_ - e < 2) return false;
        const char* b = base_;
        const char* begin = at_;
        const char* mid = b + e[0];
        const char* stop = b + e[1];
        cur_ = e + 2;
        at_ = stop;
        first = std::string_view(begin, static_cast<std::size_t>(mid - begin));
        second = std::string_view(mid, static_cast<std::size_t>(stop - mid));
        return true;
    }

    // The pairs of lines the index of the block holds, one after another, to f(first,
    // second) (each ends in its LF) until f returns false: then true, and the pair f
    // refused is taken. False once fewer than two lines are left in the index, where
    // readtwo() would fail too. f must not call the reader. For a loop over many groups
    // that keeps the reader's place in registers rather than in memory.
    template <class F>
    [[gnu::always_inline]] bool eachtwo(F&& f) {
        const std::uint32_t* e = cur_;
        const std::uint32_t* const lim = lim_;
        const char* const b = base_;
        const char* at = at_;
        while (lim - e >= 2) {
            const char* mid = b + e[0];
            const char* stop = b + e[1];
            e += 2;
            const bool more = f(std::string_view(at, static_cast<std::size_t>(mid - at)),
                                std::string_view(mid, static_cast<std::size_t>(stop - mid)));
            at = stop;
            if (!more) {
                cur_ = e;
                at_ = at;
                return true;
            }
        }
        cur_ = e;
        at_ = at;
        return false;
    }

    // The lines the index of the block still holds, for a caller that finds its own way
    // through them: how many; where the k-th of them begins (k from 0 up to indexed(),
    // which gives the end of the last); and taking the first k at once, as k calls of
    // readline() would. Each of them ends in its LF.
    std::size_t indexed() const { return static_cast<std::size_t>(lim_ - cur_); }
    const char* line_begin(std::size_t k) const { return k == 0 ? at_ : base_ + cur_[k - 1]; }
    void take_lines(std::size_t k) {
        at_ = line_begin(k);
        cur_ += k;
    }

    // For a reader that hands what is left of its input on to another (the parallel run
    // of the entity filters). The bytes held and not yet handed out, in the reader's form
    // (CRs dropped, but a last CR whose successor is not known yet); the source the rest
    // comes from; whether that source has nothing more to give (it ended, failed, or a
    // Ctrl-Z was met: nothing more may be read from it then).
    std::string_view unread() const {
        return std::string_view(at_, static_cast<std::size_t>(buf_ + end_ - at_));
    }
    ByteSource& source() const { return src_; }
    bool exhausted() const { return done_; }
    // Bytes handed out so far, counted as they lie in the reader's buffer (after CRs
    // were dropped), and how many CRs the reader dropped; for a reader that met no long
    // line.
    std::uint64_t consumed() const { return taken_ - static_cast<std::uint64_t>(buf_ + end_ - at_); }
    std::uint64_t crs_dropped() const { return dropped_; }

    using RefillHook = void (*)(void* context);
    void set_refill_hook(RefillHook hook, void* context) {
        hook_ = hook;
        hookctx_ = context;
    }

    // Where a scan of [from, to) stopped: `at` == to when the range is done, else the
    // position of a CR that no LF follows; `out` is past the last index entry written.
    struct ScanStop {
        std::uint32_t* out;
        std::size_t at;
    };
    // Indexes the LFs of b[from, to) as their offsets from `base`, into `out`, which has
    // room for one entry per byte and 12 more. b[to] is read when to < end (whether a CR
    // at to - 1 is followed by an LF).
    using ScanFn = ScanStop (*)(const char* b, std::size_t base, std::size_t from, std::size_t to,
                                std::size_t end, std::uint32_t* out);

private:
    bool readline_slow(std::string_view& line);
    bool fill();
    bool spill(const char* data, std::size_t held);
    std::size_t scan(std::size_t from, std::size_t to);
    std::size_t dropcrs(std::size_t from, std::size_t to);
    void allocate(std::size_t cap, const char* keep, std::size_t n);

    // The hot members first: readline touches only these.
    const std::uint32_t* cur_ = nullptr;  // the next index entry to hand out
    const std::uint32_t* lim_ = nullptr;  // past the last entry of the block
    const char* base_ = nullptr;          // an entry e: the line ends before base_ + e
    const char* at_ = nullptr;            // first byte not yet handed out

    ByteSource& src_;
    std::size_t block_;
    ScanFn scanfn_;
    Scan scanused_;
    // The memory: kFront bytes for the start of a line the last block left unfinished,
    // then room for the block. Every read lands on a page boundary, where the kernel's
    // copy runs at full speed (a destination a few bytes past one, in step with the
    // file's pages, makes it several times slower). A line longer than the front stays
    // at the start of the memory instead, and the blocks are read after it, so that it
    // is not moved again with every block.
    static constexpr std::size_t kFront = 4096;
    PageMemory mem_;
    std::size_t cap_ = 0;
    char* buf_ = nullptr;  // the bytes held, which the offsets below count from
    std::size_t scanto_ = 0;  // bytes before this are checked and their LFs indexed
    std::size_t end_ = 0;     // end of the bytes held
    // The LFs of the last block scanned (a block is far shorter than 4 GiB).
    std::unique_ptr<std::uint32_t[]> ends_;
    bool done_ = false;  // the source has nothing more to give (end, error or Ctrl-Z)
    std::uint64_t taken_ = 0;    // bytes put into the buffer, less the CRs dropped
    std::uint64_t dropped_ = 0;  // CRs dropped
    RefillHook hook_ = nullptr;
    void* hookctx_ = nullptr;
    // The long line last read, and while it is not handed out yet (the lines after it are
    // indexed, up to longlim_, and lim_ stands at cur_ so that they wait for it), set.
    std::size_t longline_;
    std::shared_ptr<LongLine> long_;
    const std::uint32_t* longlim_ = nullptr;
    bool longpending_ = false;
};

// A line as the reader hands it out (an LF, if any, only as its last byte) that ends in
// an LF without the CR of a DOS line end.
[[gnu::always_inline]] inline bool lf_without_cr(const char* p, std::size_t n) {
    return n > 0 && p[n - 1] == '\n' && (n < 2 || p[n - 2] != '\r');
}
// Text whose every LF follows a CR: DOS line ends throughout.
inline bool dos_line_ends(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return true;
}

// Writes DOS text to a sink through a large buffer. Failures are sticky: once a write to
// the sink failed, failed() stays true and later output is dropped.
//
// Lines that are already in DOS form (ending in CR LF, or in no line end) and that lie
// one after the other in memory, as kept groups of a CR LF input do in the reader's
// buffer, are gathered into a run and copied in one piece. A run points into memory the
// writer does not own: settle() copies it out, and must be called before that memory
// changes (the translation state does so before the reader refills).
class DosWriter {
public:
    static constexpr std::size_t kBlock = 1 << 20;
    explicit DosWriter(ByteSink& sink, std::size_t block = kBlock);
    // Writes in place into the sink's room, as much as the sink has at a time. After
    // flush() it takes new room, so the sink may then hand out room elsewhere.
    explicit DosWriter(RoomSink& sink);
    ~DosWriter();  // flushes
    DosWriter(const DosWriter&) = delete;
    DosWriter& operator=(const DosWriter&) = delete;

    // A line as the reader hands it out: an LF, if any, only as its last byte, with at
    // most a CR before it. The head of a long line (DosReader::readline) stands for the
    // whole line, which is written.
    [[gnu::always_inline]] void put_line(std::string_view line) {
        const char* p = line.data();
        std::size_t n = line.size();
        if (n == 0 || p[n - 1] != '\n') {
            put_unended(p, n);
            return;
        }
        if (n < 2 || p[n - 2] != '\r') {
            settle();
            put_lf_line(p, n);
            return;
        }
        put_run(p, n);
    }
    // Text already in DOS form (every LF after a CR) that stays unchanged in memory until
    // the next settle(): it joins the pending run when it continues it in memory.
    [[gnu::always_inline]] void put_run(const char* p, std::size_t n) {
        if (p == run_end_ && p) {
            run_end_ += n;
            return;
        }
        settle();
        run_begin_ = p;
        run_end_ = p + n;
    }
    // Any text; every LF in it that has no CR before it becomes CR LF.
    void put_text(std::string_view text);
    // Text already in DOS form, written as it is.
    void put_dos(std::string_view text) {
        settle();
        append(text.data(), text.size());
    }

    // Text already in DOS form, usually large: what is buffered goes out first, then the
    // text straight from where it lies, without a copy.
    void put_dos_through(std::string_view text);

    // Copies the pending run into the buffer.
    void settle() {
        if (run_end_) settle_run();
    }
    // Writes out what is buffered; false once any write has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    void put_unended(const char* p, std::size_t n);
    void put_lf_line(const char* p, std::size_t n) {
        if (n + 1 > cap_ - len_) {
            put_text(std::string_view(p, n));
            return;
        }
        char* d = b_ + len_;
        std::memcpy(d, p, n - 1);
        d[n - 1] = '\r';
        d[n] = '\n';
        len_ += n + 1;
    }
    void settle_run();
    void append(const char* p, std::size_t n) {
        if (n <= cap_ - len_) {
            std::memcpy(b_ + len_, p, n);
            len_ += n;
            return;
        }
        append_long(p, n);
    }
    void append_long(const char* p, std::size_t n);
    void drain();

    ByteSink& sink_;
    RoomSink* room_ = nullptr;  // the sink whose room b_ is, if any
    PageMemory buf_;  // page-aligned, and written in whole buffers: the kernel copies fastest
    char* b_;         // buf_, or the room lent (a byte of none after a flush)
    std::size_t cap_;
    std::size_t len_ = 0;
    const char* run_begin_ = nullptr;
    const char* run_end_ = nullptr;
    bool failed_ = false;
};

}  // namespace vorandel::platform

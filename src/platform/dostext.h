// DOS text files: the byte sources and sinks the program reads and writes through,
// and the line reader and writer that apply the DOS text rules.
//
// Reading drops every CR and ends at the first Ctrl-Z (byte 26); a line is handed out
// with its LF, and a last line without one is handed out as it is. Writing turns every
// LF into CR LF. Both work on large blocks; a line costs one memchr and no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorandel::platform {

// Where bytes come from. read() fills up to n bytes and returns how many; 0 at the end,
// -1 on a read error (which the reader treats as the end).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual long read(char* buf, std::size_t n) = 0;
};

// Where bytes go. write() returns false when the bytes could not all be written.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(const char* data, std::size_t n) = 0;
};

// A source over bytes held in memory (tests, fuzzing).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    long read(char* buf, std::size_t n) override;

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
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

// Reads DOS text lines from a source.
//
// A line is handed out as it lies in the reader's buffer. Every CR is dropped, but a CR
// right before an LF is kept in the view, so that a CR LF file needs no copying: a line
// reads "text\n" or "text\r\n" (or, last in the input, "text"), and both stand for the
// line "text\n". Every other CR has been removed from the buffer. Lines are found by
// one vectorised pass per block, which also checks the CRs.
class DosReader {
public:
    static constexpr std::size_t kBlock = 256 * 1024;
    explicit DosReader(ByteSource& src, std::size_t block = kBlock);

    // The next line, its line end included (a last line may have none). False at the end
    // of the input: the source is exhausted, failed, or a Ctrl-Z was met.
    //
    // The view stays valid until the reader refills its buffer. Before every refill the
    // reader calls the refill hook, which must copy whatever views it still needs.
    bool readline(std::string_view& line) {
        if (next_ < count_) {
            std::size_t stop = base_ + ends_[next_++] + 1;
            line = std::string_view(buf_.get() + begin_, stop - begin_);
            begin_ = stop;
            return true;
        }
        return readline_slow(line);
    }

    using RefillHook = void (*)(void* context);
    void set_refill_hook(RefillHook hook, void* context) {
        hook_ = hook;
        hookctx_ = context;
    }

private:
    bool readline_slow(std::string_view& line);
    bool fill();
    std::size_t scan(std::size_t from, std::size_t to);
    std::size_t dropcrs(std::size_t from, std::size_t to);

    ByteSource& src_;
    std::size_t block_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;
    std::size_t begin_ = 0;   // first byte not yet handed out
    std::size_t scanto_ = 0;  // bytes before this are checked and their LFs indexed
    std::size_t end_ = 0;     // end of the bytes held
    // The LFs of the last block scanned, as offsets from base_ (a block is far shorter
    // than 4 GiB), and the next of them to hand out.
    std::unique_ptr<std::uint32_t[]> ends_;
    std::size_t base_ = 0;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    bool done_ = false;  // the source has nothing more to give (end, error or Ctrl-Z)
    RefillHook hook_ = nullptr;
    void* hookctx_ = nullptr;
};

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
    ~DosWriter();  // flushes
    DosWriter(const DosWriter&) = delete;
    DosWriter& operator=(const DosWriter&) = delete;

    // A line as the reader hands it out: an LF, if any, only as its last byte, with at
    // most a CR before it.
    void put_line(std::string_view line) {
        const char* p = line.data();
        std::size_t n = line.size();
        if (n > 0 && p[n - 1] == '\n' && (n < 2 || p[n - 2] != '\r')) {
            settle();
            put_lf_line(p, n);
            return;
        }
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

    // Copies the pending run into the buffer.
    void settle() {
        if (run_end_) settle_run();
    }
    // Writes out what is buffered; false once any write has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    void put_lf_line(const char* p, std::size_t n) {
        if (n + 1 > cap_ - len_) {
            put_text(std::string_view(p, n));
            return;
        }
        char* d = buf_.get() + len_;
        std::memcpy(d, p, n - 1);
        d[n - 1] = '\r';
        d[n] = '\n';
        len_ += n + 1;
    }
    void settle_run();
    void append(const char* p, std::size_t n);
    void drain();

    ByteSink& sink_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    const char* run_begin_ = nullptr;
    const char* run_end_ = nullptr;
    bool failed_ = false;
};

}  // namespace vorandel::platform

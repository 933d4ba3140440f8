// DOS text files: the byte sources and sinks the program reads and writes through,
// and the line reader and writer that apply the DOS text rules.
//
// Reading drops every CR and ends at the first Ctrl-Z (byte 26); a line is handed out
// with its LF, and a last line without one is handed out as it is. Writing turns every
// LF into CR LF. Both work on large blocks; a line costs one memchr and no allocation.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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
class DosReader {
public:
    static constexpr std::size_t kBlock = 1 << 20;
    explicit DosReader(ByteSource& src, std::size_t block = kBlock);

    // The next line, LF included (a last line may have none). False at the end of the
    // input: the source is exhausted, failed, or a Ctrl-Z was met.
    //
    // The view stays valid until the reader refills its buffer. Before every refill the
    // reader calls the refill hook, which must copy whatever views it still needs.
    bool readline(std::string_view& line);

    using RefillHook = void (*)(void* context);
    void set_refill_hook(RefillHook hook, void* context) {
        hook_ = hook;
        hookctx_ = context;
    }

private:
    bool fill();

    ByteSource& src_;
    std::size_t block_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;
    std::size_t begin_ = 0;    // first unread byte
    std::size_t scanned_ = 0;  // bytes from begin_ already searched for LF
    std::size_t end_ = 0;      // end of the bytes held
    bool done_ = false;        // the source has nothing more to give (end, error or Ctrl-Z)
    RefillHook hook_ = nullptr;
    void* hookctx_ = nullptr;
};

// Writes DOS text to a sink through a large buffer. Failures are sticky: once a write to
// the sink failed, failed() stays true and later output is dropped.
class DosWriter {
public:
    static constexpr std::size_t kBlock = 1 << 20;
    explicit DosWriter(ByteSink& sink, std::size_t block = kBlock);
    ~DosWriter();  // flushes
    DosWriter(const DosWriter&) = delete;
    DosWriter& operator=(const DosWriter&) = delete;

    // A line as the reader hands it out: LF, if any, only as its last byte.
    void put_line(std::string_view line) {
        if (line.size() + 1 > cap_ - len_) {
            put_text(line);
            return;
        }
        char* p = buf_.get() + len_;
        if (!line.empty() && line.back() == '\n') {
            std::memcpy(p, line.data(), line.size() - 1);
            p[line.size() - 1] = '\r';
            p[line.size()] = '\n';
            len_ += line.size() + 1;
        } else {
            std::memcpy(p, line.data(), line.size());
            len_ += line.size();
        }
    }
    // Any text; every LF in it becomes CR LF.
    void put_text(std::string_view text);

    // Writes out what is buffered; false once any write has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    void drain();

    ByteSink& sink_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool failed_ = false;
};

}  // namespace vorandel::platform

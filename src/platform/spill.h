// Text that is appended piece by piece and written out whole, in order, held in memory
// up to a bound and beyond it in a temporary file: a held-back entity of any size costs
// the program a few megabytes. And a line too long for the reader's memory: its first
// part in memory, the rest in such a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/dostext.h"

namespace vorandel::platform {

class SpillText {
public:
    // Bytes held in memory before they go to the file.
    static constexpr std::size_t kMemory = 4 << 20;
    explicit SpillText(std::size_t memory = kMemory) : limit_(memory) {}
    ~SpillText();
    SpillText(const SpillText&) = delete;
    SpillText& operator=(const SpillText&) = delete;

    void append(const char* p, std::size_t n) {
        if (mem_.size() + n <= limit_ || nofile_) {
            mem_.append(p, n);
            return;
        }
        append_long(p, n);
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    // Empties it; the file, once made, is kept for the next text.
    void clear() {
        mem_.clear();
        filed_ = 0;
    }
    bool empty() const { return filed_ == 0 && mem_.empty(); }
    std::uint64_t size() const { return filed_ + mem_.size(); }
    std::size_t capacity() const { return mem_.capacity(); }  // of the memory part
    bool spilled() const { return filed_ > 0; }

    // Writes the text to the writer as it is (it is DOS text already). Throws
    // std::runtime_error when the file cannot be read back.
    void putto(DosWriter& w) const;

    // Hands the text to `fn(std::string_view)` in order, in pieces of up to a megabyte,
    // while `fn` returns true. Throws std::runtime_error as putto does.
    template <typename F>
    void each(F&& fn) const {
        using Fn = std::remove_reference_t<F>;
        visit([](void* c, std::string_view piece) { return (*static_cast<Fn*>(c))(piece); }, &fn);
    }

private:
    void visit(bool (*fn)(void*, std::string_view), void* context) const;
    void append_long(const char* p, std::size_t n);
    bool tofile(const char* p, std::size_t n);

    std::string mem_;        // the text after the part in the file
    std::size_t limit_;
    int fd_ = -1;            // the file: unnamed, or unlinked at once
    bool nofile_ = false;    // no file could be made or written: everything stays in memory
    std::uint64_t filed_ = 0;  // bytes of the text in the file, from its start
};

// A line longer than the line reader's bound (DosReader): the reader hands out its first
// part, the head, which is what the section filters look at (names that begin a value,
// a number at its start), and keeps the rest, the tail, in a temporary file as it reads
// it. Whatever writes or holds a line asks find() whether the view is such a head, and
// then writes the whole line: the head, then the tail.
//
// The line is held in its written form: its line end, when it has one, is CR LF (the
// reader's CR rules already applied). A head has no line end and no CR, and kSlack
// readable bytes before it, the last of them an LF, as every line the reader hands out.
class LongLine : public std::enable_shared_from_this<LongLine> {
public:
    // A line whose first bytes are `head`; the tail is appended as it is read.
    explicit LongLine(std::string_view head);
    ~LongLine();
    LongLine(const LongLine&) = delete;
    LongLine& operator=(const LongLine&) = delete;

    std::string_view head() const { return std::string_view(head_.get() + kFront, headsize_); }
    void appendtail(const char* p, std::size_t n) { tail_.append(p, n); }
    std::uint64_t size() const { return headsize_ + tail_.size(); }
    bool spilled() const { return tail_.spilled(); }

    // The whole line, in pieces, as SpillText::each.
    template <typename F>
    void each(F&& fn) const {
        if (!fn(head())) return;
        tail_.each(fn);
    }
    // The whole line to a writer or to held text. Throw as SpillText::putto.
    void putto(DosWriter& w) const;
    void appendto(SpillText& text) const;

    // The line whose head `view` is (the same bytes in memory, the same length), if it
    // is still held by anyone; else null. Safe from any thread.
    static std::shared_ptr<const LongLine> find(std::string_view view);
    // The same, for a line as the reader hands it out: only a line without an LF at its
    // end can be a head, so that every other line costs one compare.
    static std::shared_ptr<const LongLine> of(std::string_view line) {
        if (!line.empty() && line.back() == '\n') return nullptr;
        return find(line);
    }

    static constexpr std::size_t kFront = 16;  // bytes before the head, at least DosReader::kSlack

private:
    PageMemory head_;
    std::size_t headsize_;
    SpillText tail_{0};  // straight to the file: the tail comes in whole blocks
    LongLine* next_ = nullptr;  // the heads held anywhere, for find()
    LongLine* prev_ = nullptr;
};

// An unnamed file for spilled text in $TMPDIR, else /tmp, open for reading and writing;
// it has no name in any folder, so that it goes with the program however that ends. -1
// with errno when none can be made.
int unnamed_file();

}  // namespace vorandel::platform

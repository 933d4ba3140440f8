// Text that is appended piece by piece and written out whole, in order, held in memory
// up to a bound and beyond it in a temporary file: a held-back entity of any size costs
// the program a few megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

private:
    void append_long(const char* p, std::size_t n);
    bool tofile(const char* p, std::size_t n);

    std::string mem_;        // the text after the part in the file
    std::size_t limit_;
    int fd_ = -1;            // the file: unnamed, or unlinked at once
    bool nofile_ = false;    // no file could be made or written: everything stays in memory
    std::uint64_t filed_ = 0;  // bytes of the text in the file, from its start
};

// An unnamed file for spilled text in $TMPDIR, else /tmp, open for reading and writing;
// it has no name in any folder, so that it goes with the program however that ends. -1
// with errno when none can be made.
int unnamed_file();

}  // namespace vorandel::platform

// Binary DXF input: a byte source that reads a binary DXF file and hands out the ASCII DXF
// text of the same drawing, so that everything behind it reads one form only.
//
// A binary DXF file is the 22-byte sentinel "AutoCAD Binary DXF" CR LF Ctrl-Z NUL and then
// the groups, each a group code and a value in binary form:
// - the code is one byte in files of Release 12 and older, where 255 announces a 16-bit
//   code (extended data) in the next two bytes; it is two bytes, little-endian, in files of
//   Release 13 and newer. Which of the two a file uses is read from its first group (the
//   0 group of SECTION: 00 'S' or 00 00 'S'), not from the version it declares.
// - the value's form follows from the code: a string ending in NUL, an IEEE double, a
//   16-, 32- or 64-bit integer (all little-endian), one byte (codes 290 to 299), or a
//   binary chunk (310 to 319, 1004): a length byte and that many bytes.
//
// The text is what the ASCII form of the drawing holds: code lines right-aligned in three
// columns ("  0", " 10", "1001"); strings as they are; doubles as the shortest decimal that
// reads back to the same double, always with a decimal point and never with an exponent
// ("0.0", "12.5", "0.00001"), since old readers take no exponents; 16-bit integers and the
// one-byte values right-aligned in 6 columns, 32-bit ones in 9 and 64-bit ones in 18; chunks
// as upper-case hexadecimal. Every line ends in CR LF. A control character in a string (a
// line end or a Ctrl-Z would cut the line or the file) is written in the caret form of
// ASCII DXF, "^J" for LF.
//
// The text ends with the EOF group; bytes after it are not decoded. The source streams: it
// holds one block of the input and the group being decoded, never the file. Damaged input (cut in the middle of a group, a string without its NUL at the
// end, a chunk running past the end, an unknown group code, a switch of the code width)
// ends the text after the last whole group, as a file cut there would; damage() then says
// what was wrong and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dostext.h"

namespace vorandel::dxf {

inline constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

// The first bytes of a file (at least 22 of them for a yes) begin with the sentinel.
inline bool is_binary_dxf(std::string_view first_bytes) {
    return first_bytes.substr(0, kBinarySentinel.size()) == kBinarySentinel;
}

// What stopped the decoding before the end of the input.
enum class BinaryDamage {
    none,
    no_sentinel,           // the input does not begin with the sentinel
    cut_group,             // the input ends inside a group code or a fixed-size value
    unterminated_string,   // the input ends inside a string (no NUL)
    chunk_past_end,        // a binary chunk's length runs past the end of the input
    unknown_code,          // a group code no value form is known for
    width_switch,          // 1-byte codes, then a group in the 2-byte form
    read_error,            // the source reported an error
};

// A short English description of a damage ("cut in the middle of a group", ...).
std::string_view describe(BinaryDamage d);

class BinaryDxfSource final : public platform::ByteSource {
public:
    static constexpr std::size_t kBlock = 128 * 1024;

    // Reads from `raw`. `head` holds the bytes already taken from `raw` (the ones a caller
    // looked at to recognise the file); they come first. The sentinel is checked and
    // skipped here. `block` is the read size (small ones exercise the refill path).
    // `threaded`: the decoding runs in threads of its own, a few blocks ahead of the
    // reading: one cuts the input into runs where a group seems to begin, a few others
    // turn the runs into text side by side and check that each run's groups end where the
    // next run begins, and read() hands the texts out in their order (decoding on itself
    // from a group that a run's end cut short). `raw` is still read only by the caller of read(), and
    // what it throws comes out of read(). Otherwise read() decodes as it is asked.
    explicit BinaryDxfSource(platform::ByteSource& raw, std::string_view head = {},
                             std::size_t block = kBlock, bool threaded = true);
    ~BinaryDxfSource() override;  // stops the decoding thread
    BinaryDxfSource(const BinaryDxfSource&) = delete;
    BinaryDxfSource& operator=(const BinaryDxfSource&) = delete;

    // Fills buf with up to n bytes of the text; 0 at the end (a damaged input included).
    long read(char* buf, std::size_t n) override;
    bool anythread() const override { return raw_.anythread(); }

    // As far as the text handed out and decoded ahead of it goes:
    bool damaged() const { return status().damage != BinaryDamage::none; }
    BinaryDamage damage() const { return status().damage; }
    // The offset in the file of the group the damage was found in (sentinel included).
    std::uint64_t damage_offset() const { return status().at; }
    std::uint64_t groups() const { return status().groups; }  // whole groups decoded
    // 1 or 2 once the first group has been read, 0 before.
    int code_width() const { return status().width; }

private:
    struct Status {
        BinaryDamage damage = BinaryDamage::none;
        std::uint64_t at = 0;
        std::uint64_t groups = 0;
        int width = 0;
    };
    struct Pipe;
    Status status() const;

    // The decoder; in a threaded source it runs on the decoding thread alone.
    enum class Step { more, full, stop };
    long produce(char* buf, std::size_t n);  // read() of an unthreaded source
    bool begin();  // checks and skips the sentinel; false (damaged) without it
    void ended();  // the input has ended after the groups decoded
    Step decode(char*& out, char* out_end, bool spill);
    // Whole groups cut from the input: `size` bytes at `begin` in `mem` (of `cap` bytes).
    struct CutRun {
        platform::PageMemory mem;
        std::size_t cap = 0;
        std::size_t begin = 0, size = 0;
        std::uint64_t start = 0;  // the file offset of its first byte
        const char* data() const { return mem.get() + begin; }
    };
    // Fills `run` with the next bytes up to a guessed group start, about a block of them;
    // false when there are no more. Where they are most of a block just read, the block
    // itself becomes the run, and the cutting side goes on in the run's old memory.
    bool cut(CutRun& run);
    void append(CutRun& run, const unsigned char* p, std::size_t n);
    struct Run;
    void take(Run& r, int width);  // the reading side: the text of the next run
    std::size_t produceall(std::vector<char>& text, std::size_t bytes);  // all it can, into text
    // Decodes on from the group whose first n bytes are p[0, n), at file offset `at`; the
    // rest of it and what follows come from raw_.
    void resume(const char* p, std::size_t n, std::uint64_t at, int width);
    // Sets an unthreaded source to decode the whole groups in [p, p + n), 1- or 2-byte codes.
    void segment(const char* p, std::size_t n, int width);
    // Sets the decoding to begin at a group start p, with n bytes held whose end lies at
    // file offset `endoff`; `eof`: no more bytes come.
    void restart(const unsigned char* p, std::size_t n, std::uint64_t endoff, bool eof, int width);
    bool fill();  // keeps the unfinished group and reads more; false at the end
    // Into mem_ from `at` on, after the `keep` bytes carried there: from raw_, or from the
    // blocks fed.
    long rawread(std::size_t at, std::size_t keep);
    void fail(BinaryDamage d, const unsigned char* at);
    // The two sides of a threaded source.
    void work();    // the thread that cuts the input into runs
    void format();  // a thread that turns runs into text
    void feed();    // reads raw blocks for the cutting thread

    platform::ByteSource& raw_;
    std::string head_;  // bytes taken from raw_ before this source, not yet decoded
    std::size_t block_;
    platform::PageMemory mem_;
    std::size_t cap_ = 0;          // bytes in mem_
    const unsigned char* pos_ = nullptr;  // next byte to decode
    const unsigned char* end_ = nullptr;  // end of the bytes held
    std::uint64_t endoff_ = 0;     // file offset of end_
    bool eof_ = false;             // raw_ has nothing more
    bool readerror_ = false;
    bool started_ = false;
    bool finished_ = false;        // no more text will come
    bool eofgroup_ = false;        // the EOF group ended it
    BinaryDamage short_ = BinaryDamage::none;  // what the group at pos_ lacks, if the input ends
    std::size_t scanned_ = 0;  // bytes of the string at pos_ known to hold no NUL
    std::string pending_;          // text of a group too long for the caller's buffer
    std::size_t pending_at_ = 0;
    Status status_;
    std::unique_ptr<Pipe> pipe_;
};

}  // namespace vorandel::dxf

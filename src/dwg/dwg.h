// Drawing files (.DWG) of Release 2.1 to 12, presented as the ASCII DXF text of the same
// drawing: HEADER with the header variables of the file's release, TABLES, BLOCKS,
// ENTITIES, EOF, with CR LF line ends.
//
// The reader works on the whole file in memory (the caller maps it). Every offset and
// length read from the file is checked against the file before it is used; nothing is
// allocated beyond the size of one entity's text. A record whose CRC fails is counted and,
// when its length is sound, still read; a damaged file gives what could be read and then
// ends early, without the EOF group, so that the engine reports the end of its input.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dostext.h"

namespace vorandel::dwg {

// The version string when the first bytes are those of a drawing file ("AC1009",
// "AC1015", "AC2.10", ...), else empty. Needs the first 6 bytes.
std::string_view drawing_version(std::string_view head);

// Whether this reader reads drawing files of that version: AC1009 (Release 11 and 12),
// AC1006 (Release 10), AC1004 (Release 9), AC1003 (Release 2.6) and AC2.10 (2.1).
bool readable_version(std::string_view version);

// The refusal for a drawing file of another release, e.g. for "PLAN.DWG" and "AC1015":
// "\nERROR : PLAN.DWG is a drawing file of a release this program cannot read (AC1015)\n".
std::string refusal_message(std::string_view name, std::string_view version);

// What the reader met on the way, for the report.
struct Findings {
    long entities = 0;        // entities written (block definitions included)
    long deleted = 0;         // deleted records skipped
    long crc_checked = 0;     // records whose CRC was checked
    long crc_failed = 0;      // ... and did not match
    long unknown = 0;         // records of an unknown kind skipped
    long unreadable = 0;      // records of sound length whose fields run past it, left out
    bool damaged = false;     // the text ends early: the rest could not be read
    std::string problem;      // the first damage met, in words
};

class Drawing;

// The DXF text of a drawing file, generated as it is read (one entity at a time).
// `file` must stay valid and unchanged while the source is used.
class DrawingSource final : public platform::ByteSource {
public:
    explicit DrawingSource(std::span<const unsigned char> file);
    ~DrawingSource() override;
    DrawingSource(const DrawingSource&) = delete;
    DrawingSource& operator=(const DrawingSource&) = delete;

    long read(char* buf, std::size_t n) override;

    // False when the file is no drawing file of a release this reader reads; read() then
    // gives nothing.
    bool readable() const;
    std::string_view version() const;
    const Findings& findings() const;

private:
    std::unique_ptr<Drawing> d_;
    std::string piece_;  // the text being handed out, and how much of it is
    std::size_t at_ = 0;
};

// The whole text at once (tests, tools).
std::string drawing_to_dxf(std::span<const unsigned char> file, Findings* findings = nullptr);

}  // namespace vorandel::dwg

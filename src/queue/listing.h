// The listing PLOT.TMP: the DXF files (and the drawing files, .DWG, that have no DXF file
// beside them) of the current directory in the layout of the DOS directory command,
// written by the program itself (Linux has no such
// command, and nothing here needs a shell).
//
// The selection relies on the column layout alone: an entry line holds the base name
// left-justified in columns 1 to 8 and " DXF" (or " DWG") in columns 9 to 12; every other line (the
// headings, the totals, "File not found") fails that test. No other line can pass it:
// the headings and totals have fixed text or digits in those columns, and the directory
// heading is kept to one line that one read of 79 characters takes whole (line end
// included), without control characters.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "queue/names.h"

namespace vorandel::queue {

struct DxfEntry {
    std::string base;  // upper case, a DOS base name
    std::uint64_t size = 0;
    std::time_t mtime = 0;
    std::string ext = "DXF";  // or "DWG": a drawing file with no DXF file of its name
};

// The regular files of the current directory whose names are DOS 8.3 names with the
// extension DXF in any case, sorted by their upper-case base names in byte order (the
// order of a Linux directory means nothing), and those with the extension DWG whose base
// name no DXF file has. Names that differ only in case are one entry: the file DOS-style
// lookup opens (the upper-case spelling first).
// `skipped`, when given, counts the regular files left out of the list.
struct Skipped {
    int notdos = 0;  // a drawing's extension, but not a DOS 8.3 name ("site plan.dxf")
    int cased = 0;   // another spelling of a name listed ("plan.dxf" beside "PLAN.DXF")
};
std::vector<DxfEntry> dxfentries(Skipped* skipped = nullptr);

// The text of the listing (LF line ends). `directory` is shown in the heading, `freebytes`
// in the last line; an empty list gives the headings and "File not found".
std::string dirlisting(const std::vector<DxfEntry>& entries, std::string_view directory,
                       std::uint64_t freebytes);

// Reads the listing on to its next entry line and gives that line's 8-character name
// field (trailing blanks included) and, when `ext` is given, its extension ("DXF" or
// "DWG"); false at the end of the listing. Each line is read
// (at most 79 characters at a time) into the feed's line buffer, which holds 25 'x'
// before every read and keeps what the lines before left beyond them: a line shorter
// than 12 characters shows 'x' in columns 9 to 12, never an earlier entry's " DXF".
bool nextentry(LineFeed& listing, std::string& dxfname, std::string* ext = nullptr);

// Writes the listing of the current directory to PLOT.TMP in the work folder (CR LF
// line ends). 0, or the reason why it could not be written.
int listdxf(const platform::WorkFolder& work, Skipped* skipped = nullptr);

}  // namespace vorandel::queue

// The names of a queued file and the reader of the queue room's text files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dostext.h"

namespace vorandel::queue {

// The files of the queue room, in the current directory: the directory listing of a
// selection, the queue of base names, and the log, batch and script files of a run.
inline constexpr std::string_view kListing = "PLOT.TMP";
inline constexpr std::string_view kQueueFile = "PLOT.LIS";
inline constexpr std::string_view kLogFile = "VORANDEL.LOG";
inline constexpr std::string_view kBatchFile = "makedwg.bat";
inline constexpr std::string_view kScriptFile = "DXFIN.SCR";

// The '$' rule, as on the command line: an 8-character base name gets '$' as its eighth
// character, a shorter one gets '$' appended.
std::string dollarname(std::string_view basename);

// The files of one queued base name (upper case; none longer than 12 characters).
struct QueueNames {
    std::string dxfname;  // the base name, e.g. DRAWING1
    std::string outbase;  // after the '$' rule, e.g. DRAWING$
    std::string inname;   // DRAWING1.DXF
    std::string outname;  // DRAWING$.DXF
    std::string delname;  // DRAWING1.DEL
};

// The names for the base name of a PLOT.LIS line: its first 8 characters, cut at the
// first blank or the line end. Nothing when that is not a bare DOS base name (empty, a
// path, a name with a dot): such a line names no file this program may open.
std::optional<QueueNames> queuenames(std::string_view line);

// Reads a DOS text file as the queue room's line buffer does: pieces of at most 79
// characters, a line end (LF) kept as the last one of its line. A longer line is
// handed out in several pieces, as a C line read into an 80-character buffer would be.
class LineFeed {
public:
    // Takes over the descriptor, which must be open.
    explicit LineFeed(int fd) : source_(fd), reader_(source_, 4096) {}

    static constexpr std::size_t kMaxRead = 79;
    // The next piece; false at the end of the file.
    bool next(std::string& piece);

    // The 80-character line buffer of the reader that reads this file, kept from read
    // to read (see nextentry).
    char* buffer() { return buffer_; }

private:
    char buffer_[kMaxRead + 1] = {};
    platform::FdSource source_;
    platform::DosReader reader_;
    std::string line_;       // the line being handed out
    std::size_t taken_ = 0;  // how much of it has been
};


}  // namespace vorandel::queue

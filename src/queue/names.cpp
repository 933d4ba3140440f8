/*
 * Derives a queued file's names from one text line, and hands out a text file in bounded pieces,
 * keeping its place in a long line between calls.
 */
#include "queue/names.h"

#include <algorithm>

#include "platform/dosname.h"

namespace vorandel::queue {

std::string dollarname(std::string_view basename) {
    std::string s(basename);
    if (s.size() == 8)
        s[7] = '$';
    else
        s += '$';
    return s;
}

std::optional<QueueNames> queuenames(std::string_view line) {
    std::string_view field = line.substr(0, 8);
    // The length 3 keeps the NUL in the set; without it the literal would end before it.
    std::size_t cut = field.find_first_of(std::string_view(" \n\0", 3));
    if (cut != std::string_view::npos) field = field.substr(0, cut);
    if (!platform::is_dos_basename(field)) return std::nullopt;
    QueueNames n;
    n.dxfname = platform::dos_upper(field);
    n.outbase = dollarname(n.dxfname);
    n.inname = n.dxfname + ".DXF";
    n.outname = n.outbase + ".DXF";
    n.delname = n.dxfname + ".DEL";
    return n;
}

bool LineFeed::next(std::string& piece) {
    // Both are 0 at first, so the first call reads a line.
    if (taken_ == line_.size()) {
        std::string_view line;
        if (!reader_.readline(line)) return false;
        line_.assign(line);
        // The reader leaves the CR of a CR LF line end in its view; the line is "text\n".
        if (line_.size() >= 2 && line_[line_.size() - 2] == '\r') line_.erase(line_.size() - 2, 1);
        taken_ = 0;
    }
    // A 100-character line goes out as 79, then 21.
    std::size_t n = std::min(kMaxRead, line_.size() - taken_);
    piece.assign(line_, taken_, n);
    taken_ += n;
    return true;
}

}  // namespace vorandel::queue

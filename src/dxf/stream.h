// The group-pair stream: the lowest layer of the translation engine.
//
// A DXF file is read as groups, each a group-code line followed by a value line. The
// engine holds the group last read (the current group) and one look-ahead group, writes
// the groups it keeps byte for byte to the output, and sends the groups of removed
// entities to the deleted-entity file. All of it works on one TranslationState, which
// the caller sets up per file; nothing here opens a file or draws on a screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dostext.h"

namespace vorandel::dxf {

// Release codes: 1 = 2.5, 2 = 2.6, 3 = 9.0, 4 = 10.0. Rules are thresholds on it.
using ReleaseCode = int;

// The options the key loop switches (the command line keeps the start values).
struct TranslatorOptions {
    int turbo = 1;      // groups are not echoed while they are read
    int logfile = 0;    // write VORANDEL.LOG
    int delfile = 0;    // keep the deleted-entity file of each queued file
    int batch = 0;      // write makedwg.bat and DXFIN.SCR
    int selectall = 0;  // the selection takes every file without asking (F4)
    int cmdline = 0;    // command-line mode: reports go to standard output
};

// One group as read. The views point into the reader's buffer or into the state's own
// storage; `code` is lineint of the code line. A line ends in LF, or in CR LF as the
// reader found it (both stand for the same line), or, last in the input, in neither.
struct GroupPair {
    std::string_view codeline;
    std::string_view valueline;
    std::int16_t code = 0;
};

// How the engine reaches the user. The command line and the console implement it.
class Reporter {
public:
    virtual ~Reporter() = default;
    // A progress message (the section driver's, and the queue driver's closing one).
    virtual void statmsg(std::string_view message) = 0;
    // The end-of-input report: standard output on the command line, the error box on
    // the console.
    virtual void eofreport(std::string_view message) = 0;
    // Appends text to the log file VORANDEL.LOG (only called while `logfile` is on).
    virtual void logappend(std::string_view text) = 0;
    // The echo of a group as read ("\r%s%s"), only called while `turbo` is off.
    virtual void echo(std::string_view codeline, std::string_view valueline) = 0;
};

// A Reporter that reports nothing (tests, fuzzing, benchmarks).
class QuietReporter : public Reporter {
public:
    void statmsg(std::string_view) override {}
    void eofreport(std::string_view) override {}
    void logappend(std::string_view) override {}
    void echo(std::string_view, std::string_view) override {}
};

// Everything one translation works on. The streams are set by the caller for each file
// and belong to it; the groups and their storage live as long as the state, so that a
// file starts with what the previous one left in them.
struct TranslationState {
    TranslationState(TranslatorOptions& o, Reporter& r) : opts(o), rep(r) {}
    TranslationState(const TranslationState&) = delete;
    TranslationState& operator=(const TranslationState&) = delete;
    ~TranslationState();

    TranslatorOptions& opts;
    Reporter& rep;
    ReleaseCode target = 4;
    std::string inname;  // heads the progress messages

    platform::DosReader* infp = nullptr;
    platform::DosWriter* outfp = nullptr;
    platform::DosWriter* delfp = nullptr;  // none on the command line

    GroupPair current;
    GroupPair ahead;
    std::int32_t linecount = 0;
    int eofflag = 0;
    int eofreports = 0;  // how many end-of-input reports this file made

    // Attach the input for a file (installs the refill hook); detach before it goes away.
    void attach(platform::DosReader& reader);
    void detach();

    // Copies the current and look-ahead views into this state's own storage, after
    // settling the writers' runs (which may point into the reader's buffer too).
    void pin();
    // Copies the writers' pending runs out of the reader's buffer.
    void settle();

    std::string polybuf;   // kept text of a POLYLINE header
    std::string polydel;   // every group of a POLYLINE header, for the deleted-entity file
    std::string vertbuf;   // kept text of a VERTEX
    std::string vertdel;   // every group of a VERTEX, for the deleted-entity file

private:
    std::string store_[4];  // own copies of the current and look-ahead lines
};

// The integer value of a line: leading white space, one sign, digits; the low 16 bits
// of the 32-bit value read as signed. A line without digits gives 0.
std::int16_t lineint_general(std::string_view line);
inline std::int16_t lineint(std::string_view line) {
    // Nearly every code line is blanks, digits and the line end: read those here.
    const char* p = line.data();
    const char* e = p + line.size();
    while (p < e && *p == ' ') ++p;
    if (p < e) {
        unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d < 10) {
            std::uint32_t v = d;
            while (++p < e && (d = static_cast<unsigned char>(*p) - '0') < 10) v = v * 10u + d;
            if (p == e || *p == '\n' || *p == '\r') return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
        }
    }
    return lineint_general(line);
}

// The value begins with `name` (case-sensitive prefix test over the name's length).
inline bool begins(std::string_view value, std::string_view name) {
    return value.size() >= name.size() && value.compare(0, name.size(), name) == 0;
}

void readgroup(TranslationState& t);     // the next group into the current group
void readahead(TranslationState& t);     // the next group into the look-ahead group
void writegroup(TranslationState& t);    // the current group to the output, unless code 999
void writepair(platform::DosWriter& w, const GroupPair& g);  // both lines of a group
void writeahead(TranslationState& t);    // the look-ahead group to the output, unless code 999
void writedeleted(TranslationState& t);  // the current group to the deleted-entity file
void skipvariable(TranslationState& t);  // read over groups until code 9 or 0 is current
void skipxdata(TranslationState& t);     // read over the run of groups with codes >= 1000
void dropentity(TranslationState& t);    // the current entity to the deleted-entity file
void dxfeof(TranslationState& t);        // the end-of-input report

inline constexpr std::string_view kEofMessage = "ERROR : Unexpected end in DXF file";

}  // namespace vorandel::dxf

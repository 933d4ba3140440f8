// The translation engine: one drawing in, its translation for an older release out.
//
// Contract, in full:
// - An Engine translates one drawing per call of translate(), reading `in` to its end
//   and writing the translation to `out` and, when `deleted` is given, every entity it
//   left out to `deleted`. It opens no file and draws nothing: everything it says goes
//   through the Reporter (progress messages, the end-of-input report, log lines, the
//   group echo, a progress tick per block read).
// - The input is ASCII DXF (LF or CR LF line ends), binary DXF, or a drawing file of
//   Release 2.1 to 12; its first bytes say which. Both outputs are ASCII DXF with CR LF
//   line ends. A drawing of Release 12 or older is translated by the release rules of
//   the target; a newer one ($ACADVER AC1012 or later) is first taken down to
//   Release 12. A drawing file of another release is refused (Result::refused) and
//   nothing is written.
// - translate() returns a Result; it throws only what the source throws (a signal
//   handled by the caller's source, for example) and std::bad_alloc. However it ends,
//   the engine holds no pointer into the streams afterwards.
// - An input that ends before its EOF group is not a failure: the translation holds
//   everything up to the end, and the Result counts the end-of-input reports.
// - One Engine may translate any number of drawings, one after the other; engines are
//   independent of each other (one per thread). An engine may filter the BLOCKS and
//   ENTITIES sections of a long drawing on threads of its own (made at the first such
//   section, kept until the engine goes, taking no signals); what it writes and returns
//   is the same as with one thread. The source and the Reporter are called on the
//   caller's thread; the sinks may be written from one of the engine's threads, never
//   from two at once, and not after translate() has returned or thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dxf/report.h"
#include "platform/dostext.h"

namespace vorandel::dxf {

// Release codes: the rules are thresholds on them ("for 9.0 and older": target <= 3).
using ReleaseCode = int;
inline constexpr ReleaseCode kRelease25 = 1;   // 2.5, version marker AC1002
inline constexpr ReleaseCode kRelease26 = 2;   // 2.6, AC1003
inline constexpr ReleaseCode kRelease90 = 3;   // 9.0, AC1004
inline constexpr ReleaseCode kRelease10 = 4;   // 10.0, AC1006
inline constexpr ReleaseCode kRelease12 = 5;   // Release 12, AC1009
inline constexpr ReleaseCode kFirstRelease = kRelease25;
inline constexpr ReleaseCode kLastRelease = kRelease12;

// How the filters of the BLOCKS and ENTITIES sections spread over threads. The engine
// decides by itself (only without the group echo, on a machine of more than two hardware
// threads, in a long section); tests force the parallel run, with tiny windows, to hold
// its output against the serial run's.
struct ParallelOptions {
    enum class Use { automatic, never, always };
    Use use = Use::automatic;
    std::size_t window = 0;  // bytes read ahead at a time; 0: the engine's
    std::int64_t after = 0;  // entities each section takes serially first; 0: the engine's
    unsigned threads = 0;    // threads beside the caller's; 0: the engine's
};

// The options the key loop switches (the command line keeps the start values).
struct TranslatorOptions {
    int turbo = 1;      // groups are not echoed while they are read
    int logfile = 0;    // write VORANDEL.LOG
    int delfile = 0;    // keep the deleted-entity file of each queued file
    int batch = 0;      // write makedwg.bat and DXFIN.SCR
    int selectall = 0;  // the selection takes every file without asking (F4)
    ReleaseCode target = kRelease10;  // the console's choice of target release
    ParallelOptions parallel;         // internal: only tests change it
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
    // After every block read from the input: the bytes read so far.
    virtual void progress(std::uint64_t /*bytes_read*/) {}
};

// A Reporter that reports nothing (tests, fuzzing, benchmarks).
class QuietReporter : public Reporter {
public:
    void statmsg(std::string_view) override {}
    void eofreport(std::string_view) override {}
    void logappend(std::string_view) override {}
    void echo(std::string_view, std::string_view) override {}
};

// The text of the end-of-input report.
inline constexpr std::string_view kEofMessage = "ERROR : Unexpected end in DXF file";

// What the input was.
enum class InputForm { ascii, binary, dwg };

// What one translation did.
struct Result {
    int eofreports = 0;        // end-of-input reports made (the input ended before its EOF group)
    bool output_ok = true;     // every write of the output succeeded (the caller closes it)
    bool deleted_ok = true;    // every write of the deleted-entity stream succeeded
    std::int64_t lines = 0;    // lines read by the section filters
    std::uint64_t bytes = 0;   // bytes read from the input
    InputForm form = InputForm::ascii;
    // The input was damaged (a binary DXF cut short or holding a group it cannot): the
    // translation ends where the damage begins, and the report has a note saying where.
    bool damaged = false;
    // Not empty when the input was refused whole and nothing was written (a drawing
    // file of a release this program cannot read): the error message for the user.
    std::string refused;
    Report report;             // what was converted, mapped or left out
    bool truncated() const { return eofreports > 0; }
    bool written() const { return output_ok && deleted_ok; }
};

struct TranslationState;  // the engine's working state (internal)

class Engine {
public:
    Engine(TranslatorOptions& opts, Reporter& rep);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Translates the drawing `in` for `target` (kFirstRelease to kLastRelease).
    // `inname` heads the progress messages ("PLAN.DXF - Processing HEADERS.....").
    // `block`, when not 0, is the size of the reader's and the writers' blocks (tests
    // use small ones to exercise the refills).
    Result translate(ReleaseCode target, std::string_view inname, platform::ByteSource& in,
                     platform::ByteSink& out, platform::ByteSink* deleted, std::size_t block = 0);

    TranslationState& state() { return *state_; }  // for the engine's own tests
    // The length from which a line is held in a temporary file, not in the reader's
    // memory (0: the reader's own bound, a megabyte). Tests make it small.
    void set_longline(std::size_t bytes) { longline_ = bytes; }

private:
    std::unique_ptr<TranslationState> state_;
    std::size_t longline_ = 0;
};

// A translation from memory to memory, through the same door.
struct MemoryTranslation {
    Result result;
    std::string out;
    std::string deleted;
};
struct MemoryOptions {
    TranslatorOptions opts;
    Reporter* reporter = nullptr;  // none: a quiet one
    bool deleted = true;           // gather the deleted-entity stream
    std::size_t block = 0;
    std::size_t longline = 0;  // Engine::set_longline
    std::string_view inname = "MEMORY.DXF";
};
MemoryTranslation translate_memory(std::string_view input, ReleaseCode target, const MemoryOptions& options = {});

}  // namespace vorandel::dxf

// The batch queue: the file selection that fills PLOT.LIS (F1, F4) and the queue driver
// that translates every queued file (F2).
//
// What the selection and the driver draw on reaches them through the Screens interface;
// ConsoleScreens (queue/screens.h) draws it over a console, and the shell, which lies
// above this room, builds its interactive mode on that and supplies interr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/translate.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vorandel::platform {
class Clock;
}

namespace vorandel::queue {

// The colours chosen once at start from the display adapter.
struct ColourSet {
    int screenbg;            // main screen, status line, progress messages
    int workbg;              // selection panel, error box
    int popbg;               // pop-up box, help screens, translation window
    int titlefg;             // title rows 1 to 3
    int textfg;              // frame, menu, all other text
    std::uint8_t panelattr;  // attribute the queue panel is blanked with
};
inline constexpr ColourSet kColourSet{1, 4, 2, 14, 7, 0x14};
inline constexpr ColourSet kMonochromeSet{0, 0, 0, 15, 7, 0x00};

// The queue as the status line shows it.
struct QueueState {
    int queuecount = 0;   // files accepted by the current selection
    int queuefilled = 0;  // PLOT.LIS holds at least one name
};

// What the selection and the queue driver use of the screens.
class Screens {
public:
    virtual ~Screens() = default;
    virtual platform::Console& console() = 0;
    virtual const ColourSet& colours() const = 0;
    virtual std::vector<platform::Cell>& savearea() = 0;  // the single shared save area

    virtual void popup(std::string_view message) = 0;   // 34 characters; returns at once
    virtual void popclose() = 0;
    // 34 characters; stands 1.5 s. `file`, when given, is shown on the row below the
    // message: the file the trouble is about.
    virtual void poperr(std::string_view message, std::string_view file = {}) = 0;
    virtual void showstatus() = 0;
    virtual void statmsg(std::string_view message) = 0;  // the console form
    virtual void selwin() = 0;
    virtual void queuewin() = 0;
    virtual void transwin() = 0;
    virtual void biosscroll(int lines, int left, int top, int right, int bottom, int attr) = 0;

    // A line for standard error, "vorandel: NAME: reason", held until the terminal is
    // given back: the console cannot show it, the box and the log line name the file.
    virtual void errline(std::string_view name, int err) = 0;

    // Ends the program after an internal failure (never returns). `stdoutline`, when not
    // empty, is the line written to standard output first ("GETTEXT failed").
    [[noreturn]] virtual void interr(std::string_view message, std::string_view stdoutline = {}) = 0;
};

// The log file VORANDEL.LOG while a queue run writes it. It is opened for every text
// appended and closed again, and only ever appended to a regular file with one link
// (platform::open_append_file). When it cannot be opened or written, the error box
// "Cannot write log file VORANDEL.LOG" stands, the reason goes to standard error and
// the log is off for the rest of the run.
class Log {
public:
    explicit Log(Screens& s) : screens_(s) {}
    // Starts a run with the log on: the title when the file is new, then the heading.
    // The folder is the run's, for the name found ignoring case.
    void start(const platform::Folder& folder);
    // Appends the text (LF as CR LF); nothing unless a run has started the log.
    void append(std::string_view text);
    void stop() { on_ = false; }
    bool on() const { return on_; }

private:
    void fail(int err);
    Screens& screens_;
    const platform::Folder* folder_ = nullptr;
    bool on_ = false;
};

class ConsoleReporter;

// Everything the selection and the driver work on; owned by the interactive mode.
struct QueueContext {
    dxf::TranslatorOptions& opts;
    dxf::Engine& engine;  // opts.target is the target release
    QueueState& queue;
    Screens& screens;
    platform::Clock& clock;
    Log& log;
    // The private folder of the run, which holds PLOT.TMP and PLOT.LIS.
    const platform::WorkFolder& work;
    // The engine's reporter, told which file a run translates (none: nothing is told).
    ConsoleReporter* reporter = nullptr;
};

// F1 and F4: lists the DXF files of the current directory into PLOT.TMP, offers each
// (or, with opts.selectall, takes each) and writes the accepted base names to PLOT.LIS,
// both in the work folder. A work file that cannot be written ends the program through
// interr with the file and the reason.
void selectdxf(QueueContext& q);

// How a queue run ended.
enum class RunEnd {
    complete,  // every queued file was taken in turn
    stopped,   // the user pressed ESC: the files before stay translated, the rest were not
};

// F2: translates every file named in PLOT.LIS, with the log, deleted-entity, batch and
// script files the options ask for. Every file written in the current directory is a
// platform::NewFile: it replaces its name only once it is complete (the translation and
// its .DEL after the file, makedwg.bat at the end of the run, DXFIN.SCR at its start).
// The .DEL file is written only with opts.delfile on; otherwise a file of that name is
// left alone. A queued file that cannot be read or whose output cannot be made is passed
// over with its error box, its log line and a line for standard error.
// The translation window shows each file's name and, on its bottom row, "file N of M"
// and a bar of the bytes read; the window goes to the terminal as it opens, and the
// screen is kept drawn while a file is translated. ESC stops the run between two files
// or two blocks of a file (the file's new outputs discarded, a log line written); every
// other key typed during the run is dropped.
RunEnd dotrans(QueueContext& q);

// The engine's reporter while the console is up: progress on the status line, the
// error box for an early end, the log file, and the group echo in the current window.
class ConsoleReporter final : public dxf::Reporter {
public:
    ConsoleReporter(Screens& s, Log& log) : screens_(s), log_(log) {}
    // The file being translated: the error box and the log's error lines name it.
    void setfile(std::string_view name) { file_ = name; }
    void statmsg(std::string_view message) override;
    void eofreport(std::string_view message) override;
    void logappend(std::string_view text) override;
    void echo(std::string_view codeline, std::string_view valueline) override;

private:
    Screens& screens_;
    Log& log_;
    std::string file_;
};

}  // namespace vorandel::queue

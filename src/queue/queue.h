// The batch queue: the file selection that fills PLOT.LIS (F1, F4) and the queue driver
// that translates every queued file (F2).
//
// The screens belong to the shell, which lies above this room; what the selection and
// the driver need of them reaches them through the Screens interface the shell
// implements.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dxf/translate.h"
#include "platform/console.h"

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
    virtual void poperr(std::string_view message) = 0;  // 34 characters; stands 1.5 s
    virtual void showstatus() = 0;
    virtual void statmsg(std::string_view message) = 0;  // the console form
    virtual void selwin() = 0;
    virtual void queuewin() = 0;
    virtual void transwin() = 0;
    virtual void biosscroll(int lines, int left, int top, int right, int bottom, int attr) = 0;

    // Ends the program after an internal failure (never returns). `stdoutline`, when not
    // empty, is the line written to standard output first ("GETTEXT failed").
    [[noreturn]] virtual void interr(std::string_view message, std::string_view stdoutline = {}) = 0;
};

// Everything the selection and the driver work on; owned by the interactive mode.
struct QueueContext {
    dxf::TranslatorOptions& opts;
    dxf::Engine& engine;  // opts.target is the target release
    QueueState& queue;
    Screens& screens;
    platform::Clock& clock;
};

// F1 and F4: lists the DXF files of the current directory into PLOT.TMP, offers each
// (or, with opts.selectall, takes each) and writes the accepted base names to PLOT.LIS.
void selectdxf(QueueContext& q);

// F2: translates every file named in PLOT.LIS, with the log, deleted-entity, batch and
// script files the options ask for.
void dotrans(QueueContext& q);

// The engine's reporter while the console is up: progress on the status line, the
// error box for an early end, the log file, and the group echo in the current window.
class ConsoleReporter final : public dxf::Reporter {
public:
    explicit ConsoleReporter(Screens& s) : screens_(s) {}
    void statmsg(std::string_view message) override;
    void eofreport(std::string_view message) override;
    void logappend(std::string_view text) override;
    void echo(std::string_view codeline, std::string_view valueline) override;

private:
    Screens& screens_;
};

}  // namespace vorandel::queue

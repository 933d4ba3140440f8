// The key loop of the interactive mode and its two ends, finish and interr.
#include <string>

#include <unistd.h>

#include "platform/dosname.h"
#include "platform/keys.h"
#include "queue/names.h"
#include "shell/interactive.h"
#include "shell/screens.h"

namespace vorandel::shell {

using namespace screens;

namespace {

// selectall is 1 only while F4's selection runs, also when the selection ends the
// program half-way.
struct SelectAll {
    explicit SelectAll(dxf::TranslatorOptions& o) : opts(o) { opts.selectall = 1; }
    ~SelectAll() { opts.selectall = 0; }
    dxf::TranslatorOptions& opts;
};

}  // namespace

// The extended keys of the main loop by scan code. ESC (the ordinary key 27) ends the
// program; every other key, ordinary or extended, does nothing.
const Interactive::KeyBinding Interactive::kKeyTable[] = {
    {platform::scan::kF1 + 0, &Interactive::selectfiles},
    {platform::scan::kF1 + 1, &Interactive::translatequeue},
    {platform::scan::kF1 + 2, &Interactive::clearqueue},
    {platform::scan::kF1 + 3, &Interactive::selectall},
    {platform::scan::kF1 + 4, &Interactive::toggleturbo},
    {platform::scan::kF1 + 5, &Interactive::target25},
    {platform::scan::kF1 + 6, &Interactive::target26},
    {platform::scan::kF1 + 7, &Interactive::target90},
    {platform::scan::kF1 + 8, &Interactive::target100},
    {platform::scan::kF1 + 9, &Interactive::togglelog},
    {platform::scan::kF11, &Interactive::target12},
    {platform::scan::kAltF11, &Interactive::target12},  // Shift+F11 too: for terminals that keep F11
    {platform::scan::kAltF1 + 0, &Interactive::helpscreen},
    {platform::scan::kAltF1 + 1, &Interactive::toggledelete},
    {platform::scan::kAltF1 + 2, &Interactive::togglebatch},
    {platform::scan::kAltF1 + 3, &Interactive::nextscreen},
};

void Interactive::keystep() {
    const int key = console_.read_key();
    if (key == platform::kEsc) finish();
    if (key != 0) return;
    const int scan = console_.read_key();
    for (const KeyBinding& b : kKeyTable)
        if (b.scan == scan) {
            (this->*b.action)();
            return;
        }
}

// A key whose value nobody uses; an extended key is taken whole, so that its scan code
// is not read later as an ordinary key of its own.
void Interactive::waitkey() {
    if (console_.read_key() == 0) console_.read_key();
}

void Interactive::blankqueue() {
    biosscroll(queue::kPanelRows, queue::kPanelLeft, queue::kPanelTop, queue::kPanelRight, queue::kPanelBottom,
               colours_.panelattr);
}

// F1: a new queue, each file offered in turn. The selection shows the count itself as
// it takes files.
void Interactive::selectfiles() {
    blankqueue();
    queue_.queuecount = 0;
    queue::selectdxf(context_);
}

// F2: the queue translated and consumed.
void Interactive::translatequeue() {
    if (!queue_.queuefilled) {
        popup(kNoFilesSelected);
        waitkey();
        popclose();
        return;
    }
    const queue::RunEnd end = queue::dotrans(context_);
    ::unlink(workfile(queue::kQueueFile).c_str());
    blankqueue();
    queue_.queuecount = 0;
    queue_.queuefilled = 0;
    // Keys typed during the run answer nothing: the box waits for a key pressed once it
    // is seen.
    console_.drop_keys();
    popup(end == queue::RunEnd::stopped ? kTranslationStopped : kTranslationComplete);
    waitkey();
    popclose();
    showstatus();
}

// F3: the queue emptied without translating.
void Interactive::clearqueue() {
    ::unlink(workfile(queue::kQueueFile).c_str());
    blankqueue();
    queue_.queuecount = 0;
    queue_.queuefilled = 0;
    showstatus();
}

// F4: a new queue of every file, without asking.
void Interactive::selectall() {
    blankqueue();
    queue_.queuecount = 0;
    {
        SelectAll every(opts_);
        queue::selectdxf(context_);
    }
    showstatus();
}

void Interactive::toggleturbo() {
    opts_.turbo = !opts_.turbo;
    showstatus();
}

void Interactive::target25() {
    opts_.target = dxf::kRelease25;
    showstatus();
}

void Interactive::target26() {
    opts_.target = dxf::kRelease26;
    showstatus();
}

void Interactive::target90() {
    opts_.target = dxf::kRelease90;
    showstatus();
}

void Interactive::target12() {
    opts_.target = dxf::kRelease12;
    showstatus();
}

void Interactive::target100() {
    opts_.target = dxf::kRelease10;
    showstatus();
}

void Interactive::togglelog() {
    opts_.logfile = !opts_.logfile;
    showstatus();
}

void Interactive::toggledelete() {
    opts_.delfile = !opts_.delfile;
    showstatus();
}

void Interactive::togglebatch() {
    opts_.batch = !opts_.batch;
    showstatus();
}

// The common end: no work file (nor their folder) outlives the run, the whole screen in the start
// attribute at low intensity, the text on the console and held for standard output
// (without the carriage returns, which a Linux terminal does not need).
void Interactive::closedown(int status, std::string_view text, bool clear) {
    work_.remove();
    // The whole screen as it is: on a screen smaller than 80x25 the window 1-80 x 1-25
    // could not be selected and the text would go to whatever window was current.
    console_.select_window(1, 1, console_.screen().columns(), console_.screen().rows());
    console_.restore_start_attribute();
    console_.low_intensity();
    if (clear) console_.clear_window();
    console_.write(text);
    for (char ch : text)
        if (ch != '\r') stdout_ += ch;
    throw ProgramExit{status};
}

void Interactive::finish() { closedown(0, "\nVorandel finshed.\n\n", true); }

void Interactive::interr(std::string_view message, std::string_view stdoutline) {
    if (!stdoutline.empty()) {
        stdout_ += stdoutline;
        stdout_ += '\n';
    }
    closedown(1, "\nVorandel terminated with internal error(s)\n\r   ERROR : " + std::string(message) + "\n\n",
              false);
}

}  // namespace vorandel::shell

// F2: the queue driver that translates every file named in PLOT.LIS.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dwg/dwg.h"
#include "dxf/translate.h"
#include "platform/clock.h"
#include "platform/ahead.h"
#include "platform/dosname.h"
#include "platform/dostext.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "queue/names.h"
#include "queue/queue.h"
#include "queue/screens.h"

namespace vorandel::queue {

namespace {


// The answers AutoCAD reads in turn: new drawing, its name as given, DXFIN, the default
// DXF name (the translated '$' file), END, leave.
constexpr std::string_view kScriptText = "1\n\nDXFIN\n\nEND\n0\n";
constexpr std::string_view kDone = "    The new translation file(s) have the filename endding with $   ";

// Ten rows: nine of 41 characters, the window's width, so that the cursor wraps, and a
// last one of 40 that leaves the cursor on row 10.
constexpr std::string_view kTurbo[] = {
    " ╔═════════════════════════════════════╗ ",
    " ║                                     ║ ",
    " ║                                     ║ ",
    " ║ ###### #    # #####  #####   ####   ║ ",
    " ║   ##   #    # #    # #    # #    #  ║ ",
    " ║   ##   #    # #####  #####  #    #  ║ ",
    " ║   ##   #    # #  #   #    # #    #  ║ ",
    " ║   ##    ####  #    # #####   ####   ║ ",
    " ║                                     ║ ",
    " ╚═════════════════════════════════════╝",
};

std::string_view releasetext(dxf::ReleaseCode target) {
    switch (target) {
        case 1: return " -> AutoCAD 2.5\n";
        case 2: return " -> AutoCAD 2.6\n";
        case 3: return " -> AutoCAD 9.0\n";
        case 5: return " -> AutoCAD 12\n";
        default: return " -> AutoCAD 10.0\n";
    }
}

// Writes text to a new file in DOS form (every LF as CR LF); false once a write failed.
bool puttext(platform::NewFile& f, std::string_view text) {
    platform::DosWriter writer(f, 4096);
    writer.put_text(text);
    return writer.flush();
}

// Why a queued file is passed over or its output is incomplete: the error box (34
// characters) and the log line, whose %s is the file's name.
struct Trouble {
    std::string_view box;
    const char* log;
};
constexpr Trouble kNotFound{"ERROR : Input DXF file not found  ", "   ERROR - Input DXF file %s not found\n\n"};
constexpr Trouble kCannotRead{"ERROR : Cannot read input DXF file", "   ERROR - Cannot read input DXF file %s\n\n"};
constexpr Trouble kCannotCreate{"ERROR : Cannot create output file ", "   ERROR - Cannot create output DXF file %s\n\n"};
constexpr Trouble kReplaceInput{"ERROR : Output would replace input",
                                "   ERROR - Output file %s would replace the input file\n\n"};
constexpr Trouble kOtherRelease{"ERROR : DWG of another release    ",
                                 "   ERROR - %s is a drawing file of a release this program cannot read\n\n"};
constexpr Trouble kReplaceOther{"ERROR : Output would replace other",
                                 "   ERROR - Output file %s would replace another translation\n\n"};
constexpr Trouble kWriteFailed{"ERROR : Could not write output DXF", "   ERROR - Could not write output DXF file %s\n\n"};
constexpr Trouble kBatchFailed{"ERROR : Cannot write makedwg.bat  ", "   ERROR - Could not write %s\n\n"};
constexpr Trouble kScriptFailed{"ERROR : Cannot write DXFIN.SCR    ", "   ERROR - Could not write %s\n\n"};

// The box, the log line and, when there is a reason, the line for standard error.
void report(QueueContext& q, const Trouble& t, const std::string& name, int err = 0) {
    q.screens.poperr(t.box, name);
    if (err) q.screens.errline(name, err);
    char line[128];
    std::snprintf(line, sizeof line, t.log, name.c_str());
    q.log.append(line);
}

constexpr int kEsc = 27;

void stoppedlog(QueueContext& q, const char* format, const std::string& name) {
    char line[128];
    std::snprintf(line, sizeof line, format, name.c_str());
    q.log.append(line);
}

// ESC pressed while a run works stops it (between two files, or between two blocks of a
// file); thrown from the input's read, caught around the translation.
struct Stopped {};

// Every key typed during a run is taken at once: ESC stops the run, any other key is
// dropped, so that none acts behind the user's back once the run is over.
bool escpressed(platform::Console& c) {
    bool esc = false;
    for (int key; (key = c.poll_key()) >= 0;)
        if (key == kEsc) esc = true;
    return esc;
}

// The bottom row of the translation window while a file is translated: "file N of M"
// and a bar of the bytes read, each cell a half or a whole block.
class ProgressRow {
public:
    ProgressRow(Screens& s, int file, int files) : s_(s) {
        text_ = " file " + std::to_string(file) + " of " + std::to_string(files);
        if (text_.size() < kTextWidth) text_.resize(kTextWidth, ' ');
        // The text, the bar and a blank, one cell short of the row: no wrap.
        bar_ = text_.size() < kRowWidth - 2 ? kRowWidth - 2 - text_.size() : 0;
    }

    void setsize(std::uint64_t size) { size_ = size; }

    // Redrawn only when the bar moves; the current window, cursor and colours stay.
    void draw(std::uint64_t bytes) {
        const std::size_t halves = 2 * bar_;
        const std::size_t done = bytes == 0 ? 0
                                 : bytes >= size_ ? halves
                                                  : static_cast<std::size_t>(bytes * halves / size_);
        if (done == drawn_) return;
        drawn_ = done;
        std::string row = text_;
        for (std::size_t i = 0; i < bar_; ++i) row += 2 * i + 2 <= done ? "█" : 2 * i + 1 == done ? "▌" : "░";
        row += ' ';

        platform::Console& c = s_.console();
        const platform::Console::Window w = c.window();
        const int col = c.cursor_col(), line = c.cursor_row();
        const std::uint8_t attr = c.attribute();
        s_.transwin();
        const platform::Console::Window t = c.window();
        c.select_window(t.left, t.bottom, t.right, t.bottom);
        c.set_background(s_.colours().popbg);
        c.set_foreground(s_.colours().textfg);
        c.write(row);
        c.set_attribute(attr);
        c.select_window(w.left, w.top, w.right, w.bottom);
        c.move_cursor(col, line);
    }

private:
    static constexpr std::size_t kRowWidth = 41;   // the window's width
    static constexpr std::size_t kTextWidth = 21;  // " file 12345 of 12345" and a blank
    Screens& s_;
    std::uint64_t size_ = 0;
    std::string text_;
    std::size_t bar_ = 0;
    std::size_t drawn_ = static_cast<std::size_t>(-1);
};

// The input of a queued file, read block by block. Between two blocks a signal ends the
// run and ESC stops it, the progress row follows the bytes read, and the screen is
// drawn when a drawing is due: a drawing can take a while.
class QueueSource final : public platform::ByteSource {
public:
    QueueSource(int fd, platform::Console& c) : file_(fd), console_(c) {}
    int error() {
        ahead_.stop();
        return file_.error();
    }
    void follow(ProgressRow* row) { row_ = row; }
    long read(char* buf, std::size_t n) override {
        platform::throw_if_signalled();
        if (escpressed(console_)) throw Stopped{};
        const long k = ahead_.read(buf, n);
        if (k > 0) bytes_ += static_cast<std::uint64_t>(k);
        if (row_) row_->draw(bytes_);
        console_.tick();
        return k;
    }

private:
    platform::InputSource file_;
    platform::ReadAhead ahead_{file_};  // the file is read on a thread of its own
    platform::Console& console_;
    ProgressRow* row_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// How a queued file went.
enum class Outcome {
    translated,   // its output is written (perhaps with a reported trouble)
    passed_over,  // nothing was created for it; the trouble has been reported
    stopped,      // ESC in the middle: its new outputs are discarded
    failed,       // the output could not be written; the trouble has been reported
};

// Commits a new file and records its name in the run's folder; false with the reason
// in the file when it could not be committed.
bool commit(platform::NewFile& f, platform::Folder& folder) {
    if (!f.commit()) return false;
    folder.add(f.target());
    return true;
}

// One queued file: opens its input and makes its new outputs, translates, commits them.
// Passed over: nothing was replaced for it, and the trouble has been reported. `said`
// gets the report line of a translated file.
Outcome translate(QueueContext& q, const QueueNames& n, platform::Folder& folder, ProgressRow& row,
                  std::string& said) {
    if (n.inname == n.outname) {
        report(q, kReplaceInput, n.outname);
        return Outcome::passed_over;
    }
    std::string inname = n.inname;
    platform::Input in = platform::open_input(inname, folder);
    if (in.status == platform::Input::not_found) {
        // No DXF file: the drawing file of the name, as the listing offered it.
        platform::Input dwgin = platform::open_input(n.dxfname + ".DWG", folder);
        if (dwgin.status == platform::Input::ok) {
            inname = n.dxfname + ".DWG";
            char head[6] = {};
            ssize_t got = pread(dwgin.fd, head, sizeof head, 0);
            std::string_view version = dwg::drawing_version(std::string_view(head, got > 0 ? std::size_t(got) : 0));
            if (!version.empty() && !dwg::readable_version(version)) {
                ::close(dwgin.fd);
                report(q, kOtherRelease, inname);
                return Outcome::passed_over;
            }
            in = dwgin;
        }
    }
    if (in.status != platform::Input::ok) {
        report(q, in.status == platform::Input::unreadable ? kCannotRead : kNotFound, n.inname, in.err);
        return Outcome::passed_over;
    }
    QueueSource source(in.fd, q.screens.console());
    if (q.reporter) q.reporter->setfile(inname);  // NAME.DXF, or the drawing file read instead
    struct stat instat;
    // Without the input's identity an output could not be told from it: nothing is made.
    if (::fstat(in.fd, &instat) != 0) {
        report(q, kCannotRead, n.inname, errno);
        return Outcome::passed_over;
    }
    row.setsize(static_cast<std::uint64_t>(instat.st_size));
    source.follow(&row);
    const mode_t mode = instat.st_mode & 0777;
    platform::NewFile out;
    if (!out.open(n.outname, mode, folder)) {
        report(q, kCannotCreate, n.outname, out.error());
        return Outcome::passed_over;
    }
    // The deleted entities are an output only when the user asked for them.
    platform::NewFile del;
    if (q.opts.delfile && !del.open(n.delname, mode, folder)) {
        report(q, kCannotCreate, n.delname, del.error());
        return Outcome::passed_over;
    }

    dxf::Result result;
    try {
        result = q.engine.translate(q.opts.target, inname, source, out, q.opts.delfile ? &del : nullptr);
    } catch (const std::bad_alloc&) {
        out.discard();
        del.discard();
        q.screens.interr("Not enough memory to translate " + inname);
    } catch (const Stopped&) {
        out.discard();  // the old outputs, if any, stay as they were
        del.discard();
        return Outcome::stopped;
    }
    said = dxf::reportline(inname, result.report, dxf::releasename(q.opts.target));
    if (source.error()) q.screens.errline(inname, source.error());
    if (!commit(out, folder)) {
        del.discard();
        report(q, kWriteFailed, n.outname, out.error());
        return Outcome::failed;
    }
    if (q.opts.delfile && !commit(del, folder)) report(q, kWriteFailed, n.delname, del.error());
    return Outcome::translated;
}

}  // namespace

RunEnd dotrans(QueueContext& q) {
    Screens& s = q.screens;
    platform::Console& c = s.console();
    const ColourSet& colours = s.colours();
    int col = c.cursor_col(), row = c.cursor_row();

    // The folder is read once for the run: every name below is looked up in it.
    platform::Folder folder = platform::Folder::scan();
    if (q.opts.logfile) q.log.start(folder);
    platform::NewFile batch;
    if (q.opts.batch) {
        std::string heading = "ECHO OFF\nREM   Batch file created by VORANDEL ";
        heading += platform::timestamp(q.clock.now());  // ends in its own line end
        heading += "\nREM\n";
        platform::NewFile script;
        if (!(script.open(kScriptFile, 0666, folder) && puttext(script, kScriptText) && commit(script, folder)))
            report(q, kScriptFailed, std::string(kScriptFile), script.error());
        if (!(batch.open(kBatchFile, 0666, folder) && puttext(batch, heading))) {
            report(q, kBatchFailed, std::string(kBatchFile), batch.error());
            batch.discard();
        }
    }

    int lis = platform::open_work_file(q.work.file(kQueueFile));
    if (lis < 0) s.interr(" Could not open " + std::string(kQueueFile));
    // The queue is read whole first, for the window's "file N of M".
    std::vector<std::string> lines;
    {
        LineFeed queuefp(lis);
        for (std::string line; queuefp.next(line);) lines.push_back(std::move(line));
    }
    int files = 0;
    for (const std::string& line : lines)
        if (queuenames(line)) ++files;

    RunEnd end = RunEnd::complete;
    int file = 0;
    // The outputs this run has written, with their inputs (DRAWING1 and DRAWING2 both
    // give DRAWING$.DXF): another file of the same output is passed over, not allowed to
    // replace it.
    std::map<std::string, std::string> written;
    for (const std::string& line : lines) {
        auto names = queuenames(line);
        if (names && escpressed(c)) {
            stoppedlog(q, "   Translation stopped before %s\n\n", names->inname);
            end = RunEnd::stopped;
            break;
        }
        if (!c.save_rect(kTransSave.left, kTransSave.top, kTransSave.right, kTransSave.bottom, s.savearea()))
            s.interr("Gettext failed in dotrans()");
        c.set_background(platform::kBlack);
        select(c, kTransShadow);
        c.clear_window();
        c.set_background(colours.popbg);
        s.transwin();
        c.clear_window();
        c.set_foreground(colours.textfg);
        if (q.opts.turbo)
            for (std::string_view r : kTurbo) c.write(r);

        if (names) {
            c.write("\r\n     File translation is : ");
            c.write(names->inname);
            c.write("\r\n");
            // The group echo scrolls above the progress row.
            if (!q.opts.turbo) {
                const platform::Console::Window w = c.window();
                const int col = c.cursor_col(), row = c.cursor_row();
                c.select_window(w.left, w.top, w.right, w.bottom - 1);
                c.move_cursor(col, row);
            }
            ProgressRow progress(s, ++file, files);
            progress.draw(0);
            c.flush();  // the window goes to the terminal as it opens
            std::string said;
            Outcome outcome = Outcome::passed_over;
            if (auto w = written.find(names->outname); w != written.end() && w->second != names->inname)
                report(q, kReplaceOther, names->outname);
            else
                outcome = translate(q, *names, folder, progress, said);
            if (q.reporter) q.reporter->setfile({});
            if (outcome == Outcome::stopped) {
                stoppedlog(q, "   Translation of %s stopped, its output not written\n\n", names->inname);
                end = RunEnd::stopped;
            }
            if (outcome == Outcome::translated) {
                written.emplace(names->outname, names->inname);
                if (q.log.on()) {
                    std::string entry = "Time : " + platform::timestamp(q.clock.now()) +
                                        "       Translating : " + names->dxfname + " ";
                    entry += releasetext(q.opts.target);
                    // What was converted, mapped or left out, on a line of its own.
                    if (!said.empty()) entry += said + "\n";
                    q.log.append(entry);
                }
                if (batch.is_open() && !puttext(batch, "ACAD " + names->outbase + "= DXFIN\n")) {
                    report(q, kBatchFailed, std::string(kBatchFile), batch.error());
                    batch.discard();
                }
            }
        }

        if (!c.put_rect(kTransSave.left, kTransSave.top, kTransSave.right, kTransSave.bottom, s.savearea()))
            s.interr("Puttext failed in dotrans()");
        if (end == RunEnd::stopped) break;
    }

    if (batch.is_open() && !commit(batch, folder)) report(q, kBatchFailed, std::string(kBatchFile), batch.error());
    q.log.stop();

    s.statmsg(kDone);
    c.set_background(colours.workbg);
    s.selwin();
    c.move_cursor(col, row);
    return end;
}

}  // namespace vorandel::queue

// F2: the queue driver that translates every file named in PLOT.LIS.
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "dwg/dwg.h"
#include "dxf/translate.h"
#include "platform/clock.h"
#include "platform/dosname.h"
#include "platform/dostext.h"
#include "platform/signals.h"
#include "queue/names.h"
#include "queue/queue.h"

namespace vorandel::queue {

namespace {

constexpr std::string_view kLog = "VORANDEL.LOG";
constexpr std::string_view kBatch = "makedwg.bat";
constexpr std::string_view kScript = "DXFIN.SCR";

constexpr std::string_view kLogTitle = "\n\n   Log file for VORANDEL :\n\n";
constexpr std::string_view kLogHeading = "\n== VORANDEL DXF Translations ===========================\n";
// The answers AutoCAD reads in turn: new drawing, its name as given, DXFIN, the default
// DXF name (the translated '$' file), END, leave.
constexpr std::string_view kScriptText = "1\n\nDXFIN\n\nEND\n0\n";
constexpr std::string_view kDone = "    The new translation file(s) have the filename endding with $   ";

// The screen under the translation window and its shadow, and the window itself.
constexpr int kSaveLeft = 10, kSaveTop = 5, kSaveRight = 71, kSaveBottom = 21;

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
        default: return " -> AutoCAD 10.0\n";
    }
}

// Why a queued file is passed over or its output is incomplete: the error box (34
// characters) and the log line, whose %s is the file's name.
struct Trouble {
    std::string_view box;
    const char* log;
};
constexpr Trouble kNotFound{"ERROR : Input DXF file not found  ", "   ERROR - Input DXF file %s not found\n\n"};
constexpr Trouble kCannotCreate{"ERROR : Cannot create output file ", "   ERROR - Cannot create output DXF file %s\n\n"};
constexpr Trouble kReplaceInput{"ERROR : Output would replace input",
                                "   ERROR - Output file %s would replace the input file\n\n"};
constexpr Trouble kOtherRelease{"ERROR : DWG of another release    ",
                                 "   ERROR - %s is a drawing file of a release this program cannot read\n\n"};
constexpr Trouble kWriteFailed{"ERROR : Could not write output DXF", "   ERROR - Could not write output DXF file %s\n\n"};

void report(QueueContext& q, const Trouble& t, const std::string& name) {
    q.screens.poperr(t.box);
    if (q.opts.logfile) {
        char line[128];
        std::snprintf(line, sizeof line, t.log, name.c_str());
        appendtext(kLog, line);
    }
}

// The input of a queued file. A signal ends a queue run between two blocks of a file,
// not only at the next key the run waits for: a drawing can take a while.
class SignalledSource final : public platform::ByteSource {
public:
    explicit SignalledSource(int fd) : file_(fd) {}
    long read(char* buf, std::size_t n) override {
        platform::throw_if_signalled();
        return file_.read(buf, n);
    }

private:
    platform::FdSource file_;
};

// One queued file: opens its three streams, translates, closes them. False when the file
// was passed over (nothing was created for it); the trouble has been reported.
bool translate(QueueContext& q, const QueueNames& n) {
    std::string inname = n.inname;
    int infd = platform::open_read(inname);
    if (infd < 0) {
        // No DXF file: the drawing file of the name, as the listing offered it.
        infd = platform::open_read(n.dxfname + ".DWG");
        if (infd >= 0) {
            inname = n.dxfname + ".DWG";
            char head[6] = {};
            ssize_t got = pread(infd, head, sizeof head, 0);
            if (!dwg::readable_version(dwg::drawing_version(std::string_view(head, got > 0 ? std::size_t(got) : 0)))) {
                ::close(infd);
                report(q, kOtherRelease, inname);
                return false;
            }
        }
    }
    if (infd < 0) {
        report(q, kNotFound, n.inname);
        return false;
    }
    SignalledSource source(infd);
    struct stat instat;
    fstat(infd, &instat);
    platform::Created out = platform::open_write(n.outname, &instat);
    if (out.result != platform::CreateResult::ok) {
        report(q, out.result == platform::CreateResult::is_input ? kReplaceInput : kCannotCreate, n.outname);
        return false;
    }
    platform::FdSink outfp(out.fd);
    platform::Created del = platform::open_write(n.delname, &instat);
    if (del.result != platform::CreateResult::ok) {
        outfp.close();
        platform::remove_file(n.outname);
        report(q, del.result == platform::CreateResult::is_input ? kReplaceInput : kCannotCreate, n.delname);
        return false;
    }
    platform::FdSink delfp(del.fd);

    const dxf::Result result = q.engine.translate(q.opts.target, inname, source, outfp, &delfp);
    if (!(outfp.close() && result.output_ok)) report(q, kWriteFailed, n.outname);
    // The deleted entities are an output the user asked for only with `delfile` on.
    if (!(delfp.close() && result.deleted_ok) && q.opts.delfile) report(q, kWriteFailed, n.delname);
    return true;
}

}  // namespace

void dotrans(QueueContext& q) {
    Screens& s = q.screens;
    platform::Console& c = s.console();
    const ColourSet& colours = s.colours();
    int col = c.cursor_col(), row = c.cursor_row();

    if (q.opts.logfile) {
        if (!platform::file_exists(kLog)) appendtext(kLog, kLogTitle);
        appendtext(kLog, kLogHeading);
    }
    if (q.opts.batch) {
        std::string heading = "ECHO OFF\nREM   Batch file created by VORANDEL ";
        heading += platform::timestamp(q.clock.now());  // ends in its own line end
        heading += "\nREM\n";
        writetext(kBatch, heading);
        writetext(kScript, kScriptText);
    }

    int lis = platform::open_read("PLOT.LIS");
    if (lis < 0) s.interr(" Could not open PLOT.LIS");
    LineFeed queuefp(lis);

    std::string line;
    while (queuefp.next(line)) {
        if (!c.save_rect(kSaveLeft, kSaveTop, kSaveRight, kSaveBottom, s.savearea()))
            s.interr("Gettext failed in dotrans()");
        c.set_background(platform::kBlack);
        c.select_window(20, 10, 60, 21);  // the shadow
        c.clear_window();
        c.set_background(colours.popbg);
        s.transwin();
        c.clear_window();
        c.set_foreground(colours.textfg);
        if (q.opts.turbo)
            for (std::string_view r : kTurbo) c.write(r);

        if (auto names = queuenames(line)) {
            c.write("\r\n     File translation is : ");
            c.write(names->inname);
            c.write("\r\n");
            if (translate(q, *names)) {
                if (q.opts.logfile) {
                    std::string entry = "Time : " + platform::timestamp(q.clock.now()) +
                                        "       Translating : " + names->dxfname + " ";
                    entry += releasetext(q.opts.target);
                    appendtext(kLog, entry);
                }
                if (q.opts.batch) appendtext(kBatch, "ACAD " + names->outbase + "= DXFIN\n");
                if (!q.opts.delfile) platform::remove_file(names->delname);
            }
        }

        if (!c.put_rect(kSaveLeft, kSaveTop, kSaveRight, kSaveBottom, s.savearea()))
            s.interr("Puttext failed in dotrans()");
    }

    s.statmsg(kDone);
    c.set_background(colours.workbg);
    s.selwin();
    c.move_cursor(col, row);
}

}  // namespace vorandel::queue

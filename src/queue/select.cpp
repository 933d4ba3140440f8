// F1 and F4: the file selection that fills the queue file PLOT.LIS.
#include <string>

#include "platform/dosname.h"
#include "platform/dostext.h"
#include "platform/files.h"
#include "queue/listing.h"
#include "queue/names.h"
#include "queue/queue.h"
#include "queue/screens.h"

namespace vorandel::queue {

namespace {

constexpr std::string_view kLooking = "    Looking for DXF files.....    ";
// The rule across the selection panel: 20 characters, its width.
constexpr std::string_view kRule = "════════════════════";

// The answer to a prompt: Y, N, E or ESC; 0 for a key that is none of them (an
// extended key included), after which the prompt is written again.
int answer(platform::Console& c) {
    int key = c.read_key();
    if (key == 0) {
        c.read_key();  // the scan code of an extended key
        return 0;
    }
    switch (key) {
        case 'Y': case 'y': return 'Y';
        case 'N': case 'n': return 'N';
        case 'E': case 'e': return 'E';
        case platform::kEsc: return platform::kEsc;
        default: return 0;
    }
}

// What the listing left out, under the end of the dialogue: a count, then why, each
// line narrower than the panel.
void skippednote(platform::Console& c, int count, std::string_view why) {
    if (count == 0) return;
    c.write("\r\n " + std::to_string(count) + (count == 1 ? " file skipped:\r\n" : " files skipped:\r\n"));
    c.write(why);
    c.write("\r\n");
}

}  // namespace

void selectdxf(QueueContext& q) {
    Screens& s = q.screens;
    platform::Console& c = s.console();
    q.queue.queuecount = 0;
    q.queue.queuefilled = 0;

    // The box stands while the listing is made; its bottom border is drawn again from
    // the left, and the cursor waits on it.
    s.popup(kLooking);
    c.write("\r ╚══════════");
    c.flush();  // the box stands on the terminal while the folder is read
    // A listing that could not be written would read as "No DXF files found".
    Skipped skipped;
    if (int err = listdxf(q.work, &skipped)) s.interr("Could not write " + std::string(kListing) + ": " + platform::reason(err));
    s.popclose();

    int lis = platform::create_work_file(q.work.file(kQueueFile));
    if (lis < 0) s.interr("Could not create " + std::string(kQueueFile));
    platform::FileSink lissink(lis);
    platform::DosWriter queuefp(lissink, 4096);

    int tmp = platform::open_work_file(q.work.file(kListing));
    if (tmp < 0) s.interr("Could not open " + std::string(kListing));
    LineFeed infp(tmp);

    c.write("\r\n");
    c.write(kRule);
    c.write("\r\nSelect DXF :-\r\n");

    std::string dxfname, ext;
    for (;;) {
        if (!nextentry(infp, dxfname, &ext)) {
            c.write(q.queue.queuecount == 0 ? "\r\n No DXF files found\r\n" : "\r\n No more DXF files\r\n");
            skippednote(c, skipped.notdos, "  not DOS 8.3 names");
            skippednote(c, skipped.cased, "  only case differs");
            break;
        }
        std::string_view base(dxfname);
        base = base.substr(0, base.find_first_of(std::string_view(" \0", 2)));
        // A name ending in '$' is the output of an earlier translation (both forms of
        // the '$' rule end so). A field that holds no DOS base name before its first
        // blank names no file that could be translated.
        if (!platform::is_dos_basename(base) || base.back() == '$') continue;

        int key;
        do {
            c.write("\r\n ");
            c.write(dxfname);
            c.write(" : ");
            key = q.opts.selectall ? 'Y' : answer(c);
        } while (key == 0);

        if (key == 'Y') {
            c.write("Yes");
            ++q.queue.queuecount;
            s.showstatus();
            int col = c.cursor_col(), row = c.cursor_row();
            s.biosscroll(1, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom, 0);
            s.queuewin();
            c.write(dxfname);
            c.write(ext == "DWG" ? ".DWG" : ".DXF");
            s.selwin();
            c.move_cursor(col, row);
            // Line by line: the queue on disk is always what the panel shows.
            queuefp.put_text(dxfname);
            queuefp.put_text("\n");
            if (!queuefp.flush()) s.interr("Could not write " + std::string(kQueueFile) + ": " + platform::reason(lissink.error()));
            q.queue.queuefilled = 1;
        } else if (key == 'N') {
            c.write("No");
        } else if (key == 'E') {
            c.write("\r\n");
            c.write(kRule);
            c.write("\r\nSelection Stopped\r\n");
            break;
        } else {
            c.write("\r\n");
            c.write(kRule);
            c.write("\r\nSelection Aborted\r\n");
            s.biosscroll(kPanelRows, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom, s.colours().panelattr);
            q.queue.queuecount = 0;
            q.queue.queuefilled = 0;
            s.showstatus();
            break;
        }
    }
}

}  // namespace vorandel::queue

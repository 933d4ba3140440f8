// A stand-in for the program's key loop, driven by the tmux end-to-end test: draws a
// framed title in colours, then shows every key it reads, one numbered line each
// ("03: ext 3D" for an extended key, "04: chr 1B" for an ordinary one). 'q' ends it
// with exit code 0; 'x' calls exit(3) with the terminal still taken over, as a fatal
// error path may; a termination signal ends it with the signal, the terminal restored.
// 's', 'b', 'a' and 'f' crash it: a write to a read-only page (SIGSEGV), SIGBUS,
// abort() (SIGABRT) and SIGFPE.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/mman.h>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/terminal.h"

using namespace vorandel::platform;

namespace {

void crash(int key) {
    switch (key) {
    case 's': {
        // A write to a page that may only be read: a true fault, which no sanitizer
        // takes for an error of its own first.
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
        break;
    }
    case 'b': std::raise(SIGBUS); break;
    case 'a': std::abort();
    case 'f': std::raise(SIGFPE); break;
    }
}

std::string hex2(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

std::string dec2(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

void draw(Console& con) {
    con.set_background(kBlue);
    con.set_foreground(kYellow);
    con.clear_window();
    con.write("╔══════════════════════════════════════════════════════════════════════════════╗");
    con.write("║ keyecho ready                                                                ║");
    con.write("╚══════════════════════════════════════════════════════════════════════════════╝");
    con.set_foreground(kLightGrey);
    con.write(con.colour() ? "adapter: colour " : "adapter: monochrome ");
    con.set_background(kRed);
    con.set_foreground(kWhite);
    con.write(" red ");
    con.set_background(kGreen);
    con.set_foreground(kBlack);
    con.write(" green ");
    con.restore_start_attribute();
    con.select_window(1, 6, 80, 24);
    con.clear_window();
}

}  // namespace

int main() {
    std::string why;
    if (!terminal_available(why)) {
        std::fprintf(stderr, "keyecho: %s\n", why.c_str());
        return 1;
    }
    std::optional<TerminalBackend> term;
    try {
        term.emplace();
        Console con(*term);
        draw(con);
        for (int n = 1;; ++n) {
            const int key = con.read_key();
            if (key == 0)
                con.write(dec2(n) + ": ext " + hex2(con.read_key()) + "\r\n");
            else
                con.write(dec2(n) + ": chr " + hex2(key) + "\r\n");
            if (key == 'q') break;
            if (key == 'x') std::exit(3);
            crash(key);
        }
        term->restore();
        return 0;
    } catch (const Interrupted& e) {
        if (term) term->restore();
        reraise(e.signo);
    } catch (const LeaveRequested&) {
        if (term) term->restore();
        std::puts("keyecho: left while the terminal was too small");
        return 0;
    }
}

// The virtual console under random sequences of window, cursor, output, save, put and
// scroll operations, on screens of any size from 1x1 to 132x60.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "support/headless.h"

using namespace vorandel::platform;

namespace {

// A read position over the fuzzer's input, which it does not own; p and n must move together. Past
// the end next() gives 0, so an operation that runs out of bytes midway still completes, with
// zeros for the rest.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    int next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // The range is -4 to 135: byte 139 gives 135, byte 140 wraps to -4, and so does an exhausted
    // input.
    int coord() { return next() % 140 - 4; }  // also off the screen, and negative
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    int cols = 1 + in.next() % 132;
    int rows = 1 + in.next() % 60;
    HeadlessBackend backend(cols, rows);
    Console con(backend);
    std::vector<Cell> saved;
    // Each pass takes at least the operation byte, so the loop ends.
    while (in.n > 0) {
        switch (in.next() % 10) {
            case 0: {
                // Separate declarators are read left to right; calls placed in the argument list
                // would have no fixed order, and an input might not replay alike.
                int l = in.coord(), t = in.coord(), r = in.coord(), b = in.coord();
                con.select_window(l, t, r, b);
                break;
            }
            case 1: {
                int c = in.coord(), r = in.coord();
                con.move_cursor(c, r);
                break;
            }
            case 2: con.clear_window(); break;
            case 3: con.set_foreground(in.next() % 16); break;
            case 4: con.set_background(in.next() % 8); break;
            case 5: {
                std::size_t len = static_cast<std::size_t>(in.next()) % 200;
                // Clamped before the parity test below: byte 205 asks for 5, but with 4 left the
                // length is 4 and write_cp437 is taken.
                len = len < in.n ? len : in.n;
                std::string_view text(reinterpret_cast<const char*>(in.p), len);
                in.p += len;
                in.n -= len;
                if (len & 1) con.write(text); else con.write_cp437(text);
                break;
            }
            case 6: {
                int l = in.coord(), t = in.coord(), r = in.coord(), b = in.coord();
                bool ok = con.save_rect(l, t, r, b, saved);
                if (ok && !con.put_rect(l, t, r, b, saved)) std::abort();  // a saved rectangle goes back
                break;
            }
            case 7: {
                int l = in.coord(), t = in.coord(), r = in.coord(), b = in.coord();
                // The cells come from an earlier case 6, or are still empty.
                con.put_rect(l, t, r, b, saved);  // may be the wrong size: must refuse or fit
                break;
            }
            case 8: {
                int lines = in.next() % 30, l = in.coord(), t = in.coord(), r = in.coord(), b = in.coord();
                con.bios_scroll(lines, l, t, r, b, in.next());
                break;
            }
            case 9: con.low_intensity(); con.restore_start_attribute(); break;
        }
        // Checked after every operation; the position is 1-based and relative to the current
        // window.
        int c = con.cursor_col(), r = con.cursor_row();
        auto w = con.window();
        if (c < 1 || r < 1 || c > w.width() || r > w.height()) std::abort();  // the cursor stays in its window
    }
    (void)con.dump_text();
    (void)con.dump_attrs();
    return 0;
}

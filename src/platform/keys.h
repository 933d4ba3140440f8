// The keyboard as the program knows it (PC keys: ordinary characters, and extended keys
// given by their scan codes), decoded from the bytes a terminal sends.
//
// Sequences are framed by their structure (CSI: ESC [ parameters final byte; SS3:
// ESC O [modifier] letter; the Linux console's ESC [ [ letter) and then looked up in a
// table of what each terminal family sends. A framed sequence that is not in the table
// is swallowed whole, so that no byte of it reaches the program as an ordinary key.
//
// Modifiers:
//   Shift stands in for Alt on the function keys: Shift+F1 gives the scan code of
//   Alt+F1 (68h), because Alt+F1 to Alt+F6 switch consoles on the Linux console and
//   are taken by many desktops. Ctrl gives the Ctrl codes.
//   On cursor and editing keys Ctrl and Alt give their PC codes; Shift is ignored.
//   An ESC before a sequence (rxvt, and terminals that send Meta as ESC) adds Alt;
//   ESC before a letter or digit is Alt with that key; ESC before anything else is
//   swallowed with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorandel::platform {

// PC scan codes of the extended keys the program and its tests name.
namespace scan {
inline constexpr int kF1 = 0x3B;        // F1-F10: 3Bh-44h
inline constexpr int kF10 = 0x44;
inline constexpr int kCtrlF1 = 0x5E;    // Ctrl+F1-F10: 5Eh-67h
inline constexpr int kAltF1 = 0x68;     // Alt+F1-F10: 68h-71h
inline constexpr int kF11 = 0x85, kF12 = 0x86;
inline constexpr int kAltF11 = 0x8B;    // also Shift+F11 (Shift with a function key reads as Alt)
inline constexpr int kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kCenter = 0x4C;
inline constexpr int kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51;
inline constexpr int kIns = 0x52, kDel = 0x53, kBackTab = 0x0F;
inline constexpr int kCtrlAt = 0x03;    // Ctrl+@: the NUL character
}  // namespace scan

// What the terminal sends differs in a few sequences between these families.
//   xterm: xterm and its kin, tmux, screen and everything else (the default).
//   linux_console: Shift+F1-F8 as ESC [25~ ... ESC [34~.
//   rxvt: Shift+F1-F10 as ESC [23~ ... ESC [34~ (so F11 and F12 read as Shift+F1 and
//   Shift+F2, which is what rxvt itself does).
enum class TerminalFamily { xterm, linux_console, rxvt };

// The family of a TERM value: "linux*" is the Linux console, "rxvt*", "urxvt*" and
// "Eterm*" are rxvt, everything else is xterm.
TerminalFamily family_from_term(std::string_view term);

struct Decoded {
    enum class Status {
        key,        // `key` is the key; `length` bytes were used
        swallowed,  // `length` bytes made up something that is no key of ours
        need_more,  // the bytes are the start of something longer; wait for more
    };
    Status status;
    int key = 0;  // 1-255 ordinary (a cp437 code), 0x100 + scan code for an extended key
    std::size_t length = 0;
};

// Decodes the first key at the start of `bytes` (not empty). With `timed_out` false
// the bytes may be the start of a sequence still arriving; with it true nothing more is
// coming (the escape delay passed): a lone ESC is the key 27 and an unfinished sequence
// is swallowed. Ordinary keys: ASCII bytes as they are, except DEL (7Fh, the Backspace
// of most terminals) which gives 8 like the PC's Backspace, and NUL which gives Ctrl+@
// (extended 03h). UTF-8 characters give their cp437 code, or are swallowed when cp437
// lacks them; malformed bytes are swallowed one by one.
Decoded decode_key(std::string_view bytes, TerminalFamily family, bool timed_out);

// The key stream of a terminal: bytes go in as they are read, keys come out.
class KeyDecoder {
public:
    explicit KeyDecoder(TerminalFamily family) : family_(family) {}
    void feed(std::string_view bytes) { buf_.append(bytes); }
    // The next key, or nothing when the bytes held are used up or are the start of a
    // sequence (then call again with timed_out true once the escape delay passed with no
    // further byte).
    std::optional<int> next(bool timed_out = false);
    // Bytes are held that make no key yet.
    bool holding() const { return !buf_.empty(); }
    void clear() { buf_.clear(); }

private:
    TerminalFamily family_;
    std::string buf_;
};

}  // namespace vorandel::platform

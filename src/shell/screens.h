// The fixed texts and rectangles of the interactive screens that are the shell's alone
// (the windows, boxes and panels the queue draws on are in queue/screens.h).
//
// Rows and lines are UTF-8; every character of them is in code page 437, so each counts
// as one screen cell. A row as wide as its window is written without a line end (the
// cursor wraps), and the last row of a window one character short, so that the window
// does not scroll.
#pragma once

#include <string_view>

#include "queue/screens.h"

namespace vorandel::shell::screens {

// Rows 1 to 24 of the main screen, 80 characters each.
inline constexpr std::string_view kMainRows[24] = {
    "╔12.2══════════════════════════════════════════════════════════════════════════╗",
    "║                    * * *  V O R A N D E L  R 12  * * *                       ║",
    "╚══════════════════════╦════════════════════════════════════════╦══════════════╝",
    "                       ║ OPTIONS:-                              ║               ",
    "╔═ DXF FILE SELECTION ═╣ F11 - Back to AutoCAD 12 (Shift+F11)   ╠═ DXF  QUEUE ═╗",
    "║                      ║ F1  - Select DXF files to translate    ║              ║",
    "║                      ║ F2  - Start translation of DXF files   ║              ║",
    "║                      ║ F3  - Clear all entries in DXF queue   ║              ║",
    "║                      ║ F4  - Select all DXF files in directory║              ║",
    "║                      ║ F5  - Turbo mode (no display of DXF)   ║              ║",
    "║                      ║ F10 - Toggle log file on/off           ║              ║",
    "║                      ║ ALT+F1  - Help me !                    ║              ║",
    "║                      ║ ALT+F2  - Produce deleted entity file  ║              ║",
    "║                      ║ ALT+F3  - Create batch and script file ║              ║",
    "║                      ║ ALT+F4  - Future updates !!            ║              ║",
    "║                      ╠═══ Translation Options ════════════════╣              ║",
    "║                      ║ F6  - Back to AutoCAD 2.5              ║              ║",
    "║                      ║ F7  - Back to AutoCAD 2.6              ║              ║",
    "║                      ║ F8  - Back to AutoCAD 9.0              ║              ║",
    "║                      ║ F9  - Back to AutoCAD 10.0             ║              ║",
    "╚══════════════════════╩═ESC - Exit VORANDEL ═══════════════════╩══════════════╝",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};

// Row 25: shorter than 80 characters, since the 80th column of the bottom row would
// scroll the whole screen up.
inline constexpr std::string_view kBanner =
    " VORANDEL R12 for Linux - Release 12 DXF back to AutoCAD 2.5, 2.6, 9.0, 10.0";

// The help screen (Alt+F1) and the future-updates screen (Alt+F4): 61 columns, 16 rows;
// 15 lines of 61 characters and a last of 60.
inline constexpr std::string_view kHelpLines[16] = {
    " ╔H E L P ════════════════ H E L P ════════════════ H E L P╗ ",
    " ║   To use VORANDEL, select the DXF files required by     ║ ",
    " ║ pressing the F1 key, this will display all DXF files in ║ ",
    " ║ current directory that don't end in '$'. To select a    ║ ",
    " ║ drawing for translation press 'Y' or 'N' to skip file.  ║ ",
    " ║ press 'E' to end or ESC to quit selection process.      ║ ",
    " ║   Once the DXF files have been selected the total number║ ",
    " ║ will appear in the status bar at the bottom of the      ║ ",
    " ║ screen. Before we start the the conversion(Pressing F2) ║ ",
    " ║ we can select which version of AutoCAD to translate to  ║ ",
    " ║ by pressing F6, F7, F8, F9 or F11 (Shift+F11).          ║ ",
    " ║   If all the DXF files in the current directory are to  ║ ",
    " ║ to by translated then F4 will automatically add them to ║ ",
    " ║ the queue or F3 will clear queue of DXF files.          ║ ",
    " ║   The new DXF files have a '$' added to the filename.   ║ ",
    " ╚H═E═L═P ════════════════ H E L P ════════════════ H E L P╝",
};

inline constexpr std::string_view kNextLines[16] = {
    " ╔N E X T ════════════════ N E X T ════════════════ N E X T╗ ",
    " ║                                                         ║ ",
    " ║                                                         ║ ",
    " ║ It is currently planned that VORANDEL R12 will have the ║ ",
    " ║ following features added in the near future:-           ║ ",
    " ║                                                         ║ ",
    " ║   (i) The ability to read AutoCAD drawing files (.DWG)  ║ ",
    " ║       to produce DXF files.                             ║ ",
    " ║                                                         ║ ",
    " ║  (ii) The ability to read/produce AutoCAD binary DXF    ║ ",
    " ║       files.                                            ║ ",
    " ║                                                         ║ ",
    " ║                                                         ║ ",
    " ║ A Windows and ADS version are also available.           ║ ",
    " ║                                                         ║ ",
    " ╚N E X T ════════════════ N E X T ════════════════ N E X T╝",
};

// The messages of the key loop's pop-up boxes.
inline constexpr std::string_view kTranslationComplete = "Translation complete - Hit any key";
inline constexpr std::string_view kTranslationStopped = "Translation stopped - Hit any key";
inline constexpr std::string_view kNoFilesSelected = "No DXF files selected  Hit any key";

// The help screens' rectangles, 1-based screen coordinates, inclusive.
inline constexpr queue::Rect kBigSave{10, 5, 71, 21};  // a help screen and its shadow
inline constexpr queue::Rect kBigShadow{11, 6, 71, 21};
inline constexpr queue::Rect kBigBox{10, 5, 70, 20};

}  // namespace vorandel::shell::screens

// MTEXT taken to lines of plain text and placed as single-line texts.
//
// `mtext_lines` removes the formatting codes (font, height, colour, width, tracking,
// oblique, alignment and paragraph settings up to their ';', underline, overline and strike
// switches, braces), writes a stacked fraction \S1/2; as 1/2, a non-breaking \~ as the byte
// 0x01 (`wrap` keeps it from breaking and makes it a blank: always pass the lines through it),
// and breaks lines at \P, column and stacking breaks (\N, \X), line feeds (raw or ^J).
// Escapes of characters (\U+XXXX, \M+nXXXX), %% codes and other caret codes stay for the
// text conversion after it; `\\`, `\{` and `\}` become the character itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "geom/vec.h"

namespace vorandel::geom {

std::vector<std::string> mtext_lines(std::string_view raw);

// The number of characters a line shows: UTF-8 sequences, \U+XXXX and \M+nXXXX escapes and
// %% codes count one each.
std::size_t shown_chars(std::string_view line);

// The estimated width of one character: 0.7 of the height, times the style's width factor.
double char_width(double height, double width_factor);

// Lines wrapped at words so that none is estimated wider than `width` (a word longer than
// that keeps a line of its own). A width of 0 or less breaks no line.
std::vector<std::string> wrap(const std::vector<std::string>& lines, double width, double charw);

// Where the text goes: its attachment point (71: 1 top left ... 9 bottom right), height,
// rotation in degrees, line spacing factor (44) and the character width above.
struct TextBox {
    Vec2 insert;
    double height = 1, angle = 0, spacing = 1, charw = 0.7;
    int attachment = 1;
};

// One single-line text: its text, the alignment point (TEXT 11) and the estimated start
// of its baseline (TEXT 10), and its justification (TEXT 72: 0 left, 1 centre, 2 right;
// 73: 0 baseline, 2 middle, 3 top).
struct TextPiece {
    std::string text;
    Vec2 align, start;
    int halign = 0, valign = 0;
};

// The lines (already in the output's single-byte form) placed one below the other, each
// line's attachment landing where the MTEXT puts it; the distance between baselines is
// spacing x 5/3 x height. A line longer than `maxbytes` is cut (at a blank when one is
// near, never inside a %% code) into several left-justified pieces along the same line.
std::vector<TextPiece> place(const TextBox& box, const std::vector<std::string>& lines,
                             std::size_t maxbytes = 255);

}  // namespace vorandel::geom

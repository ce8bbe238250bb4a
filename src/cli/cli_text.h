#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zorvane::cli {

// `text` without the characters a terminal takes as commands: C0 controls, DEL and C1
// controls (ESC starts every escape sequence; C1 CSI and OSC do it in one character).
// Newline and tab stay when `keep_lines` is set (an answer's text); a one-line value such
// as a stock name loses them too. Every text from a service passes through this before
// it is printed, in a terminal and in a pipe alike.
QString without_controls(const QString& text, bool keep_lines = false);

// Money as the terminal shows it: two decimals with thousands separators, "+" in front of
// a positive value when asked ("+2,040.00", "-5,218,600.00").
QString money(double value, bool with_sign = true);

// Columns a text takes in a terminal: East Asian wide and full-width characters count
// two, combining marks and zero-width characters none, everything else one.
int display_width(const QString& text);

// `text` padded with spaces to `width` columns, on the right (left-aligned) or on the left.
QString pad_right(const QString& text, int width);
QString pad_left(const QString& text, int width);

// ANSI colour around a text; the caller decides whether colours are wanted.
enum class Tone { Plain, Up, Down, Flat };
Tone tone_of(double value);  // the sign rule of the P&L colours
// A rise in red and a fall in green, or the other way round under the green-up convention.
QString paint(const QString& text, Tone tone, bool colour);

// A table of cells laid out by display width: left-aligned columns as marked, the others
// right-aligned, two spaces between columns, no trailing spaces. Each cell may carry a tone.
struct Cell {
    QString text;
    Tone tone = Tone::Plain;
};
using Row = QList<Cell>;
QString render_table(const Row& header, const QList<Row>& rows, const QList<bool>& left_aligned, bool colour);

}  // namespace zorvane::cli

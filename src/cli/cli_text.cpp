/*
 * Makes text fit for a terminal: strips control characters, measures and pads by display columns,
 * colours, and lays out tables. render_table ties these together: it cleans the header and cells
 * first, then render_clean_table measures the columns with display_width, pads, and lets paint add
 * the escape codes last. That order matters, since cleaning after painting would strip the ESC
 * characters, and measuring after painting would count the rest of each code as columns. The
 * functions keep no state of their own; paint reads the colour convention at each call.
 */
#include "cli/cli_text.h"

#include "models/color_convention.h"

#include "models/formatting.h"

#include <algorithm>

namespace zorvane::cli {

QString without_controls(const QString& text, bool keep_lines)
{
    const auto is_control = [keep_lines](QChar c) {
        const char16_t u = c.unicode();
        if (keep_lines && (u == u'\n' || u == u'\t'))
            return false;
        return u < 0x20 || (u >= 0x7f && u <= 0x9f);
    };
    // Text with nothing to remove is returned as it came, without building a second string.
    if (std::none_of(text.cbegin(), text.cend(), is_control))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!is_control(c))
            out += c;
    }
    return out;
}

QString money(double value, bool with_sign)
{
    return format_pnl_grouped(value, with_sign);
}

namespace {

bool is_zero_width(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

bool is_wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

int display_width(const QString& text)
{
    int width = 0;
    // toUcs4 joins surrogate pairs, so a character above U+FFFF is judged once, by its real code
    // point. "股票A" gives 2 + 2 + 1 = 5 columns.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || is_zero_width(c))
            continue;
        width += is_wide(c) ? 2 : 1;
    }
    return width;
}

QString pad_right(const QString& text, int width)
{
    // Text already wider than `width` comes back whole, never cut. pad_right("股票", 6) adds two
    // spaces, because the text fills four columns.
    return text + QString(std::max(0, width - display_width(text)), u' ');
}

QString pad_left(const QString& text, int width)
{
    return QString(std::max(0, width - display_width(text)), u' ') + text;
}

Tone tone_of(double value)
{
    // Zero and NaN both end as Flat, since neither comparison holds for them.
    if (value > 0)
        return Tone::Up;
    if (value < 0)
        return Tone::Down;
    return Tone::Flat;
}

QString paint(const QString& text, Tone tone, bool colour)
{
    if (!colour || tone == Tone::Plain)
        return text;
    // Red is 31, green 32; which one a rise takes follows the colour convention.
    const bool red_up = color_convention() == ColorConvention::RedUp;
    const char* code = tone == Tone::Up     ? (red_up ? "\x1b[31m" : "\x1b[32m")
                       : tone == Tone::Down ? (red_up ? "\x1b[32m" : "\x1b[31m")
                                            : "\x1b[90m";
    return QString::fromLatin1(code) + text + QStringLiteral("\x1b[0m");
}

namespace {

Row clean_row(const Row& row)
{
    Row out = row;
    for (Cell& cell : out)
        cell.text = without_controls(cell.text);
    return out;
}

QString render_clean_table(const Row& header, const QList<Row>& rows, const QList<bool>& left_aligned, bool colour)
{
    const qsizetype columns = header.size();
    QList<int> widths(columns, 0);
    const auto measure = [&](const Row& row) {
        for (qsizetype i = 0; i < columns && i < row.size(); ++i)
            widths[i] = std::max(widths[i], display_width(row.at(i).text));
    };
    // All widths must be known before the first line is emitted. The header sets the number of
    // columns: further cells in a row are ignored, and a short row is filled with empty cells.
    measure(header);
    for (const Row& row : rows)
        measure(row);

    QString out;
    const auto emit_row = [&](const Row& row) {
        QString line;
        for (qsizetype i = 0; i < columns; ++i) {
            const Cell cell = i < row.size() ? row.at(i) : Cell{};
            const bool left = i < left_aligned.size() && left_aligned.at(i);
            const bool last = i + 1 == columns;
            QString padded =
                left ? (last ? cell.text : pad_right(cell.text, widths[i])) : pad_left(cell.text, widths[i]);
            // Colour wraps the text only, never the padding, so widths stay exact.
            if (colour && cell.tone != Tone::Plain && !cell.text.isEmpty()) {
                // In a right-aligned cell the text is the tail of `padded`, so the search starts
                // there, counted in QChars and not in columns. display_width would see "[31m" and
                // "[0m" as seven columns, so padding after painting would leave the cell seven
                // short.
                const qsizetype at = padded.indexOf(cell.text, left ? 0 : padded.size() - cell.text.size());
                padded.replace(at, cell.text.size(), paint(cell.text, cell.tone, true));
            }
            if (i > 0)
                line += QStringLiteral("  ");
            line += padded;
        }
        while (line.endsWith(u' '))
            line.chop(1);
        out += line + u'\n';
    };
    emit_row(header);
    for (const Row& row : rows)
        emit_row(row);
    return out;
}

}  // namespace

// Cells hold names from the services: no terminal commands, no line breaks.
QString render_table(const Row& header, const QList<Row>& rows, const QList<bool>& left_aligned, bool colour)
{
    QList<Row> clean;
    clean.reserve(rows.size());
    for (const Row& row : rows)
        clean.append(clean_row(row));
    return render_clean_table(clean_row(header), clean, left_aligned, colour);
}

}  // namespace zorvane::cli

#pragma once

// How `zorvane-cli analyze` shows an answer on a terminal: the Markdown laid out for
// reading. Headings and **strong** text bold, list items with their marker and a hanging
// indent, tables aligned by display width, text wrapped at the terminal's width at spaces
// and between CJK characters, never inside a number or a word. Piped output stays the
// raw Markdown; this is for terminals only.

#include <QString>

namespace zorvane::cli {

// The whole text laid out for a terminal `width` columns wide. `bold`: emit the terminal's
// bold attribute (ESC[1m … ESC[0m); without it the layout is the same, plain. Control
// characters of the input are dropped (tabs become spaces): the text is data, never
// terminal codes. The result ends with a line break unless it is empty.
QString format_markdown(const QString& markdown, int width, bool bold);

// The same for an answer that arrives in pieces: each piece returns what can be laid out
// now (the blocks finished by a blank line outside a code fence), finish() the rest. The
// concatenated output equals format_markdown of the whole text for block-separated input.
class MarkdownPrinter {
public:
    MarkdownPrinter(int width, bool bold);

    QString feed(const QString& piece);
    QString finish();

private:
    QString emit_blocks(const QString& markdown);

    int m_width;
    bool m_bold;
    QString m_pending;
    bool m_printed = false;
};

}  // namespace zorvane::cli

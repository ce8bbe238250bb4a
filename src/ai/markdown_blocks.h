#pragma once

// The top-level blocks of a Markdown text as md4c, the parser behind Qt's Markdown
// importer, finds them. md4c reports text as pointers into the input, so each block's
// text span follows from its text callbacks; line breaks and padding it hands out as
// static strings count for nothing. Link reference definitions make no block at all.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace zorvane {

// The parser options of the view's dialect (GitHub's, raw HTML as text), as md4c flags:
// the same value as QTextDocument's MarkdownDialectGitHub | MarkdownNoHTML.
extern const unsigned MARKDOWN_PARSER_FLAGS;

enum class MarkdownBlockKind { Paragraph, Heading, Code, List, Quote, Table, Rule, Other };

struct MarkdownBlock {
    MarkdownBlockKind kind = MarkdownBlockKind::Other;
    // Byte offsets of the first text the block holds and just past its last; -1 for a
    // block without text (a rule, an empty heading or item, an empty code block).
    qsizetype text_begin = -1;
    qsizetype text_end = -1;
    bool fenced = false;  // a code block between fences
    // A block nested in it (an empty list item, a rule) comes before its first text or
    // after its last; for a container without text, both.
    bool starts_without_text = false;
    bool ends_without_text = false;
    // The blocks nested in it, one letter per block entered and "." per block left:
    // blocks alike in kind, span and shape are parsed alike.
    QByteArray shape;

    bool has_text() const { return text_begin >= 0; }
    bool operator==(const MarkdownBlock&) const = default;
};

// The top-level blocks of the UTF-8 text `markdown`, in order.
QList<MarkdownBlock> markdown_blocks(QByteArrayView markdown);

// The link reference definitions of the UTF-8 text `markdown`, each run of definition
// lines as the byte span of its lines (line breaks included). They are among the lines
// that no block's text covers: those that start with "[" (after at most three spaces)
// and, looked at alone, parse into no block at all.
QList<QPair<qsizetype, qsizetype>> markdown_definitions(QByteArrayView markdown);

// Lines of UTF-8 text: the start of the line that holds byte `at`, the start of the line
// after it, and whether a line holds nothing but spaces and tabs.
qsizetype line_start(QByteArrayView text, qsizetype at);
qsizetype next_line(QByteArrayView text, qsizetype at);
bool is_blank_line(QByteArrayView line);

// The same blocks with every offset moved by `by` (blocks of a part of a text, placed in
// the whole).
QList<MarkdownBlock> shifted(QList<MarkdownBlock> blocks, qsizetype by);

}  // namespace zorvane

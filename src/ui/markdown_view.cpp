#include "ui/markdown_view.h"

#include <QDesktopServices>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFragment>

namespace zorvane {

namespace {

// Pixels from the end within which the view still counts as following it.
constexpr int FOLLOW_SLACK = 4;

LinkOpener& link_opener()
{
    static LinkOpener opener;
    return opener;
}

bool is_blank(QStringView text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Leading spaces, a tab counting as four.
int indent_of(QStringView line)
{
    int indent = 0;
    for (const QChar c : line) {
        if (c == u' ')
            ++indent;
        else if (c == u'\t')
            indent += 4;
        else
            break;
    }
    return indent;
}

qsizetype leading_run(QStringView text, QChar c)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == c)
        ++n;
    return n;
}

// "```" or "~~~" (three or more) indented at most three spaces; a backtick fence's info
// string may not hold a backtick.
bool opens_fence(QStringView line, QChar& fence_char, qsizetype& fence_length)
{
    if (indent_of(line) > 3)
        return false;
    const QStringView rest = line.trimmed();
    if (rest.isEmpty() || (rest[0] != u'`' && rest[0] != u'~'))
        return false;
    const qsizetype run = leading_run(rest, rest[0]);
    if (run < 3)
        return false;
    if (rest[0] == u'`' && rest.mid(run).contains(u'`'))
        return false;
    fence_char = rest[0];
    fence_length = run;
    return true;
}

bool closes_fence(QStringView line, QChar fence_char, qsizetype fence_length)
{
    if (indent_of(line) > 3)
        return false;
    const QStringView rest = line.trimmed();
    const qsizetype run = leading_run(rest, fence_char);
    return run >= fence_length && run == rest.size();
}

bool is_atx_heading(QStringView line)
{
    const qsizetype hashes = leading_run(line, u'#');
    return hashes >= 1 && hashes <= 6 && (hashes == line.size() || line[hashes] == u' ' || line[hashes] == u'\t');
}

// A bullet ("-", "+", "*") or an ordered marker ("1." or "1)") at the left margin.
// Thematic breaks such as "* * *" also pass; that only makes the cutting more careful.
bool is_list_item(QStringView line)
{
    qsizetype marker_end = 0;
    if (!line.isEmpty() && (line[0] == u'-' || line[0] == u'+' || line[0] == u'*')) {
        marker_end = 1;
    } else {
        qsizetype digits = 0;
        while (digits < line.size() && digits < 10 && line[digits].isDigit())
            ++digits;
        if (digits == 0 || digits > 9 || digits >= line.size() || (line[digits] != u'.' && line[digits] != u')'))
            return false;
        marker_end = digits + 1;
    }
    return marker_end == line.size() || line[marker_end] == u' ' || line[marker_end] == u'\t';
}

}  // namespace

qsizetype finished_blocks_end(QStringView markdown, qsizetype from)
{
    qsizetype best = from;
    bool in_fence = false;
    QChar fence_char;
    qsizetype fence_length = 0;
    bool after_blank = false;
    bool in_list = false;
    bool after_table_row = false;
    qsizetype pos = from;
    while (pos < markdown.size()) {
        const qsizetype newline = markdown.indexOf(u'\n', pos);
        if (newline < 0)
            break;  // the last line is still being written: its kind is not known yet
        const QStringView line = markdown.mid(pos, newline - pos);
        const qsizetype next = newline + 1;
        if (in_fence) {
            if (closes_fence(line, fence_char, fence_length))
                in_fence = false;
            after_blank = false;
            pos = next;
            continue;
        }
        if (is_blank(line)) {
            after_blank = true;
            after_table_row = false;
            pos = next;
            continue;
        }
        const bool at_margin = !line[0].isSpace();
        if (at_margin) {
            const bool heading = is_atx_heading(line);
            const bool item = is_list_item(line);
            // A heading ends whatever came before it except a table, which takes it as a
            // row; after a blank line anything at the margin starts afresh, except a further
            // item of the list above (one loose list).
            if (pos > from && ((heading && !after_table_row) || (after_blank && !(item && in_list))))
                best = pos;
            if (item)
                in_list = true;
            else if (heading || after_blank)
                in_list = false;
            // A line at the margin right after a list line continues that item lazily.
        }
        if (opens_fence(line, fence_char, fence_length))
            in_fence = true;
        after_table_row = line.contains(u'|');
        after_blank = false;
        pos = next;
    }
    return best;
}

void recolour_links(QTextDocument& doc, const QColor& colour)
{
    if (!colour.isValid())
        return;
    QList<QPair<int, int>> links;  // position, length
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                links.append({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat format;
    format.setForeground(colour);
    QTextCursor cursor(&doc);
    for (const auto& [position, length] : std::as_const(links)) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

bool is_web_link(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

LinkOpener set_link_opener(LinkOpener opener)
{
    LinkOpener previous = std::move(link_opener());
    link_opener() = std::move(opener);
    return previous;
}

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    document()->setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::open_link);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownView::on_scroll_value);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownView::on_scroll_range);
}

void MarkdownView::show_markdown(const QString& markdown)
{
    if (m_is_markdown && markdown == m_shown)
        return;
    // A draft tag that closes can take back text shown before; then nothing is reusable.
    if (!m_is_markdown || m_committed.isEmpty() || !markdown.startsWith(m_committed)) {
        rebuild(markdown);
        return;
    }
    const qsizetype cut = finished_blocks_end(markdown, m_committed.size());
    m_editing = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (!remove_tail(cursor)) {
        cursor.endEditBlock();
        rebuild(markdown);
        return;
    }
    if (cut > m_committed.size()) {
        append_blocks(cursor, QStringView(markdown).mid(m_committed.size(), cut - m_committed.size()));
        m_committed = markdown.left(cut);
        mark_tail_start();
    }
    append_blocks(cursor, QStringView(markdown).mid(cut));
    cursor.endEditBlock();
    m_editing = false;
    m_shown = markdown;
}

void MarkdownView::rebuild(const QString& markdown)
{
    const int value = verticalScrollBar()->value();
    m_editing = true;
    m_committed = markdown.left(finished_blocks_end(markdown, 0));
    if (m_committed.isEmpty()) {
        // Nothing is finished yet: all of it is tail, rendered whole until a block ends.
        document()->setMarkdown(markdown, MARKDOWN_FEATURES);
        recolour_links(*document(), m_link_colour);
        m_tail_start = 0;
    } else {
        // The finished blocks are rendered exactly as a whole document would be...
        document()->setMarkdown(m_committed, MARKDOWN_FEATURES);
        recolour_links(*document(), m_link_colour);
        mark_tail_start();
        // ...and the tail goes after them as it will on every later update.
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        append_blocks(cursor, QStringView(markdown).mid(m_committed.size()));
        cursor.endEditBlock();
    }
    document()->setUndoRedoEnabled(false);
    m_editing = false;
    m_shown = markdown;
    m_plain.clear();
    m_is_markdown = true;
    if (!m_follow)
        verticalScrollBar()->setValue(value);
}

// The tail begins after the last finished block. Remember that block's formats, and the
// last top-level block group of the finished text with the document length it renders to.
void MarkdownView::mark_tail_start()
{
    const QTextBlock last = document()->lastBlock();
    m_tail_start = last.position() + last.length() - 1;
    m_last_block_format = last.blockFormat();
    m_last_char_format = last.charFormat();
    // A group without text (a rule) passes the importer's state through unchanged, so
    // the group before it belongs to the context as well.
    qsizetype start = m_committed.size();
    QTextDocument alone;
    alone.setUndoRedoEnabled(false);
    do {
        start = finished_blocks_end(QStringView(m_committed).left(start), 0);
        m_context = m_committed.mid(start);
        alone.setMarkdown(m_context, MARKDOWN_FEATURES);
    } while (start > 0 && alone.toPlainText().trimmed().isEmpty());
    m_context_end = alone.characterCount() - 1;
}

// Removes the blocks after the finished ones. When the last finished block is empty (a
// rule, the line after a table), Qt hands it the format of the block whose separator
// went, so its own formats are put back. False when that cannot be done (an empty list
// item whose list went with it); the document must then be rebuilt.
bool MarkdownView::remove_tail(QTextCursor& cursor)
{
    cursor.setPosition(m_tail_start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (cursor.blockFormat() != m_last_block_format)
        cursor.setBlockFormat(m_last_block_format);
    if (cursor.blockCharFormat() != m_last_char_format)
        cursor.setBlockCharFormat(m_last_char_format);
    return cursor.blockFormat() == m_last_block_format && cursor.blockCharFormat() == m_last_char_format;
}

// Renders `markdown` (whole top-level blocks that follow the finished ones) and puts it at
// the end of the document. Qt's importer carries state from one block into the next (a
// code block or quotation before a table adds a line to its first cell), so the text is
// rendered after the last finished block group, and only what follows that group's
// rendering is taken. It starts with an empty block: inserting a fragment joins its first block to
// the block at the insertion point, keeping that block's format, so every real block
// arrives whole, with its formats and list membership. At the start of an empty document
// the fragment's first block takes over the document's first block instead, as in a
// rendering of the whole.
void MarkdownView::append_blocks(QTextCursor& cursor, QStringView markdown)
{
    if (is_blank(markdown))
        return;
    QTextDocument part;
    part.setUndoRedoEnabled(false);
    QTextCursor blocks(&part);
    if (document()->isEmpty() || m_context_end <= 0) {
        part.setMarkdown(markdown.toString(), MARKDOWN_FEATURES);
        cursor.setPosition(document()->isEmpty() ? 0 : document()->characterCount() - 1);
    } else {
        part.setMarkdown(m_context + QStringLiteral("\n\n") + markdown.toString(), MARKDOWN_FEATURES);
        blocks.setPosition(m_context_end);
        cursor.movePosition(QTextCursor::End);
    }
    recolour_links(part, m_link_colour);
    blocks.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertFragment(QTextDocumentFragment(blocks));
}

void MarkdownView::render_again()
{
    if (m_is_markdown)
        rebuild(m_shown);
}

void MarkdownView::show_text(const QString& text)
{
    if (!m_is_markdown && !text.isEmpty() && text == m_plain)
        return;
    m_plain = text;
    m_editing = true;
    setPlainText(text);
    document()->setUndoRedoEnabled(false);
    m_editing = false;
    m_shown.clear();
    m_committed.clear();
    m_tail_start = 0;
    m_is_markdown = false;
}

void MarkdownView::clear_view()
{
    m_editing = true;
    clear();
    m_plain.clear();
    document()->setUndoRedoEnabled(false);
    m_editing = false;
    m_shown.clear();
    m_committed.clear();
    m_tail_start = 0;
    m_is_markdown = false;
    m_follow = true;
}

// A style sheet with a background leaves the viewport unfilled, so every update of the
// text also repaints the frame and the window behind it, and scrolling cannot move the
// pixels already drawn. The viewport fills itself with the same colour (the style sheet
// puts it in the palette) and is opaque again.
bool MarkdownView::event(QEvent* event)
{
    const bool handled = QTextBrowser::event(event);
    if (event->type() == QEvent::Polish)
        viewport()->setAutoFillBackground(true);
    return handled;
}

void MarkdownView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        viewport()->setAutoFillBackground(true);
}

// An empty answer that still counts as one: on a null answer QTextDocument would read a
// local file itself (an image at file:///dev/zero would never finish).
QVariant MarkdownView::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    return QVariant(QByteArray());
}

void MarkdownView::open_link(const QUrl& url)
{
    if (!is_web_link(url))
        return;
    if (const LinkOpener& opener = link_opener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void MarkdownView::on_scroll_value(int value)
{
    if (!m_editing)
        m_follow = value >= verticalScrollBar()->maximum() - FOLLOW_SLACK;
}

void MarkdownView::on_scroll_range(int min, int max)
{
    Q_UNUSED(min);
    if (m_follow)
        verticalScrollBar()->setValue(max);
}

}  // namespace zorvane

#include "ui/ai/markdown_view.h"

#include "ai/markdown_blocks.h"

#include <QDesktopServices>
#include <QHash>
#include <QImage>
#include <QEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextList>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextImageFormat>
#include <algorithm>

namespace zorvane {

namespace {

// Pixels from the end within which the view still counts as following it.
constexpr int FOLLOW_SLACK = 4;

// The most ways of cutting one text that are tried before it is left whole.
constexpr int MAX_CUT_TRIES = 6;

LinkOpener& link_opener()
{
    static LinkOpener opener;
    return opener;
}

// The Markdown parser's white space at the start of a line and in a blank line: spaces
// and tabs only. A line holding a vertical tab or an ideographic space is text to it.
bool is_blank_char(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool is_blank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), is_blank_char);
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

// The UTF-16 length of UTF-8 text that came from a QString: one unit per character, two
// for one beyond the basic plane (a lone surrogate became U+FFFD, one unit as well).
qsizetype utf16_length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Whether md4c parses the text before `at` and the text from `at` on into the blocks it
// finds in the whole (`whole`, the blocks of `text`), with a block on either side.
bool splits_alike(QByteArrayView text, const QList<MarkdownBlock>& whole, qsizetype at)
{
    QList<MarkdownBlock> parts = markdown_blocks(text.first(at));
    if (parts.isEmpty() || parts.size() >= whole.size())
        return false;
    parts += shifted(markdown_blocks(text.sliced(at)), at);
    return parts == whole;
}

// Whether the line before `at` is blank or holds text of `block`. Any other line there
// (a definition, a closing fence, an underline) may yet join the line at `at`: the
// definitions before a paragraph's text are part of it.
bool follows_block(QByteArrayView text, const MarkdownBlock& block, qsizetype at)
{
    const qsizetype line = line_start(text, at - 1);
    return is_blank_line(text.sliced(line, at - line)) ||
           (block.has_text() && line >= line_start(text, block.text_begin) && line < block.text_end);
}

// Where the text may be cut between top-level blocks `before` and `after`, most likely
// first: at the line of the first text of the block after, stepping back over its opening
// fence, or past the last line with text of the block before and the blank lines after it
// (the block after may have no text: a rule).
QList<qsizetype> cut_candidates(QByteArrayView text, const MarkdownBlock& before, const MarkdownBlock& after)
{
    QList<qsizetype> out;
    if (after.has_text()) {
        const qsizetype line = line_start(text, after.text_begin);
        out.append(after.fenced && line > 0 ? line_start(text, line - 1) : line);
    }
    if (before.has_text()) {
        qsizetype line = next_line(text, before.text_end - 1);
        while (line < text.size() && is_blank_line(text.sliced(line, next_line(text, line) - line)))
            line = next_line(text, line);
        if (!out.contains(line))
            out.append(line);
    }
    return out;
}

// Whether `text` may refer to `label` ("[1]"): the label's inside, with any run of white
// space (a line break too) matching any other, in any case. A false match only costs a
// fresh rendering.
bool uses_label(QStringView text, const QString& label)
{
    const QString inside = label.mid(1, label.size() - 2).simplified();
    if (inside.isEmpty())
        return true;
    // Every character but a letter or digit as a code (QRegularExpression::escape writes a
    // NUL as "\\0", which takes a digit after it into an octal number).
    const auto literal = [](const QString& word) {
        QString out;
        for (const char32_t c : word.toUcs4()) {
            if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
                out += QChar(char16_t(c));
            else
                out += QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
        }
        return out;
    };
    QString pattern;
    for (const QString& word : inside.split(u' '))
        pattern += (pattern.isEmpty() ? QString() : QStringLiteral("\\s+")) + literal(word);
    const QRegularExpression re(QStringLiteral("\\[\\s*") + pattern + QStringLiteral("\\s*\\]"),
                                QRegularExpression::CaseInsensitiveOption);
    return !re.isValid() || re.match(text).hasMatch();
}

// The text with every line ending as "\n". The Markdown parser also ends lines at "\r\n"
// and a lone "\r"; the view's own line scanning (where finished blocks end, which lines are
// link definitions) knows only "\n", so both see the text in this form.
QString with_plain_newlines(const QString& text)
{
    if (!text.contains(u'\r'))
        return text;
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

// A tiny transparent picture, answered for every image an answer names: a document that
// gets an empty answer loads the picture from the named file itself.
QVariant no_image()
{
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        i.fill(Qt::transparent);
        return i;
    }();
    return QVariant(image);
}

// The label of a definition line, in lower case, brackets included ("[1]").
QString definition_label(QStringView line)
{
    const QStringView rest = line.trimmed();
    return rest.left(rest.indexOf(u"]:") + 1).toString().toLower();
}

// The cells of a table row written between pipes; false when it is not one.
bool split_cells(QStringView line, QList<QStringView>& cells)
{
    const QStringView row = line.trimmed();
    if (row.size() < 2 || !row.startsWith(u'|') || !row.endsWith(u'|'))
        return false;
    qsizetype start = 1;
    for (qsizetype i = 1; i < row.size(); ++i) {
        if (row[i] == u'\\') {
            ++i;
        } else if (row[i] == u'|') {
            cells << row.mid(start, i - start);
            start = i + 1;
        }
    }
    return start == row.size();
}

bool is_delimiter_cell(QStringView cell)
{
    const QStringView c = cell.trimmed();
    qsizetype i = 0;
    if (i < c.size() && c[i] == u':')
        ++i;
    const qsizetype dashes = leading_run(c.mid(i), u'-');
    i += dashes;
    if (i < c.size() && c[i] == u':')
        ++i;
    // Three dashes at least: a cell holding "-" in an ordinary row is no delimiter.
    return dashes >= 3 && i == c.size();
}

// "| a | b | |---|---| | 1 | 2 |" (rows joined by an empty cell) as separate rows; an
// empty string when the line is not such a table.
QString one_line_table_rows(QStringView line)
{
    QList<QStringView> cells;
    if (!split_cells(line, cells))
        return {};
    // The header is everything before the first run of delimiter cells, which must be as
    // long as the header and follow it after one empty joining cell.
    qsizetype first = 0;
    while (first < cells.size() && !is_delimiter_cell(cells[first]))
        ++first;
    const qsizetype columns = first - 1;
    if (columns < 1 || !cells[first - 1].trimmed().isEmpty())
        return {};
    qsizetype run = 0;
    while (first + run < cells.size() && is_delimiter_cell(cells[first + run]))
        ++run;
    // Header, joint, delimiter row, then a joint before each data row.
    if (run != columns || (cells.size() - 2 * columns - 1) % (columns + 1) != 0)
        return {};
    const auto row_text = [&cells](qsizetype from, qsizetype count) {
        QString out = QStringLiteral("|");
        for (qsizetype k = from; k < from + count; ++k)
            out += cells[k].toString() + u'|';
        return out;
    };
    QString out = row_text(0, columns) + u'\n' + row_text(first, columns);
    for (qsizetype at = first + columns; at < cells.size(); at += columns + 1) {
        if (!cells[at].trimmed().isEmpty())
            return {};
        out += u'\n' + row_text(at + 1, columns);
    }
    return out;
}

}  // namespace

qsizetype finished_blocks_end(QStringView markdown, qsizetype from)
{
    // The last line is still being written: its kind is not known yet.
    const qsizetype complete = markdown.lastIndexOf(u'\n') + 1;
    if (complete <= from)
        return from;
    const QByteArray text = markdown.sliced(from, complete - from).toUtf8();
    const QList<MarkdownBlock> blocks = markdown_blocks(text);
    // Qt's importer keeps an empty list item pending until the next list takes it: from a
    // block that ends with one (or is one) to the next list with text, no cut.
    QList<bool> pending(blocks.size());  // after block i
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const bool before = i > 0 && pending[i - 1];
        pending[i] = blocks[i].ends_without_text ||
                     (before && !(blocks[i].kind == MarkdownBlockKind::List && blocks[i].has_text()));
    }
    // From the last pair of blocks back, the first cut that leaves both parts parsed as
    // the whole is.
    int tries = 0;
    for (qsizetype i = blocks.size() - 1; i > 0 && tries < MAX_CUT_TRIES; --i) {
        const MarkdownBlock& before = blocks[i - 1];
        const MarkdownBlock& after = blocks[i];
        if (pending[i - 1] || after.starts_without_text)
            continue;
        for (const qsizetype at : cut_candidates(text, before, after)) {
            if (at <= 0 || at >= text.size() || !follows_block(text, before, at) || tries++ >= MAX_CUT_TRIES)
                continue;
            if (splits_alike(text, blocks, at))
                return from + utf16_length(text.first(at));
        }
    }
    return from;
}

void render_markdown(QTextDocument& doc, const QString& markdown, const QColor& link_colour, const QString& before,
                     const QString& after)
{
    // The importer lays out each image as it inserts it, and Qt loads a picture it is not
    // given from the named file (a FIFO there blocks the thread): every document is given
    // one before any image reaches it.
    doc.setResourceProvider([](const QUrl&) { return no_image(); });
    QString text = with_plain_newlines(markdown);
    // Definitions render to nothing and change no state of the text after them. Those
    // after the text follow a blank line: they come after finished blocks only, which a
    // blank line ends. The parser resolves a reference by how many definitions there are
    // and in which order (a label written with a space before its "]" finds its
    // definition only in some layouts of its table), so a part sees them all, in order.
    if (!before.isEmpty())
        text.prepend(before + u'\n');
    if (!after.isEmpty()) {
        // Only the line breaks the text lacks: an open fence in a list item would take
        // more blank lines into its code.
        if (!text.endsWith(QLatin1String("\n\n")))
            text += text.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n");
        text += after;
    }
    doc.setMarkdown(text, MARKDOWN_FEATURES);
    replace_images_with_alt_text(doc);
    recolour_links(doc, link_colour);
}

QList<LinkDefinition> link_definitions(QStringView markdown)
{
    QList<LinkDefinition> out;
    // Every definition has its label's "]:" (answers rarely do).
    if (!markdown.contains(QStringLiteral("]:")))
        return out;
    // The last line counts too: a rendering of the text so far takes it as complete.
    const QByteArray text = markdown.toUtf8();
    qsizetype pos = 0;
    qsizetype units = 0;  // the UTF-16 position of pos
    for (const auto& [begin, end] : markdown_definitions(text)) {
        units += utf16_length(QByteArrayView(text).sliced(pos, begin - pos));
        QString lines = QString::fromUtf8(QByteArrayView(text).sliced(begin, end - begin));
        if (lines.endsWith(u'\n'))
            lines.chop(1);
        // One definition alone stands without its indentation.
        out.append({units, lines.contains(u'\n') ? lines : lines.trimmed()});
        pos = begin;
    }
    return out;
}

void replace_images_with_alt_text(QTextDocument& doc)
{
    QList<QPair<int, QTextImageFormat>> images;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            // One object character per image; a fragment may hold several alike.
            for (int k = 0; k < fragment.length(); ++k)
                images.append({fragment.position() + k, fragment.charFormat().toImageFormat()});
        }
    }
    if (images.isEmpty())
        return;
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        const QTextImageFormat& image = it->second;
        QString alt = image.property(QTextFormat::ImageAltText).toString().trimmed();
        if (alt.isEmpty())
            alt = QStringLiteral("[图片]");
        QTextCharFormat text_format = image;
        for (const int property :
             {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
              int(QTextFormat::ImageHeight), int(QTextFormat::ImageQuality), int(QTextFormat::ImageAltText),
              int(QTextFormat::ImageTitle)})
            text_format.clearProperty(property);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + 1, QTextCursor::KeepAnchor);
        cursor.insertText(alt, text_format);
    }
    cursor.endEditBlock();
}

QString split_one_line_tables(const QString& markdown)
{
    if (!markdown.contains(u'|'))
        return markdown;
    // Code stays as written, and so does a table's every row.
    const QByteArray text = markdown.toUtf8();
    QList<QPair<qsizetype, qsizetype>> kept;  // UTF-16 spans of code and tables
    for (const MarkdownBlock& block : markdown_blocks(text)) {
        if (block.has_text() && (block.kind == MarkdownBlockKind::Code || block.kind == MarkdownBlockKind::Table))
            kept.append({utf16_length(QByteArrayView(text).first(line_start(text, block.text_begin))),
                         utf16_length(QByteArrayView(text).first(block.text_end))});
    }
    QString out;
    out.reserve(markdown.size() + 64);
    bool after_table_row = false;
    qsizetype next_kept = 0;
    qsizetype pos = 0;
    while (pos < markdown.size()) {
        qsizetype newline = markdown.indexOf(u'\n', pos);
        const qsizetype end = newline < 0 ? markdown.size() : newline;
        const QStringView line = QStringView(markdown).mid(pos, end - pos);
        while (next_kept < kept.size() && kept[next_kept].second <= pos)
            ++next_kept;
        const bool in_kept = next_kept < kept.size() && kept[next_kept].first <= end;
        QString rows;
        if (!in_kept && !after_table_row && indent_of(line) <= 3 && line.contains(u'|'))
            rows = one_line_table_rows(line);  // a row of a table written properly stays
        after_table_row = line.trimmed().startsWith(u'|');
        if (rows.isEmpty())
            out += line;
        else
            out += rows;
        if (newline >= 0)
            out += u'\n';
        pos = end + 1;
    }
    return out;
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

void MarkdownView::show_markdown(const QString& text)
{
    const QString markdown = with_plain_newlines(text);
    if (m_is_markdown && markdown == m_shown)
        return;
    // A draft tag that closes can take back text shown before; then nothing is reusable.
    if (!m_is_markdown || m_committed == 0 || !markdown.startsWith(committed())) {
        rebuild(markdown);
        return;
    }
    // A reference link shows as "[x][1]" until its definition arrives, which may be long
    // after; finished blocks that use a label defined only now are rendered again. So are
    // those using a label whose definition the next characters took back ("[1]: url"
    // followed by "(" is no definition).
    // Any change of the definitions counts for every label in use: how the parser finds
    // one definition can depend on all the others.
    const QList<LinkDefinition> definitions = link_definitions(markdown);
    if (definitions != m_definitions) {
        const auto in_use = [this](const QList<LinkDefinition>& list) {
            // A run of definitions over several lines may define more than its first label:
            // any reference in the finished text may use one of them.
            return std::any_of(list.cbegin(), list.cend(), [this](const LinkDefinition& d) {
                return d.line.contains(u'\n') ? committed().contains(u'[')
                                              : uses_label(committed(), definition_label(d.line));
            });
        };
        if (in_use(definitions) || in_use(m_definitions)) {
            rebuild(markdown);
            return;
        }
        m_definitions = definitions;
    }
    const qsizetype cut = finished_blocks_end(markdown, m_committed);
    m_editing = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (!remove_tail(cursor)) {
        cursor.endEditBlock();
        rebuild(markdown);
        return;
    }
    // From here on the finished blocks are a prefix of the new text (checked above).
    m_shown = markdown;
    if (cut > m_committed) {
        append_blocks(cursor, m_committed, cut);
        m_committed = cut;
        mark_tail_start();
    }
    append_blocks(cursor, cut, markdown.size());
    cursor.endEditBlock();
    m_editing = false;
}

void MarkdownView::rebuild(const QString& markdown)
{
    const int value = verticalScrollBar()->value();
    m_editing = true;
    m_shown = markdown;
    m_committed = finished_blocks_end(markdown, 0);
    m_definitions = link_definitions(markdown);
    if (m_committed == 0) {
        // Nothing is finished yet: all of it is tail, rendered whole until a block ends.
        render_markdown(*document(), markdown, m_link_colour);
        m_tail_start = 0;
        m_context_start = 0;
        m_context_end = 0;
    } else {
        // The finished blocks are rendered exactly as a whole document would be...
        render_markdown(*document(), committed().toString(), m_link_colour, {}, definitions_after(m_committed));
        mark_tail_start();
        // ...and the tail goes after them as it will on every later update.
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        append_blocks(cursor, m_committed, markdown.size());
        cursor.endEditBlock();
    }
    document()->setUndoRedoEnabled(false);
    m_editing = false;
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
    qsizetype start = m_committed;
    QTextDocument alone;
    alone.setUndoRedoEnabled(false);
    do {
        start = finished_blocks_end(committed().left(start), 0);
        m_context_start = start;
        render_markdown(alone, committed().mid(start).toString(), QColor(), definitions_before(start),
                        definitions_after(m_committed));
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

// Renders the text from `from` to `to` (whole top-level blocks that follow the finished
// ones) and puts it at the end of the document. Qt's importer carries state from one block
// into the next (a code block or quotation before a table adds a line to its first cell),
// so the text is rendered from the start of the last finished block group on, and only
// what follows that group's rendering is taken. It starts with an empty block: inserting
// a fragment joins its first block to the block at the insertion point, keeping that
// block's format, so every real block
// arrives whole, with its formats and list membership. At the start of an empty document
// the fragment's first block takes over the document's first block instead, as in a
// rendering of the whole.
void MarkdownView::append_blocks(QTextCursor& cursor, qsizetype from, qsizetype to)
{
    const QStringView markdown = QStringView(m_shown).sliced(from, to - from);
    if (is_blank(markdown))
        return;
    QTextDocument part;
    part.setUndoRedoEnabled(false);
    int start = 0;
    if (document()->isEmpty() || m_context_end <= 0) {
        render_markdown(part, markdown.toString(), m_link_colour, definitions_before(from), definitions_after(to));
        cursor.setPosition(document()->isEmpty() ? 0 : document()->characterCount() - 1);
    } else {
        // The text as written from the group on: an open fence in a list item takes blank
        // lines into its code, so none may be added between the group and what follows.
        render_markdown(part, m_shown.sliced(m_context_start, to - m_context_start), m_link_colour,
                        definitions_before(m_context_start), definitions_after(to));
        start = m_context_end;
        cursor.movePosition(QTextCursor::End);
    }
    // The importer replaces the document's content, so the cursor is made afterwards.
    QTextCursor blocks(&part);
    blocks.setPosition(start);
    blocks.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertFragment(QTextDocumentFragment(blocks));
}

QString MarkdownView::definitions_before(qsizetype from) const
{
    QString out;
    for (const LinkDefinition& d : m_definitions) {
        if (d.position >= from)
            break;
        out += d.line + u'\n';
    }
    return out;
}

QString MarkdownView::definitions_after(qsizetype to) const
{
    QString out;
    for (const LinkDefinition& d : m_definitions) {
        if (d.position >= to)
            out += d.line + u'\n';
    }
    return out;
}

void MarkdownView::append_notice(const QString& text)
{
    m_editing = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), bold);
    cursor.insertText(text, bold);
    m_editing = false;
    // The document is no longer the rendering of m_shown.
    m_is_markdown = false;
    m_plain.clear();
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
    m_committed = 0;
    m_definitions.clear();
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
    m_committed = 0;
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

// Answers for everything the document asks for, so that Qt never reads a file itself.
QVariant MarkdownView::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(name);
    if (type == QTextDocument::ImageResource)
        return no_image();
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

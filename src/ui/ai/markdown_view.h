#pragma once

// A read-only Markdown browser for text that grows while a model writes it. Every update
// keeps the blocks that are already finished and re-renders only the unfinished tail, so
// the cost of a piece does not grow with the length of the answer. The text is untrusted:
// raw HTML shows as text, nothing is loaded from disk or network, and only web links
// open (in the system browser).

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextBrowser>
#include <QTextFormat>
#include <QTextDocument>
#include <QUrl>
#include <functional>

class QTextCursor;

namespace zorvane {

// GitHub's dialect (headings, emphasis, lists, tables, links) with raw HTML shown as text.
inline constexpr QTextDocument::MarkdownFeatures MARKDOWN_FEATURES =
    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);

// The end of the finished top-level blocks of `markdown`, searching from `from` (0 or an
// earlier result): the start of the last line at or after `from` that begins a new
// top-level block, such that rendering the text before and the text after it separately
// gives the blocks of rendering the whole. `from` when no such line exists yet. The
// blocks are md4c's (the parser of Qt's importer), of the complete lines only; a cut is
// made only where md4c parses both parts into the blocks of the whole, never inside a
// paragraph's definitions and never beside an empty list item.
qsizetype finished_blocks_end(QStringView markdown, qsizetype from = 0);

// Renders `markdown` into `doc` as the view shows it: images become their alt text (the
// view never loads a picture), links take `link_colour` (when valid). `before` and
// `after` are link reference definitions (one a line) put before and after the text, so
// that a part of an answer resolves references defined elsewhere in it.
void render_markdown(QTextDocument& doc, const QString& markdown, const QColor& link_colour = {},
                     const QString& before = {}, const QString& after = {});

// A link reference definition ("[1]: https://…") on a line of its own that starts a
// block: where the line starts and the line without its indentation.
struct LinkDefinition {
    qsizetype position = 0;
    QString line;
    bool operator==(const LinkDefinition&) const = default;
};

// The link reference definitions of `markdown`, in order.
QList<LinkDefinition> link_definitions(QStringView markdown);

// Replaces every image of `doc` with its alt text, or "[图片]" when it has none.
void replace_images_with_alt_text(QTextDocument& doc);

// A table that a model wrote on one line ("| a | b | |---|---| | 1 | 2 |") split into its
// rows; every other line stays as it is.
QString split_one_line_tables(const QString& markdown);

// Gives every link of `doc` the text colour `colour` (nothing for an invalid colour).
// Qt's importer paints links in the application palette's link colour, a dark blue that
// cannot be read on the dark theme's background.
void recolour_links(QTextDocument& doc, const QColor& colour);

// http and https links only: anything else in a model's answer (file:, javascript:,
// custom schemes) must never reach the desktop.
bool is_web_link(const QUrl& url);

// Opens a web link in the system browser. Tests replace it; returns the function in force
// before. An empty function brings back QDesktopServices::openUrl.
using LinkOpener = std::function<void(const QUrl&)>;
LinkOpener set_link_opener(LinkOpener opener);

class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget* parent = nullptr);

    // Shows `markdown` rendered. When the text shown before is a prefix of it, the finished
    // blocks stay and only the rest is rendered; otherwise the document is rebuilt.
    void show_markdown(const QString& markdown);
    // Shows `text` as it stands (status messages).
    void show_text(const QString& text);
    // Adds `text` as a paragraph of its own in bold under what is shown (a failure notice
    // under a partial answer). The next show_markdown() renders afresh.
    void append_notice(const QString& text);
    // Renders the Markdown on show anew, for colours taken from the palette (links).
    void render_again();
    // Empties the view (the placeholder shows) and follows the end again.
    void clear_view();
    // The colour of links rendered from now on (render_again() repaints those on show);
    // invalid: the importer's own.
    void set_link_colour(const QColor& colour) { m_link_colour = colour; }

    // The Markdown on show, empty while plain text or nothing is shown.
    const QString& shown_markdown() const { return m_shown; }
    // How much of it has been rendered for good (its finished blocks).
    qsizetype committed_length() const { return m_committed; }

    // Whether the view keeps the last line in sight as text arrives: true until the user
    // scrolls up, and again once they scroll back to the end.
    bool following_end() const { return m_follow; }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // No images or other resources: a model's answer must not make the program read files.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void rebuild(const QString& markdown);
    QStringView committed() const { return QStringView(m_shown).left(m_committed); }
    void append_blocks(QTextCursor& cursor, qsizetype from, qsizetype to);
    // The definitions of the text on show that lie before `from` or at or after `to`, as
    // render_markdown() takes them: a part is rendered with exactly the definitions of
    // the whole answer, in the same order, as one rendering of the whole sees them.
    QString definitions_before(qsizetype from) const;
    QString definitions_after(qsizetype to) const;
    void mark_tail_start();
    bool remove_tail(QTextCursor& cursor);
    void open_link(const QUrl& url);
    void on_scroll_value(int value);
    void on_scroll_range(int min, int max);

    QString m_shown;                       // the Markdown on show
    QString m_plain;                       // the plain text on show
    qsizetype m_committed = 0;             // the length of its finished blocks, rendered once
    int m_tail_start = 0;                  // document position where the tail's blocks begin
    QTextBlockFormat m_last_block_format;  // of the last finished block
    QTextCharFormat m_last_char_format;
    QList<LinkDefinition> m_definitions;  // of the text on show
    qsizetype m_context_start = 0;        // where the last top-level block group of m_committed starts
    int m_context_end = 0;                // the document length it renders to on its own
    QColor m_link_colour;
    bool m_is_markdown = false;
    bool m_follow = true;
    bool m_editing = false;  // our own edits move the scroll bar; that is not the user
};

}  // namespace zorvane

/*
 * Lays Markdown out for a terminal. format_markdown walks the lines and recognises one block at a
 * time; inline_spans, atoms_of and wrap then turn a block's text into bold spans, unbreakable
 * atoms and finished lines. Tables skip the wrapping and are padded by display width.
 * MarkdownPrinter holds streamed text back until a blank line outside a fence completes some
 * blocks, then sends them down the same path. Its pieces must be fed in order and finish() called
 * last, because the held text and the blank line between outputs depend on what came before.
 */
#include "cli/cli_markdown.h"

#include "cli/cli_text.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace zorvane::cli {
namespace {

// The bold codes take no columns on screen, so wrap and render_table add them to the text without
// counting them in any width.
const QString BOLD_ON = QStringLiteral("\x1b[1m");
const QString BOLD_OFF = QStringLiteral("\x1b[0m");

// The answer's own text: commands for the terminal removed, tabs as spaces.
QString printable(const QString& text)
{
    // Controls go before any parsing, so the escape codes in the result are those added by the
    // layout itself. A tab is a fixed four spaces whatever its column, which makes a tab-indented
    // list item two levels deep.
    return without_controls(text, true).replace(u'\t', QStringLiteral("    "));
}

int char_width(char32_t c)
{
    return display_width(QString::fromUcs4(&c, 1));
}

bool is_wide(char32_t c)
{
    return char_width(c) == 2;
}

// CJK punctuation that may not begin a line, and the kind that may not end one.
bool closes(char32_t c)
{
    // The ASCII marks matter after a wide character, where they would otherwise start an atom that
    // could begin a line. The range test keeps the cast from cutting a larger code point down to a
    // listed one: U+1FF0C would turn into U+FF0C, the wide comma.
    static const QString set = QStringLiteral("，。、；：？！）」』”’》〉】〕…％,.;:?!)]}%");
    return c < 0x10000 && set.contains(QChar(char16_t(c)));
}

bool opens(char32_t c)
{
    static const QString set = QStringLiteral("（「『“‘《〈【〔");
    return c < 0x10000 && set.contains(QChar(char16_t(c)));
}

// A piece of inline text and whether it is strong.
struct Span {
    // Raw text with the markers already removed; it may still hold runs of spaces, which atoms_of
    // collapses.
    QString text;
    bool bold = false;
};

// Inline Markdown to spans: **strong** / __strong__ become bold; *emphasis*, `code`,
// links and images keep their text; backslash escapes their character. Markers without
// a partner stay as they are.
QList<Span> inline_spans(const QString& text)
{
    QList<Span> spans;
    QString current;
    bool bold = false;
    // Must run before bold flips, so that the text gathered so far keeps the state it was read in.
    // Empty text adds no span.
    const auto flush = [&] {
        if (!current.isEmpty())
            spans.append({current, bold});
        current.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Tested first, so an escaped marker is not taken as an opener below. A backslash before
        // any other character is ordinary text: "C:\dir" stays as it is.
        if (c == u'\\' && i + 1 < n && QStringLiteral("\\`*_{}[]()#+-.!|<>~").contains(text.at(i + 1))) {
            current += text.at(++i);
            continue;
        }
        if (c == u'`') {
            // The whole run of ticks is the fence, so a shorter run inside is content: "``a`b``"
            // has two ticks, finds its partner at index 5 and yields "a`b". Without a partner the
            // ticks are kept as text.
            qsizetype ticks = 1;
            while (i + ticks < n && text.at(i + ticks) == u'`')
                ++ticks;
            const QString fence(ticks, u'`');
            const qsizetype end = text.indexOf(fence, i + ticks);
            if (end > 0) {
                current += text.mid(i + ticks, end - i - ticks).trimmed();
                // Stops on the last character used, since the loop's own step moves past it. The
                // branches below set i the same way.
                i = end + ticks - 1;
                continue;
            }
            current += fence;
            i += ticks - 1;
            continue;
        }
        if ((c == u'*' || c == u'_') && i + 1 < n && text.at(i + 1) == c) {
            const QString marker(2, c);
            // An opener needs a partner further on with text in between, so "2 ** 3" and "****"
            // stay as written. Once bold is on, no search is needed.
            if (bold || text.indexOf(marker, i + 2) > i + 2) {
                flush();
                bold = !bold;
                ++i;
                continue;
            }
        }
        // An underscore after a letter or digit opens nothing, which keeps names such as
        // "snake_case_name" whole. An asterisk has no such condition.
        if (c == u'*' || (c == u'_' && (i == 0 || !text.at(i - 1).isLetterOrNumber()))) {
            // Emphasis: the markers go when a partner follows within the text and the
            // opening one is not followed by a space ("3 * 4" stays).
            const qsizetype end = text.indexOf(c, i + 1);
            if (end > i + 1 && !text.at(i + 1).isSpace() && !text.at(end - 1).isSpace()) {
                current += text.mid(i + 1, end - i - 1);
                i = end;
                continue;
            }
        }
        if (c == u'!' && i + 1 < n && text.at(i + 1) == u'[') {
            const qsizetype close = text.indexOf(QStringLiteral("]("), i + 2);
            const qsizetype paren = close < 0 ? -1 : text.indexOf(u')', close + 2);
            if (paren > 0) {
                // Just the image's description is kept; its address is dropped, unlike a link's.
                current += text.mid(i + 2, close - i - 2);
                i = paren;
                continue;
            }
        }
        if (c == u'[') {
            const qsizetype close = text.indexOf(QStringLiteral("]("), i + 1);
            const qsizetype paren = close < 0 ? -1 : text.indexOf(u')', close + 2);
            // A label holding another bracket is refused, so the link can start at the inner one:
            // in "[x] [a](u)" the first bracket is kept as text and the result is "[x] a (u)".
            if (paren > 0 && !text.mid(i + 1, close - i - 1).contains(u'[')) {
                const QString label = text.mid(i + 1, close - i - 1);
                const QString url = text.mid(close + 2, paren - close - 2).trimmed();
                current += label;
                // An address that equals its label is not printed twice.
                if (!url.isEmpty() && url != label)
                    current += QStringLiteral(" (") + url + u')';
                i = paren;
                continue;
            }
        }
        current += c;
    }
    flush();
    return spans;
}

QString plain_of(const QList<Span>& spans)
{
    // Bold flags are lost here. The caller pads plain cells and makes the header row bold by
    // itself.
    QString out;
    for (const Span& s : spans)
        out += s.text;
    return out;
}

// The unit the wrapping moves: a run of narrow characters (a word, a number, "+3.5%")
// or one wide character, with the punctuation that must stay beside it.
struct Atom {
    QString text;
    bool bold = false;
    int width = 0;
    bool space_before = false;  // a space separates it from the atom before
    bool glued = false;         // no line break between it and the atom before
};

QList<Atom> atoms_of(const QList<Span>& spans)
{
    // Works on code points, so a character stored as two UTF-16 units is measured once and not
    // split. "涨3.5%了" gives three atoms, "涨", "3.5%" and "了", with a possible line break on either
    // side of the number.
    QList<Atom> atoms;
    bool pending_space = false;
    bool glue_next = false;
    bool narrow_run = false;  // the last atom is a narrow run that may grow
    for (const Span& span : spans) {
        for (const char32_t c : span.text.toUcs4()) {
            if (c == U' ' || c == U'\u3000') {
                // Leading spaces vanish and a run of them, ideographic ones included, counts as
                // one. The space is remembered for the next atom rather than stored, so one at the
                // end of the text disappears.
                pending_space = !atoms.isEmpty();
                narrow_run = false;
                continue;
            }
            const QString ch = QString::fromUcs4(&c, 1);
            const int w = char_width(c);
            const bool wide = w == 2;
            // A change of boldness starts a new atom even inside a word, because an atom has a
            // single bold flag; the glue set below then holds the two parts together.
            if (!wide && narrow_run && !pending_space && atoms.last().bold == span.bold) {
                atoms.last().text += ch;
                atoms.last().width += w;
                continue;
            }
            Atom atom;
            atom.text = ch;
            atom.bold = span.bold;
            atom.width = w;
            // A space overrides every reason for glue: text after it may start a new line, even
            // closing punctuation.
            atom.space_before = pending_space;
            // No break before closing punctuation, after opening punctuation, or inside a
            // narrow run that only changes its boldness.
            atom.glued = !atoms.isEmpty() && !pending_space &&
                         (closes(c) || glue_next || (!wide && narrow_run && atoms.last().bold != span.bold));
            atoms.append(atom);
            pending_space = false;
            glue_next = opens(c);
            narrow_run = !wide;
        }
    }
    return atoms;
}

// Lines of at most `width` columns after the first line's `first` and the following
// lines' `rest` prefix (an atom wider than a line gets a line of its own, whole).
QStringList wrap(const QList<Span>& spans, int width, const QString& first, const QString& rest, bool bold)
{
    const QList<Atom> atoms = atoms_of(spans);
    // Groups of glued atoms move together.
    struct Group {
        QList<Atom> atoms;
        int width = 0;
        bool space_before = false;
    };
    // Glue ties an atom to the one before it, so a group runs until the next atom without glue.
    // "（涨）" is three atoms but one group of width 6, and the brackets cannot be parted from their
    // character.
    QList<Group> groups;
    for (const Atom& a : atoms) {
        if (groups.isEmpty() || !a.glued) {
            groups.append(Group{});
            groups.last().space_before = a.space_before;
        }
        groups.last().atoms.append(a);
        groups.last().width += a.width + (a.space_before && groups.last().atoms.size() > 1 ? 1 : 0);
    }

    QStringList lines;
    QString line = first;
    // Counts columns, prefix included, and not characters: a wide character adds 2 and an escape
    // code adds nothing.
    int used = display_width(first);
    const int rest_width = display_width(rest);
    bool line_empty = true;
    bool in_bold = false;
    // Bold is switched off at each line end and turned on again by the next bold atom, so a prefix
    // such as the quote bar is not printed bold.
    const auto end_line = [&] {
        if (in_bold)
            line += BOLD_OFF;
        in_bold = false;
        lines.append(line);
        line = rest;
        used = rest_width;
        line_empty = true;
    };
    for (const Group& g : groups) {
        // With width 10 and 8 columns used, a spaced group of 2 needs 8 + 1 + 2 = 11 and moves to
        // the next line. On an empty line nothing is tested, so an overlong group is placed there
        // whole instead of looping for room.
        const int gap = (!line_empty && g.space_before) ? 1 : 0;
        if (!line_empty && used + gap + g.width > width)
            end_line();
        // line_empty is read again because end_line may just have set it; the space at a break is
        // then dropped rather than printed after the prefix.
        if (!line_empty && g.space_before) {
            line += u' ';
            ++used;
        }
        for (qsizetype k = 0; k < g.atoms.size(); ++k) {
            const Atom& a = g.atoms.at(k);
            if (k > 0 && a.space_before) {
                line += u' ';
                ++used;
            }
            if (bold && a.bold != in_bold) {
                line += a.bold ? BOLD_ON : BOLD_OFF;
                in_bold = a.bold;
            }
            line += a.text;
            used += a.width;
        }
        line_empty = false;
    }
    // Text without any group still gives one line made of the prefix, so an empty list item keeps
    // its marker and callers get at least one line.
    if (!line_empty || lines.isEmpty())
        end_line();
    return lines;
}

QList<Span> all_bold(QList<Span> spans)
{
    for (Span& s : spans)
        s.bold = true;
    return spans;
}

// Whether the two lines meet without a space: a line break in Chinese text is no word gap.
bool joins_tight(const QString& before, const QString& after)
{
    // Also keeps last() and first() below from being called on an empty list.
    if (before.isEmpty() || after.isEmpty())
        return true;
    const char32_t last = before.toUcs4().last();
    const char32_t next = after.toUcs4().first();
    // One wide side is enough: a line ending in "涨" joins "abc" directly, while "foo" and "bar"
    // get a space.
    return is_wide(last) || is_wide(next);
}

QString join_lines(const QStringList& lines)
{
    QString out;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (!out.isEmpty() && !joins_tight(out, line))
            out += u' ';
        out += line;
    }
    return out;
}

QStringList split_cells(QString row)
{
    // The outer pipes are optional and go first: "| a | b |" has to give two cells, not four with
    // empty ends. A final "\|" is cell text and stays. Even an empty row yields one empty cell.
    row = row.trimmed();
    if (row.startsWith(u'|'))
        row.remove(0, 1);
    if (row.endsWith(u'|') && !row.endsWith(QStringLiteral("\\|")))
        row.chop(1);
    QStringList cells;
    QString cell;
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (row.at(i) == u'\\' && i + 1 < row.size() && row.at(i + 1) == u'|') {
            cell += u'|';
            ++i;
        } else if (row.at(i) == u'|') {
            cells.append(cell.trimmed());
            cell.clear();
        } else {
            cell += row.at(i);
        }
    }
    cells.append(cell.trimmed());
    return cells;
}

// Matches runs of dashes with optional colons, as in "|---|:-:|". The pipes are optional too, so a
// bare "---" also matches; the caller therefore asks for a pipe in the line above before it sees a
// table.
const QRegularExpression& delimiter_row()
{
    static const QRegularExpression re(QStringLiteral("^\\s*\\|?\\s*:?-+:?\\s*(\\|\\s*:?-+:?\\s*)*\\|?\\s*$"));
    return re;
}

enum class Align { Left, Right, Centre };

QStringList render_table(const QStringList& rows, bool bold)
{
    // The second row must be the delimiter row, so at least two rows are required; format_markdown
    // passes the header and that row first. No terminal width comes in, so wide tables are neither
    // wrapped nor cut.
    const QStringList delimiters = split_cells(rows.at(1));
    QList<Align> aligns;
    for (const QString& d : delimiters) {
        const bool left = d.startsWith(u':');
        const bool right = d.endsWith(u':');
        // ":-:" centres, "-:" aligns right, and ":-" or "-" aligns left.
        aligns.append(left && right ? Align::Centre : right ? Align::Right : Align::Left);
    }
    QList<QStringList> table;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r == 1)
            continue;
        QStringList cells;
        for (const QString& cell : split_cells(rows.at(r)))
            cells.append(plain_of(inline_spans(cell)));
        table.append(cells);
    }
    // The longest row sets the column count, so extra cells are not lost. Shorter rows are filled
    // with blanks, and columns past the delimiter row align left.
    qsizetype columns = aligns.size();
    for (const QStringList& row : table)
        columns = std::max(columns, row.size());
    QList<int> widths(columns, 0);
    for (const QStringList& row : table) {
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], display_width(row.at(c)));
    }
    QStringList out;
    for (qsizetype r = 0; r < table.size(); ++r) {
        QString line;
        for (qsizetype c = 0; c < columns; ++c) {
            const QString text = c < table.at(r).size() ? table.at(r).at(c) : QString();
            const Align align = c < aligns.size() ? aligns.at(c) : Align::Left;
            const int room = widths.at(c) - display_width(text);
            // An odd remainder goes to the right when centring: room 3 puts 1 space before and 2
            // after.
            const int before = align == Align::Right ? room : align == Align::Centre ? room / 2 : 0;
            QString cell = QString(before, u' ') +
                           (r == 0 && bold && !text.isEmpty() ? BOLD_ON + text + BOLD_OFF : text) +
                           QString(room - before, u' ');
            if (c > 0)
                line += QStringLiteral("  ");
            line += cell;
        }
        // The padding lies outside the bold codes, so it can be trimmed from a header line as
        // well.
        while (line.endsWith(u' '))
            line.chop(1);
        out.append(line);
        if (r == 0) {
            int total = 0;
            for (int w : widths)
                total += w;
            // Covers the columns and the two-space gaps between them: widths 4 and 6 give 4 + 6 +
            // 2 = 12.
            out.append(QString(total + 2 * int(std::max<qsizetype>(0, columns - 1)), u'─'));
        }
    }
    return out;
}

const QRegularExpression& list_item()
{
    // Captures indent, marker, the spaces after it and the text. A space or the line's end must
    // follow the marker, so "-5%" and "3.5" are not items.
    static const QRegularExpression re(QStringLiteral("^( *)([-*+]|\\d{1,9}[.)])( +|$)(.*)$"));
    return re;
}

const QRegularExpression& fence_open()
{
    // The captured run of three or more marks doubles as the text a closing line must start with.
    static const QRegularExpression re(QStringLiteral("^ {0,3}(`{3,}|~{3,})"));
    return re;
}

}  // namespace

// The order of the tests carries meaning. "---" right under paragraph lines is a heading underline
// and so is tested before the rule; the rule comes before list items, because "- - -" would match
// both.
QString format_markdown(const QString& markdown, int width, bool bold)
{
    width = std::max(width, 10);  // a narrower terminal is not worth laying out for
    const QStringList lines = printable(markdown).split(u'\n');
    // The space after the marks is required, so "#tag" is text. The lazy group leaves closing
    // marks out: "## Title ##" captures "Title". The level is not used, and headings of every
    // depth look the same.
    static const QRegularExpression heading(QStringLiteral("^ {0,3}(#{1,6})(?: +(.*?))?(?: +#+)? *$"));
    static const QRegularExpression rule(QStringLiteral("^ {0,3}([-*_])( *\\1){2,} *$"));
    static const QRegularExpression setext(QStringLiteral("^ {0,3}(=+|-+) *$"));
    static const QRegularExpression quote(QStringLiteral("^ {0,3}> ?(.*)$"));

    QStringList out;
    bool tight_list = false;  // the last block was a list item: the next item follows directly
    bool blank = false;       // a blank line since the last block (items apart stay apart)
    // Blocks are added to out through here alone, which puts one blank line between two of them
    // however many the input had. "- a" directly followed by "- b" gets none.
    const auto block = [&](const QStringList& rendered, bool is_item) {
        if (!out.isEmpty() && !(is_item && tight_list && !blank))
            out.append(QString());
        out += rendered;
        tight_list = is_item;
        blank = false;
    };

    QStringList paragraph;
    // Branches that start another block call this first, or the collected paragraph would come out
    // after it. The underline branch consumes the lines itself instead.
    const auto end_paragraph = [&] {
        if (paragraph.isEmpty())
            return;
        block(wrap(inline_spans(join_lines(paragraph)), width, QString(), QString(), bold), false);
        paragraph.clear();
    };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.trimmed().isEmpty()) {
            end_paragraph();
            blank = true;
            continue;
        }
        if (const auto m = fence_open().match(line); m.hasMatch()) {
            end_paragraph();
            const QString marker = m.captured(1);
            QStringList code;
            // Code is copied without wrapping or inline parsing. A fence opened with four marks is
            // not closed by three, so code may show a fence of its own; without a closing line the
            // block runs to the end of the text.
            for (++i; i < lines.size(); ++i) {
                if (lines.at(i).trimmed().startsWith(marker))
                    break;
                code.append(QStringLiteral("    ") + lines.at(i));
            }
            block(code.isEmpty() ? QStringList{QString()} : code, false);
            continue;
        }
        if (!paragraph.isEmpty() && setext.match(line).hasMatch()) {
            const QList<Span> text = all_bold(inline_spans(join_lines(paragraph)));
            paragraph.clear();
            block(wrap(text, width, QString(), QString(), bold), false);
            continue;
        }
        if (const auto m = heading.match(line); m.hasMatch()) {
            end_paragraph();
            block(wrap(all_bold(inline_spans(m.captured(2).trimmed())), width, QString(), QString(), bold), false);
            continue;
        }
        if (rule.match(line).hasMatch()) {
            end_paragraph();
            block({QString(std::min(width, 40), u'─')}, false);
            continue;
        }
        if (line.contains(u'|') && i + 1 < lines.size() && delimiter_row().match(lines.at(i + 1)).hasMatch() &&
            lines.at(i + 1).contains(u'-')) {
            end_paragraph();
            QStringList rows{line, lines.at(i + 1)};
            // Stops on the first line that is not a row, and the step back hands that line to the
            // outer loop. With the header at 4 and one data row at 6, i stops at 7, goes back to 6
            // and continues at 7.
            for (i += 2; i < lines.size() && lines.at(i).contains(u'|') && !lines.at(i).trimmed().isEmpty(); ++i)
                rows.append(lines.at(i));
            --i;
            block(render_table(rows, bold), false);
            continue;
        }
        // A bare marker such as "+" cannot interrupt a paragraph and becomes part of its text;
        // elsewhere it is an empty item.
        if (const auto m = list_item().match(line);
            m.hasMatch() && !(m.captured(4).isEmpty() && !paragraph.isEmpty())) {
            end_paragraph();
            // Two spaces make a level, capped at 6: an indent of 3 prints as 2 spaces, and one of
            // 20 prints as 12.
            const int level = std::min<int>(int(m.captured(1).size()) / 2, 6);
            const QString mark = m.captured(2);
            const QString marker =
                (mark.size() == 1 && QStringLiteral("-*+").contains(mark)) ? QStringLiteral("•") : mark;
            QStringList text{m.captured(4)};
            // Lines that continue the item (no marker, no blank line before them).
            while (i + 1 < lines.size() && !lines.at(i + 1).trimmed().isEmpty() &&
                   !list_item().match(lines.at(i + 1)).hasMatch() && !heading.match(lines.at(i + 1)).hasMatch() &&
                   !fence_open().match(lines.at(i + 1)).hasMatch() && !lines.at(i + 1).contains(u'|'))
                text.append(lines.at(++i));
            const QString indent(2 * level, u' ');
            const QString first = indent + marker + u' ';
            // Later lines start under the item's text: at level 1 "10." takes 2 + 3 + 1 = 6
            // columns, and so does this prefix.
            const QString rest = indent + QString(display_width(marker) + 1, u' ');
            block(wrap(inline_spans(join_lines(text)), width, first, rest, bold), true);
            continue;
        }
        if (const auto m = quote.match(line); m.hasMatch()) {
            end_paragraph();
            // Quoted lines flow together until one without text, which begins the next block: ">
            // a", ">", "> b" give two quotes, and join_lines drops the empty line from the second.
            QStringList text{m.captured(1)};
            while (i + 1 < lines.size() && quote.match(lines.at(i + 1)).hasMatch() &&
                   !quote.match(lines.at(i + 1)).captured(1).trimmed().isEmpty())
                text.append(quote.match(lines.at(++i)).captured(1));
            block(wrap(inline_spans(join_lines(text)), width, QStringLiteral("│ "), QStringLiteral("│ "), bold), false);
            continue;
        }
        paragraph.append(line);
    }
    end_paragraph();
    // Blank input must give nothing at all, since emit_blocks uses the empty result to tell that
    // no block was printed.
    if (out.isEmpty())
        return QString();
    return out.join(u'\n') + u'\n';
}

MarkdownPrinter::MarkdownPrinter(int width, bool bold) : m_width(width), m_bold(bold) {}

QString MarkdownPrinter::feed(const QString& piece)
{
    // The held text is scanned from its start on every call with no fence open. That holds because
    // a cut is made outside fences. The unfinished last line is not judged, so a fence marker
    // split across pieces is not misread. After "a\n\nb" the cut is 3: "a" is laid out and "b"
    // waits.
    m_pending += piece;
    // The last blank line outside a code fence ends the blocks that can be laid out now.
    qsizetype cut = -1;
    QString fence;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = m_pending.indexOf(u'\n', start);
        if (end < 0)
            break;
        const QString line = m_pending.mid(start, end - start);
        if (!fence.isEmpty()) {
            if (line.trimmed().startsWith(fence))
                fence.clear();
        } else if (const auto m = fence_open().match(line); m.hasMatch()) {
            fence = m.captured(1);
        } else if (line.trimmed().isEmpty()) {
            cut = end + 1;
        }
        start = end + 1;
    }
    if (cut < 0)
        return QString();
    const QString ready = m_pending.left(cut);
    m_pending.remove(0, cut);
    return emit_blocks(ready);
}

QString MarkdownPrinter::finish()
{
    // Takes an unterminated line or an unclosed fence as it stands. The buffer is emptied, so a
    // second call returns nothing.
    const QString rest = m_pending;
    m_pending.clear();
    return emit_blocks(rest);
}

QString MarkdownPrinter::emit_blocks(const QString& markdown)
{
    const QString text = format_markdown(markdown, m_width, m_bold);
    if (text.isEmpty())
        return QString();
    // format_markdown puts nothing before its first block, so the blank line between two outputs
    // is added here. Output that came to nothing has already returned and leaves m_printed alone,
    // which avoids a blank line at the top.
    const bool first = !m_printed;
    m_printed = true;
    return first ? text : u'\n' + text;
}

}  // namespace zorvane::cli

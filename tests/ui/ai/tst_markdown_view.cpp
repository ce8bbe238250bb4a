/*
 * Feeds a Markdown view an answer that grows piece by piece and checks that it ends up with the
 * same document as a single rendering of the same text. The expected side is built in a bare
 * QTextDocument by the helpers below or inside the test, then compared as HTML, Markdown or plain
 * text, so a difference in structure shows as well as one in wording. Two text functions, one
 * finding where finished blocks end and one splitting one-line tables, are tested directly through
 * data tables. The remaining tests watch what the view does to its surroundings: links opened
 * through a replaceable function, images, a FIFO, a local server and the scroll bar.
 */
#include "ui/ai/markdown_view.h"
#include "ai/ai_system_prompts.h"
#include "sample_answer.h"

#include "fake_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTextTable>
#include <atomic>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace zorvane;

namespace {

// The document a single rendering of the whole text gives, in the view's font.
QString full_render_html(const MarkdownView& view, const QString& markdown)
{
    QTextDocument doc;
    // toHtml() writes the document's default font into the body style. Without the view's font
    // here, the two HTML texts would differ although their blocks are the same.
    doc.setDefaultFont(view.document()->defaultFont());
    render_markdown(doc, markdown);
    return doc.toHtml();
}

// The Markdown export carries no font family or size, so unlike the HTML helper this one needs no
// view to copy a font from.
QString full_render_markdown(const QString& markdown)
{
    QTextDocument doc;
    render_markdown(doc, markdown);
    return doc.toMarkdown();
}

// Plain text drops the formats altogether; comparing it beside the Markdown export tells lost
// words from lost structure.
QString full_render_plain(const QString& markdown)
{
    QTextDocument doc;
    render_markdown(doc, markdown);
    return doc.toPlainText();
}

// Top-level blocks of every kind a model writes, and a few it should not.
const QList<QPair<const char*, QString>>& block_kinds()
{
    // Built on the first call and kept until the program ends, so the returned reference and the
    // name pointers, which are string literals, stay valid. The pair test below walks the list
    // inside itself, so one new entry adds a row for its combination with each of the others, in
    // both orders.
    static const QList<QPair<const char*, QString>> kinds = {
        {"heading", QStringLiteral("## 二、估值分析")},
        {"paragraph", QStringLiteral("市盈率 **28.6** 倍，处于*近五年* 42% 分位。\n第二行同段。")},
        {"tight list", QStringLiteral("- 要点一\n- **要点二**\n- 要点三")},
        {"loose list", QStringLiteral("- 要点一\n\n- 要点二\n\n  续写的段落\n\n- 要点三")},
        {"ordered list", QStringLiteral("1. 第一步\n2. 第二步\n3. 第三步")},
        {"ordered from 3", QStringLiteral("3. 第三步\n4. 第四步")},
        {"nested list", QStringLiteral("- 外层\n  - 内层一\n  - 内层二\n- 外层二")},
        {"table", QStringLiteral("| 指标 | 数值 |\n|---|---:|\n| 市盈率 | 28.6 |\n| ROE | 31% |")},
        {"quote", QStringLiteral("> 提示：以上价位为技术参考。\n> 第二行")},
        {"fence", QStringLiteral("```\n代码一\n\n# 不是标题\n- 不是列表\n```")},
        {"indented code", QStringLiteral("    缩进代码\n\n    第二段代码")},
        {"rule", QStringLiteral("---")},
        {"setext", QStringLiteral("大标题\n===")},
        {"list after paragraph", QStringLiteral("说明如下：\n- 甲\n- 乙")},
        {"heading after list", QStringLiteral("- 甲\n# 结论")},
        {"heading after table", QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n## 下一节")},
        {"heading after quote", QStringLiteral("> 引用\n## 小结")},
        {"heading after code", QStringLiteral("    代码\n## 小结")},
        {"raw html", QStringLiteral("<b>粗</b> <script>alert(1)</script>")},
        {"link", QStringLiteral("详见 [公告](https://example.com/a?b=1) 与 <https://example.com>。")},
    };
    return kinds;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data first fills a table, and the
// slot of the same name without the ending then runs once per row, reading its columns with
// QFETCH. A failing QCOMPARE or QVERIFY returns from the slot at once, so statements that undo a
// global change have to stand before it.
class TestMarkdownView : public QObject {
    Q_OBJECT

private slots:
    // The expected number is an offset in UTF-16 units: the text before it consists of finished
    // blocks, the text from it on may still change. 0 with `from` 0 means that nothing can be
    // settled yet.
    void finished_blocks_end_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing finished") << "第一段还在写" << 0 << 0;
        // The blank line alone does not finish the first paragraph. The line after it has no
        // newline yet, so its kind is still open and the result stays 0.
        QTest::newRow("next line incomplete") << "第一段\n\n第二" << 0 << 0;
        // Three characters and two newlines come before 第二段, whose line is complete: 3 + 2 = 5.
        QTest::newRow("after a blank line") << "第一段\n\n第二段\n" << 0 << 5;
        QTest::newRow("last of several") << "甲\n\n乙\n\n丙\n" << 0 << 6;
        // A heading interrupts a paragraph without a blank line, so the boundary is where the
        // heading starts: two characters and one newline give 3.
        QTest::newRow("heading without blank") << "段落\n## 标题\n" << 0 << 3;
        // Without the space the line is ordinary text that continues the paragraph, and one
        // growing paragraph has no finished part.
        QTest::newRow("heading needs a space") << "段落\n##标题\n" << 0 << 0;
        // The blank line belongs to the code. Cutting there would leave the second half without
        // its opening fence, to be rendered as prose.
        QTest::newRow("inside a fence") << "```\n甲\n\n乙\n" << 0 << 0;
        // The blank line inside the fence, at offset 6, is passed over. The closing fence takes 9
        // to 11, two newlines follow, and 丙 starts at 14.
        QTest::newRow("after a fence") << "```\n甲\n\n乙\n```\n\n丙\n" << 0 << 14;
        // The blank line between the items makes the list loose, which also changes how the first
        // item is rendered, so no item can be settled before the list ends.
        QTest::newRow("loose list stays whole") << "- 甲\n\n- 乙\n" << 0 << 0;
        // Unindented text after a blank line ends the list. The item takes offsets 0 to 2, the
        // newlines 3 and 4, so the paragraph starts at 5.
        QTest::newRow("list then paragraph") << "- 甲\n\n段落\n" << 0 << 5;
        // Two spaces reach the item's content column, so this paragraph is part of the item and
        // the list goes on.
        QTest::newRow("indented continuation") << "- 甲\n\n  续\n" << 0 << 0;
        QTest::newRow("paragraph then list") << "段落\n\n- 甲\n" << 0 << 4;
        // An unindented line directly under an item continues the item's paragraph, so the second
        // marker still belongs to the same list.
        QTest::newRow("lazy line keeps list") << "- 甲\n懒\n\n- 乙\n" << 0 << 0;
        // The search starts at 乙, offset 3, and finds the start of 丙 at 6. Callers can go on from
        // an earlier result instead of from the beginning.
        QTest::newRow("not before from") << "甲\n\n乙\n\n丙\n" << 3 << 6;
        QTest::newRow("thematic break") << "甲\n\n---\n" << 0 << 3;
        QTest::newRow("ordered items") << "1. 甲\n\n2. 乙\n" << 0 << 0;
        // 段 starts at 3, the second list at 6 and 尾 at 11. The empty first item holds nothing back
        // once the later list has ended as well.
        QTest::newRow("empty item pending until the next list") << "-\n\n段\n\n- 甲\n\n尾\n" << 0 << 11;
        // Directly under text, a lone dash underlines a heading and opens no list. 丙 is therefore
        // a block of its own, starting at 8.
        QTest::newRow("setext heading") << "甲\n\n乙\n-\n\n丙\n" << 0 << 8;
    }
    // `from` is handed over as it stands in the row, and `expected` is widened because QCOMPARE
    // wants both sides to have the same type.
    void finished_blocks_end()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, expected);
        QCOMPARE(zorvane::finished_blocks_end(text, from), qsizetype(expected));
    }

    // Every pair of block kinds, written a character at a time: the view shows at each
    // step what a rendering of the whole text so far shows.
    void incremental_equals_full_render_data()
    {
        QTest::addColumn<QString>("markdown");
        // The list is combined with itself, so with 20 kinds this gives 400 rows, a kind followed
        // by its own kind included.
        for (const auto& [first_name, first] : block_kinds()) {
            for (const auto& [second_name, second] : block_kinds()) {
                const QString name =
                    QStringLiteral("%1 + %2").arg(QLatin1String(first_name), QLatin1String(second_name));
                // The closing paragraph matters: it gives the second kind something after it too,
                // so both blocks pass from growing to finished while the text is written.
                QTest::newRow(qPrintable(name))
                    << first + QStringLiteral("\n\n") + second + QStringLiteral("\n\n尾段。");
            }
        }
        // State that Qt's importer carries through a block that does not reset it.
        const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |");
        QTest::newRow("code, rule, table") << QStringLiteral("```\n代码\n```\n\n---\n\n") + table;
        QTest::newRow("quote, rule, table") << QStringLiteral("> 引用\n\n---\n\n") + table;
        QTest::newRow("code, heading, table") << QStringLiteral("```\n代码\n```\n\n# 标题\n\n") + table;
        QTest::newRow("quote, quote, table") << QStringLiteral("> 甲\n\n> 乙\n\n") + table;
        QTest::newRow("table, rule, table") << table + QStringLiteral("\n\n---\n\n") + table;
        QTest::newRow("empty item, paragraph") << QStringLiteral("- 甲\n-\n\n段落\n\n- 乙\n-\n\n## 末");
        // Finished blocks that render to nothing at the start of the answer.
        QTest::newRow("empty headings first") << QStringLiteral("#\n#\ntext");
        QTest::newRow("definition first") << QStringLiteral("[1]: https://a.example\n\ntext [x][1]");
        // Until the definition's line arrives, [x][1] is plain text. Its paragraph and the heading
        // are long finished by then, so the earlier rendering has to change after the fact.
        QTest::newRow("definition after use")
            << QStringLiteral("text [x][1]\n\n## 节\n\n[1]: https://a.example\n\n尾段");
        // The last link writes its label as B while the definition says b; Markdown labels match
        // without regard to case.
        QTest::newRow("definitions after heading")
            << QStringLiteral("# 参考 [甲][a]\n[a]: https://a.example\n[b]: https://b.example\n\n见 [乙][B]。");
        QTest::newRow("heading in a table")
            << QStringLiteral("| 指标 | 数值 |\n|---|---:|\n| 甲 | 1 |\n续行\n## 节\n\n尾");
        // A lone carriage return ends a line too. Written a character at a time, the text also
        // stops once between \r and \n, where the line ending is only half there.
        QTest::newRow("fence after a carriage return") << QStringLiteral("甲\r```\n\n乙\n\n## 丙\r\n\r\n丁");
        QTest::newRow("label over two lines")
            << QStringLiteral("见 [x][1\n] 处\n\n## 节\n\n[1]: https://a.example\n\n尾");
        // The parser finds "[1\n]" through its table of definitions, whose layout depends on
        // how many there are: every part must see the answer's definitions, no more.
        QTest::newRow("one label defined twice")
            << QStringLiteral("见 [x][1\n] 处\n\n[1]: https://a.example\n\n## 节\n\n[1]: https://b.example\n\n尾");
        // The literal is split after \0 on purpose: written in one piece, \0 followed by 1 would
        // be read as the single octal escape \01.
        QTest::newRow("label with control characters") << QStringLiteral(
            "见 [甲\v\0`a\0"
            "1]\n## 节\n[甲\v\0`a\0"
            "1]: https://a.example\n\n尾");
        // This letter takes two UTF-16 units, so one of the prefixes ends in the middle of it,
        // with a lone surrogate as its last unit.
        QTest::newRow("label beyond the basic plane")
            << QStringLiteral("见 [\U0001D400 1]\n\n## 节\n\n[\U0001D400 1]: https://a.example\n\n尾");
        // The open parenthesis makes the destination invalid. One character earlier the line was a
        // definition and [1] a link; now both must turn back into text.
        QTest::newRow("definition taken back")
            << QStringLiteral("see [1] here\n\n## 节\n\n[1]: https://a.example(\n\n尾");
        // Text that looks like a definition but stands in a code block defines nothing, so [x][1]
        // must not become a link.
        QTest::newRow("definition in a fence") << QStringLiteral("[x][1]\n\n```\n[1]: https://a.example\n```\n\n尾");
        // A definition cannot interrupt a paragraph, so this line is the paragraph's second line
        // and [x][1] stays text.
        QTest::newRow("definition continuing a paragraph")
            << QStringLiteral("[x][1]\n\n段落\n[1]: https://a.example\n\n尾");
        // White space the Markdown parser takes as text: a vertical tab is no indentation, a
        // line holding one is no blank line, and a closing fence allows spaces after it only.
        QTest::newRow("vertical tab before a definition")
            << QStringLiteral("见 [x][0]\n\n\v[0]: https://a.example\n\n尾");
        QTest::newRow("vertical tab line") << QStringLiteral("甲\n\v\n乙\n\n## 丙\n\n尾");
        QTest::newRow("tab after a closing fence") << QStringLiteral("```\n代码\n```\t\n\n乙\n\n```\n丙\n```\n\n尾");
        QTest::newRow("destination on the next line") << QStringLiteral("见 [1] 处\n\n[1]:\nhttps://a.example\n\n尾");
        QTest::newRow("definitions with titles on their own lines") << QStringLiteral(
            "见 [x][1] 与 [y][2]\n\n## 节\n\n[1]: https://a.example\n  \"甲\"\n[2]:\nhttps://b.example\n'乙'\n\n尾");
        QTest::newRow("fence after a definition")
            << QStringLiteral("见 [1]\n\n[1]: https://a.example\n```\n\n[1]: https://b.example\n\n尾");
        // Four spaces under a paragraph are a continuation of it and open no fence. The definition
        // after it therefore counts, and only the later unindented backticks start code.
        QTest::newRow("indented fence after text")
            << QStringLiteral("段落\n    ```\n\n[0]:\nhttps://a.example\n\n## 节\n\n尾 [0]\n```\n\n末");
        QTest::newRow("indented fence after a definition")
            << QStringLiteral("见 [0]\n\n[0]:https://a.example\n    ```\n\n[0]:https://b.example\n\n尾");
        // The item's content starts at column 2, which leaves the backticks an indent of two. Here
        // they do open a fence, unlike the same line under a plain paragraph.
        QTest::newRow("indented fence in a list item")
            << QStringLiteral("- 甲\n    ```\n\n[0]: https://a.example\n\n## 节\n\n尾 [0]");
        QTest::newRow("fence as a table row") << QStringLiteral("| 甲 |\n|--:|\n```\n\n```\n\n乙\n\n-\n\n尾");
        QTest::newRow("fence after a heading underline") << QStringLiteral("|\n-\n```\n\n乙\n\n-\n\n尾");
        QTest::newRow("fence after a short delimiter") << QStringLiteral("|\n-|\n```\n\n乙\n\n-\n\n尾");
        QTest::newRow("delimiter under a paragraph's second line")
            << QStringLiteral("甲\n|\n--:|\n```\n\n乙\n\n-\n\n尾");
        QTest::newRow("definition after an empty item")
            << QStringLiteral("见 [1]\n\n- 甲\n-\n[1]: https://a.example\n\n尾");
        // An empty item cannot interrupt a paragraph, so the plus sign is text and the line below
        // it is the paragraph's third line, not a definition.
        QTest::newRow("empty item continuing a paragraph")
            << QStringLiteral("见 [1]\n\n甲\n+\n[1]: https://a.example\n\n尾");
        // The lone dash makes 甲 a heading, which ends there, so the definition opens a new block
        // and takes effect. Compare the plus sign in the row above.
        QTest::newRow("definition after a heading underline")
            << QStringLiteral("见 [1]\n\n甲\n-\n[1]: https://a.example\n\n尾");
        QTest::newRow("heading between empty items") << QStringLiteral("-\n#\n-\n\n尾");
        QTest::newRow("second definition of a run")
            << QStringLiteral("见 [1]\n\n[甲]: https://a.example\n[1]: https://b.example\n\n尾");
        QTest::newRow("fence opened in a list item") << QStringLiteral("1. 第一步\n2. ```\n\n引用\n\n尾");
        QTest::newRow("empty list pending over a quotation") << QStringLiteral("甲\n\n-\n\n段\n\n> 引\n\n- 乙\n\n尾");
        QTest::newRow("empty item pending over headings")
            << QStringLiteral("甲\n\n- 乙\n-\n\n## 节\n\n## 节\n\n- 丙\n\n尾");
        QTest::newRow("rule then text") << QStringLiteral("---\n\n---\n\n正文");
        QTest::newRow("images") << QStringLiteral(
            "![图一](/etc/passwd)\n\n段落 ![](x.png) 与 ![乙](http://127.0.0.1:9/a.png)\n\n尾");
    }
    // One view lives through all prefixes, while the expected document is made anew at each step.
    // The check inside the loop stops at the first prefix that differs, and its length tells which
    // character broke the view. Each step renders the whole prefix again, so the time grows with
    // the square of the length: keep the texts short.
    void incremental_equals_full_render()
    {
        QFETCH(QString, markdown);
        MarkdownView view;
        for (qsizetype n = 1; n <= markdown.size(); ++n) {
            const QString prefix = markdown.left(n);
            view.show_markdown(prefix);
            QCOMPARE(view.document()->toHtml(), full_render_html(view, prefix));
        }
        // The two other exports are compared at the end only, as a second look at the same
        // document.
        QCOMPARE(view.document()->toMarkdown(), full_render_markdown(markdown));
        QCOMPARE(view.document()->toPlainText(), full_render_plain(markdown));
    }

    // Rows whose two columns are equal are as important as the others: they hold texts that look
    // like a squeezed table but must come back unchanged.
    void split_one_line_tables_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The delimiter has two columns, and the cells before and after it divide evenly into rows
        // of two: one header and two data rows.
        QTest::newRow("one line") << "| 指标 | 数值 | |---|---:| | PE | 28.6 | | ROE | 31% |"
                                  << "| 指标 | 数值 |\n|---|---:|\n| PE | 28.6 |\n| ROE | 31% |";
        // Here the closing and opening pipes touch. The lines before and after the table keep
        // their place and their text.
        QTest::newRow("joined without space") << "前文\n|a|b||---|---||1|2|\n后文"
                                              << "前文\n|a|b|\n|---|---|\n|1|2|\n后文";
        QTest::newRow("header and delimiter only") << "| a | | --- |"
                                                   << "| a |\n| --- |";
        QTest::newRow("aligned") << "| a | b | | :---: | ---: | | 1 | 2 |"
                                 << "| a | b |\n| :---: | ---: |\n| 1 | 2 |";
        // Running the function over a table already on separate lines changes nothing, so it can
        // be applied to an answer whatever its state.
        QTest::newRow("proper table unchanged") << "| a | b |\n|---|---|\n| 1 | 2 |"
                                                << "| a | b |\n|---|---|\n| 1 | 2 |";
        // The delimiter asks for two cells and the last row has one. Nothing is split, not even
        // the part that would fit.
        QTest::newRow("ragged rows unchanged") << "| a | b | |---|---| | 1 |"
                                               << "| a | b | |---|---| | 1 |";
        QTest::newRow("no delimiter") << "| a | b | | 1 | 2 |"
                                      << "| a | b | | 1 | 2 |";
        // Code has to stay as written, even where it spells out a table in one line.
        QTest::newRow("in a fence") << "```\n| a | |---| | 1 |\n```"
                                    << "```\n| a | |---| | 1 |\n```";
        // Taken alone, the last line reads as a one-column header with its delimiter. It follows a
        // table's rows, so it is a row with an empty middle cell.
        QTest::newRow("row of a proper table") << "| a | b | c |\n|---|---|---|\n| x | | --- |"
                                               << "| a | b | c |\n|---|---|---|\n| x | | --- |";
        // A single dash is common as a cell's content, so it is not taken for a delimiter.
        QTest::newRow("single dash is no delimiter") << "| a | | - |"
                                                     << "| a | | - |";
        // The C++ literal holds one backslash before the pipe. The escaped pipe is part of the
        // cell, so the header has one column, like the delimiter.
        QTest::newRow("escaped pipe") << "| a\\|b | |---| | 1 |"
                                      << "| a\\|b |\n|---|\n| 1 |";
    }
    void split_one_line_tables()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(zorvane::split_one_line_tables(text), expected);
    }

    // The split rows render as a table of the written size.
    void one_line_table_renders_as_table()
    {
        MarkdownView view;
        view.show_markdown(
            zorvane::split_one_line_tables(QStringLiteral("| 指标 | 数值 | |---|---| | PE | 28.6 | | ROE | 31% |")));
        // A new cursor stands at position 0, in the empty block Qt keeps in front of a table. One
        // block further it is in the first cell, where currentTable() finds the table.
        QTextCursor cursor(view.document());
        cursor.movePosition(QTextCursor::NextBlock);
        QTextTable* table = cursor.currentTable();
        QVERIFY(table);
        // The header and two data rows make three; the delimiter line is not a row.
        QCOMPARE(table->rows(), 3);
        QCOMPARE(table->columns(), 2);
    }

    // The long answer, streamed as the window streams it: most of it is rendered once,
    // and the end result is the document of a single rendering.
    void long_answer_streamed()
    {
        const QString answer = test::sample_analysis_answer();
        MarkdownView view;
        view.resize(580, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QString raw;
        for (const QString& piece : test::stream_pieces(answer, 1100)) {
            // The draft is stripped from all the text received so far, not from the piece, since a
            // tag may be cut in two by the border between pieces.
            raw += piece;
            const QString visible = strip_analysis_draft(raw);
            if (!visible.isEmpty())
                view.show_markdown(visible);
        }
        const QString visible = strip_analysis_draft(answer);
        QCOMPARE(view.shown_markdown(), visible);
        // For 1000 visible characters, more than 900 must be committed. A view that rendered
        // everything again at each step would pass the HTML comparison, so this is the check that
        // guards the saving.
        QVERIFY2(view.committed_length() > visible.size() * 9 / 10, "most blocks are rendered only once");
        QCOMPARE(view.document()->toHtml(), full_render_html(view, visible));
        QCOMPARE(view.document()->toMarkdown(), full_render_markdown(visible));
    }

    // Links take the view's colour, wherever they are rendered; the document is still
    // that of one rendering with the same colouring.
    void links_take_the_view_colour()
    {
        const QColor colour(QStringLiteral("#60A5FA"));
        const QString markdown = QStringLiteral(
            "# [标题链接](https://a.example)\n\n段落 [甲](https://b.example) 与 **[乙](http://c.example)**\n\n"
            "| 列 |\n|---|\n| [丙](https://d.example) |\n\n- [丁](https://e.example)\n");
        MarkdownView view;
        view.set_link_colour(colour);
        for (qsizetype n = 1; n <= markdown.size(); ++n)
            view.show_markdown(markdown.left(n));
        QTextDocument full;
        full.setDefaultFont(view.document()->defaultFont());
        // This document is made without the view's own path: the whole text is set at once and the
        // links are coloured afterwards. The font is copied first for the sake of the HTML
        // comparison.
        full.setMarkdown(markdown, MARKDOWN_FEATURES);
        recolour_links(full, colour);
        QCOMPARE(view.document()->toHtml(), full.toHtml());
        int links = 0;
        // Formats belong to fragments, runs of equally formatted text within a block. Walking the
        // blocks also enters the table cell and the list item.
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isAnchor()) {
                    ++links;
                    QCOMPARE(it.fragment().charFormat().foreground().color(), colour);
                }
            }
        }
        // One link each in the heading, the table and the list and two in the paragraph. The count
        // keeps the colour check from passing with no link found.
        QCOMPARE(links, 5);

        const QColor light(QStringLiteral("#1D4ED8"));
        view.set_link_colour(light);
        // Text already on show carries the old colour in its formats, so the blocks are rendered
        // again before the comparison.
        view.render_again();
        recolour_links(full, light);
        QCOMPARE(view.document()->toHtml(), full.toHtml());
    }

    // A draft tag that closes takes back text that was on show; the view starts over.
    void shown_text_taken_back()
    {
        MarkdownView view;
        const QString first = QStringLiteral("# 报告\n\n第一段\n\n<analysis_dr\n\n第三段");
        const QString second = QStringLiteral("# 报告\n\n第一段\n\n结论");
        view.show_markdown(first);
        // Something has to be committed before the text is replaced, or the next step would not
        // test taking back.
        QVERIFY(view.committed_length() > 0);
        // This text shares only its first two characters with the one on show, so a view that
        // merely appended would keep parts of the old heading.
        view.show_markdown(QStringLiteral("# 其他"));
        QCOMPARE(view.document()->toHtml(), full_render_html(view, QStringLiteral("# 其他")));
        view.show_markdown(first);
        // The two texts agree up to offset 11, just before the tag, and differ from there on.
        view.show_markdown(second);
        QCOMPARE(view.document()->toHtml(), full_render_html(view, second));
    }

    void switches_between_text_and_markdown()
    {
        MarkdownView view;
        view.show_text(QStringLiteral("推理中…"));
        QCOMPARE(view.toPlainText(), QStringLiteral("推理中…"));
        // Plain text does not count as shown Markdown. The next show_markdown() must therefore
        // start from nothing and not take the message for its beginning.
        QVERIFY(view.shown_markdown().isEmpty());
        view.show_markdown(QStringLiteral("## 标题\n\n正文"));
        QCOMPARE(view.document()->toHtml(), full_render_html(view, QStringLiteral("## 标题\n\n正文")));
        view.show_text(QStringLiteral("模型不可用"));
        QCOMPARE(view.toPlainText(), QStringLiteral("模型不可用"));
        view.clear_view();
        QVERIFY(view.document()->isEmpty());
    }

    void raw_html_shows_as_text()
    {
        MarkdownView view;
        const QString html =
            QStringLiteral("<b>粗</b><img src=\"file:///etc/hostname\"><a href=\"file:///etc\">本地</a>");
        view.show_markdown(QStringLiteral("开头\n\n") + html);
        // The tags must appear literally, as the reader sees them, and not vanish with only their
        // content left.
        QVERIFY(view.toPlainText().contains(html));
        // Literal tags in the text do not rule out that a link or an image was made besides, so
        // the formats are searched as well.
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                QVERIFY(!it.fragment().charFormat().isAnchor());
                QVERIFY(!it.fragment().charFormat().isImageFormat());
            }
        }
    }

    // An image in the answer would make the browser read a local file; it reads nothing.
    void images_are_not_loaded()
    {
        QTemporaryDir dir;
        // The picture is 8 × 8 so that its size alone tells it from the 1 × 1 image expected
        // below.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("secret.png"));
        QVERIFY(image.save(path));
        const QUrl url = QUrl::fromLocalFile(path);
        MarkdownView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.show_markdown(QStringLiteral("图：\n\n![图](%1)").arg(url.toString()));
        view.document()->pageCount();  // lays the document out, which asks for the image
        const QVariant loaded = view.document()->resource(QTextDocument::ImageResource, url);
        // Not the picture: the view's own 1 × 1 stand-in.
        QCOMPARE(loaded.value<QImage>().size(), QSize(1, 1));
        QCOMPARE(view.toPlainText(), QStringLiteral("图：\n图"));
    }

    // A model's answer names local files, a FIFO that would block whoever opens it, and a
    // web address: the view shows alt texts at once and reads nothing.
    void images_show_alt_text_and_touch_nothing()
    {
        QTemporaryDir dir;
        // mkfifo() and open() take bytes, so the path is encoded the way Qt encodes file names and
        // decoded again for the Markdown text.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe")));
        test::FakeServer server;
        // Tells the helper thread that rendering is over, so that a passing run does not wait out
        // the 3 s.
        std::atomic_bool done{false};
#ifdef _WIN32
        // No FIFOs on Windows: a file name that names nothing stands in for one.
        std::thread unblock([]{});
#else
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        // Should anything open the FIFO for reading, a writer lets it go again after 3 s.
        std::thread unblock([&] {
            // 300 rounds of 10 ms are 3 s, longer than the 2 s limit checked below. A view stuck
            // on the FIFO is therefore released in the end, but too late to pass.
            for (int i = 0; i < 300 && !done; ++i)
                QThread::msleep(10);
            // With O_NONBLOCK, opening for writing fails at once when nobody reads, so the thread
            // itself cannot hang here. If a reader is waiting, the open succeeds and lets it go.
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
#endif
        const QString markdown =
            QStringLiteral("![a](/etc/passwd)\n\n![b](%1) 与 ![c](%2/pic.png) 和 ![](%2/x.png)\n\n尾段")
                .arg(QString::fromLocal8Bit(fifo), server.base_url());
        MarkdownView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QElapsedTimer timer;
        timer.start();
        // Steps of 7 leave the prefixes ending inside addresses and alt texts. They need not land
        // on the full length, so the whole text is shown once more afterwards.
        for (qsizetype n = 1; n <= markdown.size(); n += 7)
            view.show_markdown(markdown.left(n));
        view.show_markdown(markdown);
        view.document()->pageCount();
        view.repaint();
        const qint64 elapsed = timer.elapsed();
        // The thread is told to stop and joined before the checks below: a failing check returns
        // from the slot, and destroying a thread that was not joined ends the program.
        done = true;
        unblock.join();
        QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("rendering took %1 ms").arg(elapsed)));
        // An image without alt text is dropped by the importer altogether.
        QCOMPARE(view.toPlainText(), QStringLiteral("a\nb 与 c 和 \n尾段"));
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it)
                QVERIFY(!it.fragment().charFormat().isImageFormat());
        }
        // A request started in the background would reach the server a little later, so it gets
        // 100 ms before the count is taken.
        QTest::qWait(100);
        QVERIFY(server.requests().empty());
    }

    void only_web_links_open_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/report?id=1" << true;
        QTest::newRow("http") << "http://example.com" << true;
        // QUrl stores the scheme in lower case, so the spelling in the answer makes no difference.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "notes/readme.md" << false;
        QTest::newRow("custom scheme") << "ms-settings:display" << false;
        QTest::newRow("mail") << "mailto:a@example.com" << false;
        // The scheme alone is not enough: an address without a host is refused too.
        QTest::newRow("no host") << "http:///etc" << false;
    }
    void only_web_links_open()
    {
        QFETCH(QString, href);
        QFETCH(bool, opens);
        QList<QUrl> opened;
        // The function is replaced for the whole program and holds a reference to the local list,
        // so it must be put back before the list goes out of scope.
        const LinkOpener previous = set_link_opener([&opened](const QUrl& url) { opened << url; });
        MarkdownView view;
        // Emitting the signal stands for a click without the need for a shown window or a link's
        // position.
        emit view.anchorClicked(QUrl(href));
        // Put back before the comparison, which returns from the slot when it fails.
        set_link_opener(previous);
        QCOMPARE(opened.size(), opens ? 1 : 0);
    }

    // A real click on a rendered link: the browser itself navigates nowhere.
    void clicked_link_opens_in_browser()
    {
        QList<QUrl> opened;
        const LinkOpener previous = set_link_opener([&opened](const QUrl& url) { opened << url; });
        MarkdownView view;
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.show_markdown(QStringLiteral("[打开公告](https://example.com/notice) 之后的文字"));
        QTextCursor cursor(view.document());
        // Position 2 lies in the middle of the four-character link text, well away from the
        // ordinary text after it.
        cursor.setPosition(2);
        // cursorRect() answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the view.
        const QPoint at = view.cursorRect(cursor).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        set_link_opener(previous);
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/notice"))});
        // An empty source shows that the browser did not follow the link itself, which would have
        // replaced the answer.
        QVERIFY(view.source().isEmpty());
        QVERIFY(view.toPlainText().startsWith(QStringLiteral("打开公告")));
    }

    // The view keeps the newest line in sight, unless the user scrolled up to read.
    void follows_the_end_unless_scrolled_up()
    {
        const QString answer = strip_analysis_draft(test::sample_analysis_answer(4000));
        const QStringList pieces = test::stream_pieces(answer, 400);
        MarkdownView view;
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar* bar = view.verticalScrollBar();
        QString shown;
        int i = 0;
        // The index is shared by the three loops below, which use pieces 0 to 199, 200 to 299 and
        // the rest. at() does not allow an index past the end, so there have to be at least 300
        // pieces.
        for (; i < 200; ++i) {
            shown += pieces.at(i);
            view.show_markdown(shown);
        }
        // Without anything to scroll, value and maximum would both be 0 and the next check would
        // say nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        // A third of the way is clearly off the end, so the view must take this for a reader who
        // scrolled up.
        bar->setValue(bar->maximum() / 3);
        const int kept = bar->value();
        for (; i < 300; ++i) {
            shown += pieces.at(i);
            view.show_markdown(shown);
        }
        // A hundred more pieces have made the text longer, yet the position is the same number:
        // text was added below and the view did not jump.
        QCOMPARE(bar->value(), kept);
        QVERIFY(!view.following_end());

        // Going back to the end is what resumes following; no other call is needed.
        bar->setValue(bar->maximum());
        for (; i < pieces.size(); ++i) {
            shown += pieces.at(i);
            view.show_markdown(shown);
        }
        QVERIFY(view.following_end());
        QCOMPARE(bar->value(), bar->maximum());
    }
};

// Creates the QApplication that widgets need before running the slots. The generated meta-object
// code is included after it because the class is declared in this source file and has no header of
// its own.
QTEST_MAIN(TestMarkdownView)
#include "tst_markdown_view.moc"

/*
 * Tests the splitting of Markdown into top-level blocks and the search for link definitions. Both
 * work on UTF-8 bytes and give spans whose end lies one past the last byte. The block tests turn
 * the result into a short string, so that a row reads as input and expected layout. A further test
 * splits a text, parses the parts separately and checks that shifting the second part's spans
 * gives the same blocks as parsing the whole.
 */
#include "ai/markdown_blocks.h"

#include <QTextDocument>
#include <QtTest>

using namespace zorvane;

namespace {

// The blocks as "kind begin-end flags", one a block: P paragraph, H heading, C code,
// L list, Q quotation, T table, R rule; f fenced, s starts and e ends without text.
QString describe(const QList<MarkdownBlock>& blocks)
{
    QStringList out;
    for (const MarkdownBlock& b : blocks) {
        // One letter for each block kind, picked by its numeric value, so the string has to follow
        // the order of the enum.
        static const char kinds[] = "PHCLQTRO";
        QString item = QChar::fromLatin1(kinds[int(b.kind)]);
        // Blocks without text, such as a rule or an empty fence, have no meaningful span, so none
        // is printed.
        if (b.has_text())
            item += QStringLiteral(" %1-%2").arg(b.text_begin).arg(b.text_end);
        QString flags;
        if (b.fenced)
            flags += u'f';
        if (b.starts_without_text)
            flags += u's';
        if (b.ends_without_text)
            flags += u'e';
        if (!flags.isEmpty())
            item += u' ' + flags;
        out << item;
    }
    return out.join(QStringLiteral(" | "));
}

}  // namespace

class TestMarkdownBlocks : public QObject {
    Q_OBJECT

private slots:
    // The flags are those of Qt's importer in the view's dialect: both parse alike.
    void same_options_as_the_importer()
    {
        // If the options differed, the importer could divide a text differently from this parser,
        // and spans would no longer match the blocks in the view.
        QCOMPARE(MARKDOWN_PARSER_FLAGS, unsigned(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    }

    void blocks_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("paragraph, heading") << QByteArray("ab\ncd\n## ef\n") << "P 0-5 | H 9-11";
        QTest::newRow("line breaks are no text") << QByteArray("ab  \ncd\\\nef") << "P 0-11";
        // The span covers the five bytes of the source, not the single character they stand for.
        QTest::newRow("entity") << QByteArray("&amp;") << "P 0-5";
        // The code starts at byte 5: the fence takes 0 to 2, and two line feeds follow. The empty
        // first line of code is not counted as text.
        QTest::newRow("fence: the code, not the fence lines")
            << QByteArray("```\n\ncode\n```\n\nx\n") << "C 5-9 f | P 15-16";
        QTest::newRow("indented code") << QByteArray("    a\n\n    b\n") << "C 4-12";
        QTest::newRow("empty fence") << QByteArray("```\n```\n") << "C f";
        QTest::newRow("rule") << QByteArray("a\n\n---\n") << "P 0-1 | R";
        QTest::newRow("setext heading") << QByteArray("ab\n==\n") << "H 0-2";
        QTest::newRow("loose list is one block") << QByteArray("- a\n\n- b\n\n  c\n") << "L 2-13";
        // The second marker has no text, so the span ends after the first item at 3 and the flag
        // records that more of the list follows.
        QTest::newRow("empty last item") << QByteArray("- a\n-\n\nb") << "L 2-3 e | P 7-8";
        QTest::newRow("empty first item") << QByteArray("-\n- a\n") << "L 4-5 s";
        QTest::newRow("list without text") << QByteArray("-\n") << "L se";
        // The paragraph ends at 28, right after the link text; the brackets that follow are
        // syntax.
        QTest::newRow("definitions make no block") << QByteArray("[1]: https://a.example\n\nx [y][1]") << "P 24-28";
        // The open parenthesis makes the address invalid, so the line falls back to an ordinary
        // paragraph.
        QTest::newRow("definition that is none") << QByteArray("[1]: https://a.example(") << "P 0-23";
        // Lines directly after the table continue it as rows, even the one that looks like a
        // heading, so the span reaches to byte 24.
        QTest::newRow("table takes a line without a pipe") << QByteArray("| a |\n|---|\n| 1 |\nb\n## c\n") << "T 2-24";
        QTest::newRow("table with an empty header") << QByteArray("| |\n|---|\n| 1 |\n") << "T 12-13 s";
        QTest::newRow("quotation") << QByteArray("> a\n> b\n\nc") << "Q 2-7 | P 9-10";
    }
    void blocks()
    {
        QFETCH(QByteArray, markdown);
        QFETCH(QString, expected);
        QCOMPARE(describe(markdown_blocks(markdown)), expected);
    }

    // Each run of definition lines, as byte spans.
    void definitions_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        QTest::addColumn<QString>("expected");
        // The line itself is 22 bytes long, from 10 to 32; its line feed belongs to the span,
        // hence 33.
        QTest::newRow("one") << QByteArray("x [y][1]\n\n[1]: https://a.example\n\nz") << "10-33";
        QTest::newRow("last line, indented") << QByteArray("x\n\n  [1]: https://a.example") << "3-27";
        // A title or address on the next line still belongs to its definition, and neighbouring
        // definitions merge into one span: 23 + 6 + 5 + 18 = 52 bytes.
        QTest::newRow("title and destination on lines of their own")
            << QByteArray("[1]: https://a.example\n  \"t\"\n[2]:\nhttps://b.example\n\nx") << "0-52";
        QTest::newRow("a fence ends the run") << QByteArray("[1]: https://a.example\n```\n[2]: b\n```\n") << "0-23";
        // A definition cannot interrupt a paragraph, so this line is plain text of the paragraph
        // above.
        QTest::newRow("continuing a paragraph") << QByteArray("p\n[1]: https://a.example\n") << "";
        QTest::newRow("taken back") << QByteArray("[1]: https://a.example(\n") << "";
        QTest::newRow("in code") << QByteArray("```\n[1]: https://a.example\n```\n") << "";
        QTest::newRow("vertical tab before it") << QByteArray("\v[1]: https://a.example\n") << "";
        // The span begins at 5, with the indentation, and not at the bracket at 7.
        QTest::newRow("in a list item") << QByteArray("- a\n\n  [1]: https://a.example\n") << "5-30";
    }
    void definitions()
    {
        QFETCH(QByteArray, markdown);
        QFETCH(QString, expected);
        QStringList spans;
        for (const auto& [begin, end] : markdown_definitions(markdown))
            spans << QStringLiteral("%1-%2").arg(begin).arg(end);
        QCOMPARE(spans.join(u' '), expected);
    }

    // Blocks of a part of a text, moved to where the part stands in the whole.
    void shifted_blocks()
    {
        const QByteArray text("a\n\nb\n\n---\n");
        const QList<MarkdownBlock> whole = markdown_blocks(text);
        // The cut after byte 3 falls on an empty line, between two blocks. Cutting inside a block
        // could change how either part is parsed.
        QList<MarkdownBlock> parts = markdown_blocks(text.first(3));
        parts += shifted(markdown_blocks(text.sliced(3)), 3);
        QCOMPARE(describe(parts), describe(whole));
        // The strings are compared first because they show a readable difference; this check then
        // compares the block objects themselves.
        QVERIFY(parts == whole);
    }
};

QTEST_GUILESS_MAIN(TestMarkdownBlocks)
#include "tst_markdown_blocks.moc"

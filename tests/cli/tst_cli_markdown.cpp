// An analysis as zorvane-cli lays it out on a terminal: headings bold, lists with a hanging
// indent, tables aligned by display width, text wrapped at the width without splitting a
// number, and the same output whether the answer arrives whole or in pieces.

#include "cli/cli_markdown.h"
#include "cli/cli_text.h"

#include <QtTest>

using namespace zorvane::cli;

namespace {

// Builds the expected form of bold text: attribute 1 switches it on and 0 resets it, so each bold
// piece closes itself.
QString bold(const QString& text)
{
    return QStringLiteral("\x1b[1m") + text + QStringLiteral("\x1b[0m");
}

// The widest line, escape codes left out.
int widest(const QString& text)
{
    int most = 0;
    // Takes each line by value because the codes are cut out of it; left in, they would be
    // measured as text.
    for (QString line : text.split(u'\n')) {
        line.remove(QStringLiteral("\x1b[1m"));
        line.remove(QStringLiteral("\x1b[0m"));
        most = std::max(most, display_width(line));
    }
    return most;
}

}  // namespace

// The layout rows fix the exact output for small inputs, the width test checks general rules on a
// longer answer, and the streaming test holds MarkdownPrinter to the result of format_markdown().
class TestCliMarkdown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");

        // The closing hashes of a heading are dropped, blocks are set apart by one blank line, and
        // the output ends with a single line break.
        QTest::newRow("headings bold") << "# 结论\n\n## 风险 ##\n正文。" << 40
                                       << bold("结论") + "\n\n" + bold("风险") + "\n\n正文。\n";
        QTest::newRow("setext heading") << "结论\n===\n正文" << 40 << bold("结论") + "\n\n正文\n";
        QTest::newRow("strong and code") << "持仓 **偏重白酒**，`PE` 为 28.6 倍。" << 60
                                         << "持仓 " + bold("偏重白酒") + "，PE 为 28.6 倍。\n";
        // A star with spaces on both sides is no emphasis marker, so the product keeps its sign.
        QTest::newRow("emphasis markers go, lone stars stay") << "*注意* 3 * 4 = 12" << 60 << "注意 3 * 4 = 12\n";
        QTest::newRow("link keeps its address")
            << "见[公告](https://x.example/a)。" << 60 << "见公告 (https://x.example/a)。\n";
        QTest::newRow("bullets and numbers")
            << "- 第一\n- 第二\n  续行\n1. 甲\n2. 乙" << 40 << "• 第一\n• 第二续行\n1. 甲\n2. 乙\n";
        QTest::newRow("nested list") << "- 外\n  - 内" << 40 << "• 外\n  • 内\n";
        // The bullet and its space take 2 columns and nine characters take 18, which fills the
        // width of 20. The rest starts under the text, not under the bullet.
        QTest::newRow("hanging indent") << "- 一二三四五六七八九十一二三四五" << 20
                                        << "• 一二三四五六七八九\n  十一二三四五\n";
        // The first line is 10 + 1 + 9 + 1 + 2 = 23 columns, so one more wide character would make
        // 25. The second line fills exactly 24.
        QTest::newRow("wrap between CJK characters, never in a number")
            << "仓位占比为 12,345.67 元而现金比例约为百分之三十" << 24
            << "仓位占比为 12,345.67 元\n而现金比例约为百分之三十\n";
        // Nine characters fill the 18 columns, which would put the comma at the start of the next
        // line; the ninth character moves down with it instead.
        QTest::newRow("closing punctuation stays on its line")
            << "一二三四五六七八九，十" << 18 << "一二三四五六七八\n九，十\n";
        QTest::newRow("English wraps at spaces")
            << "alpha beta gamma delta epsilon" << 20 << "alpha beta gamma\ndelta epsilon\n";
        // A joined line break becomes a space only between the two English words; next to a
        // Chinese character it vanishes.
        QTest::newRow("lines of a Chinese paragraph join tightly")
            << "第一行\n第二行\nand more\nwords" << 60 << "第一行第二行and more words\n";
        // The columns are 7 wide, from PE(TTM) and from 1,234.5, with a gap of 2: that makes the
        // rule 16 long. The right-aligned header is padded to the same edge.
        QTest::newRow("table aligned by display width")
            << "| 指标 | 数值 |\n|:---|---:|\n| 市盈率 | 28.6 |\n| PE(TTM) | 1,234.5 |" << 60
            << bold("指标") + "        " + bold("数值") + "\n" + QString(16, u'─') +
                   "\n市盈率      28.6\nPE(TTM)  1,234.5\n";
        QTest::newRow("centred column, cell markup plain")
            << "| a | **b** |\n|---|:-:|\n| 长长 | x |" << 60
            << bold("a") + "     " + bold("b") + "\n" + QString(7, u'─') + "\n长长  x\n";
        // The code line is wider than the 10 columns and still is not wrapped; it only gains an
        // indent of four spaces.
        QTest::newRow("code block kept as is")
            << "```\nlet x = 1;   // 注释\n```\n后文" << 10 << "    let x = 1;   // 注释\n\n后文\n";
        QTest::newRow("quote") << "> 引用的话\n> 第二行" << 40 << "│ 引用的话第二行\n";
        QTest::newRow("rule") << "前\n\n---\n\n后" << 30 << "前\n\n" + QString(30, u'─') + "\n\n后\n";
        // Only the escape character itself goes, so the rest of the sequence appears as harmless
        // text. The bell is dropped and the tab becomes a space.
        QTest::newRow("control characters dropped") << "危险\x1b[2J文本\x07\t结束" << 40 << "危险[2J文本 结束\n";
        QTest::newRow("empty") << "\n\n" << 40 << "";
    }

    void layout()
    {
        QFETCH(QString, markdown);
        QFETCH(int, width);
        QFETCH(QString, shown);
        QCOMPARE(format_markdown(markdown, width, true), shown);
        // Without the attribute the layout is the same, plain.
        QString plain = shown;
        // The plain result is derived from the bold one, so each row checks both modes and the
        // attribute can never shift the layout.
        plain.remove(QStringLiteral("\x1b[1m"));
        plain.remove(QStringLiteral("\x1b[0m"));
        QCOMPARE(format_markdown(markdown, width, false), plain);
    }

    // A long real-looking answer: no line wider than the terminal except a number that
    // alone is wider, and every number whole.
    void width_is_kept_data()
    {
        QTest::addColumn<int>("width");
        for (int width : {20, 33, 47, 80})
            QTest::newRow(qPrintable(QString::number(width))) << width;
    }

    void width_is_kept()
    {
        QFETCH(int, width);
        const QString answer = QStringLiteral(
            "## 结论\n\n贵州茅台当前价 1,700.00 元，较成本上涨 +13.33%，持仓盈亏 +20,000.00 元；"
            "平安银行亏损 -500.00 元。建议继续持有 AAPL-like 的核心仓位，并关注 2026-12-31 的分红公告。\n\n"
            "- 仓位：白酒占比 62.5%，偏高，可逐步降到 40% 以下。\n"
            "- 估值：PE(TTM) 28.6，处于近五年 35% 分位。\n");
        const QString shown = format_markdown(answer, width, true);
        // Holds without exception here: the longest number takes 10 columns, well under the
        // narrowest width of 20.
        QVERIFY2(widest(shown) <= width, qPrintable(shown));
        // Joins the lines so that each number can be searched for wherever the wrapping put it.
        // The second condition looks in the wrapped text for a break after a number's first three
        // characters, such as 1,7 for 1,700.00.
        QString flat = shown;
        flat.remove(u'\n');
        flat.remove(u' ');
        for (const char* number : {"1,700.00", "+13.33%", "+20,000.00", "-500.00", "2026-12-31", "62.5%", "28.6"})
            QVERIFY2(flat.contains(QString::fromUtf8(number)) &&
                         !shown.contains(QString::fromUtf8(number).left(3) + u'\n'),
                     number);
        // A space at which a line wraps must be dropped, not left at the line's end.
        for (const QString& line : shown.split(u'\n'))
            QVERIFY2(!line.endsWith(u' '), qPrintable(line));
    }

    // Pieces of any size give the output of the whole, as blocks finish.
    void streamed_in_pieces_data()
    {
        QTest::addColumn<int>("piece");
        // A piece of 1 cuts through each marker, such as ** or the code fence, while 1000 is
        // longer than the answer and delivers it in a single call.
        for (int piece : {1, 2, 7, 1000})
            QTest::newRow(qPrintable(QString::number(piece))) << piece;
    }

    void streamed_in_pieces()
    {
        QFETCH(int, piece);
        // The blank line inside the code fence must not end the block, and the last paragraph has
        // no line break, so only finish() can tell that it is complete.
        const QString answer = QStringLiteral(
            "# 标题\n\n第一段，含 **重点** 与数字 3.14159。\n\n| 甲 | 乙 |\n|---|---|\n| 1 | 2 |\n\n"
            "```\ncode\n\nstill code\n```\n\n- 项一\n- 项二\n\n末段");
        // Keeps unfinished text between calls, so each row needs its own printer. Width and bold
        // must match the format_markdown() call below.
        MarkdownPrinter printer(30, true);
        QString streamed;
        QStringList emitted;
        for (qsizetype at = 0; at < answer.size(); at += piece) {
            const QString out = printer.feed(answer.mid(at, piece));
            if (!out.isEmpty())
                emitted << out;
            streamed += out;
        }
        streamed += printer.finish();
        QCOMPARE(streamed, format_markdown(answer, 30, true));
        // The first blocks came out before the end of the answer.
        if (piece < 1000)
            QVERIFY(emitted.size() > 1);
        // The blank line inside the code block gets the four-space indent too, so it is not an
        // empty line in the output.
        QVERIFY(streamed.contains(QStringLiteral("    code\n    \n    still code")));
    }
};

QTEST_GUILESS_MAIN(TestCliMarkdown)
#include "tst_cli_markdown.moc"

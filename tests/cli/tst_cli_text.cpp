// The pieces of zorvane-cli's output that are easy to get subtly wrong: money with
// separators, terminal widths of mixed Chinese and ASCII text, and hiding the draft of a
// streamed answer on a terminal that cannot take text back.

#include "cli/cli_draft.h"
#include "cli/cli_text.h"

#include <QtTest>

using namespace zorvane::cli;

// Covers number formatting, width measuring, the tables built on that width, and the draft filter,
// each on its own without starting the program.
class TestCliText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void money_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("with_sign");
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << 40.0 << true << "+40.00";
        QTest::newRow("thousand") << 2040.0 << true << "+2,040.00";
        // The minus sign must not count as a digit when groups of three are formed, or a separator
        // would appear after it.
        QTest::newRow("exactly three digits") << -999.99 << true << "-999.99";
        QTest::newRow("millions, negative") << -5218600.0 << true << "-5,218,600.00";
        // Rounding has to come before grouping: 999999.999 becomes 1000000.00 with seven digits
        // and so needs a second separator.
        QTest::newRow("rounding carries into a new group") << 999999.999 << true << "+1,000,000.00";
        // The sign follows the value, not the rounded text, so a small loss still shows as one. An
        // exact zero gets no sign even when signs are asked for.
        QTest::newRow("tiny negative keeps its minus") << -0.001 << true << "-0.00";
        QTest::newRow("zero") << 0.0 << true << "0.00";
        QTest::newRow("without sign") << 123456.0 << false << "123,456.00";
    }
    void money()
    {
        QFETCH(double, value);
        QFETCH(bool, with_sign);
        QFETCH(QString, text);
        // The qualified name is needed because this slot is also called money and would hide the
        // function under test.
        QCOMPARE(zorvane::cli::money(value, with_sign), text);
    }

    void display_width_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("ascii") << "ABC Corp" << 8;
        QTest::newRow("chinese") << "贵州茅台" << 8;
        QTest::newRow("mixed") << "TCL科技" << 7;
        // The full-width star takes 2 columns, the two ASCII letters 2 and the two Chinese
        // characters 4.
        QTest::newRow("full-width letters and risk mark") << "＊ST张三" << 8;
        QTest::newRow("combining mark takes no column") << QStringLiteral("e\u0301") << 1;
        QTest::newRow("dash of a missing value") << "—" << 1;
        // Stored as two QChars but one character, so the width must be taken per code point and
        // not per QChar.
        QTest::newRow("character outside the basic plane") << QStringLiteral("\U00020BB7") << 2;
    }
    void display_width()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(zorvane::cli::display_width(text), width);
    }

    void table_columns_line_up_by_display_width()
    {
        const QString table = render_table({{"名称"}, {"现价"}},
                                           {{{"贵州茅台"}, {"1700.00"}}, {{"TCL科技"}, {"4.50"}}, {{"ABC"}, {"12.00"}}},
                                           {true, false}, false);
        const QStringList lines = table.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        // The widest name takes 8 columns, the gap 2 and the widest price 7, so each line is 17
        // columns wide although the lines differ in their number of characters.
        for (const QString& line : lines)
            QCOMPARE(zorvane::cli::display_width(line), 8 + 2 + 7);
        QCOMPARE(lines.at(2), QStringLiteral("TCL科技      4.50"));
    }

    void coloured_cells_keep_their_padding()
    {
        const QString table = render_table({{"a"}, {"b"}}, {{{"x"}, {"+1.00", Tone::Up}}}, {true, false}, true);
        // The value is 5 columns wide, so the header b needs 2 + 4 spaces before it. Counting the
        // escape codes as width would push it further right.
        QCOMPARE(table, QStringLiteral("a      b\nx  \x1b[31m+1.00\x1b[0m\n"));
    }

    // The answer arrives in pieces; what is printed, put together, must equal what the
    // window shows at the end, and draft text must never be printed on the way.
    void draft_filter_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("draft then report") << "<portfolio_draft>先想一想</portfolio_draft>\n\n# 报告\n正文"
                                           << "# 报告\n正文";
        QTest::newRow("report only") << "# 结论\n\n持有。"
                                     << "# 结论\n\n持有。";
        // With no closing tag, the draft text must stay hidden even after finish().
        QTest::newRow("unclosed draft hides the rest") << "<analysis_draft>还在想"
                                                       << "";
        QTest::newRow("upper-case tags") << "<ANALYSIS_DRAFT>x</ANALYSIS_DRAFT>结论"
                                         << "结论";
        // Both spaces around the draft are kept, which leaves two in a row.
        QTest::newRow("text before the draft keeps no trailing space")
            << "前言 <selection_draft>草稿</selection_draft> 正文"
            << "前言  正文";
        QTest::newRow("a lone less-than sign") << "PE < 10 时便宜"
                                               << "PE < 10 时便宜";
        // The lone < inside the second draft must not stop the filter from recognising the closing
        // tag right after it.
        QTest::newRow("two drafts, blanks in the closing tag")
            << "<analysis_draft a=1>草稿</analysis_draft >甲<selection_draft>x<</selection_draft>乙"
            << "甲乙";
        // The tag name must match as a whole; the extra s makes this ordinary text, which is shown
        // unchanged.
        QTest::newRow("a tag-like word that is no draft") << "<analysis_drafts>保留"
                                                          << "<analysis_drafts>保留";
    }
    void draft_filter()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        // Pieces of draft text and the tail of a tag; none of them occurs in an expected result,
        // so finding one means the filter released something too early.
        const QStringList drafts{"先想一想", "还在想", "草稿", "draft>", "x<"};
        DraftFilter filter;
        QString printed;
        // Feeding one character at a time splits each tag at all its positions. The check follows
        // each step because a leak on the way could not be taken back, even if the final text were
        // right.
        for (const QChar c : answer) {
            printed += filter.feed(QString(c));
            for (const QString& d : drafts)
                QVERIFY2(!printed.contains(d), qPrintable(printed));
        }
        // finish() hands out what the filter still holds back, so the full comparison can only
        // come after it.
        printed += filter.finish();
        QCOMPARE(printed, shown);
    }
};

QTEST_GUILESS_MAIN(TestCliText)
#include "tst_cli_text.moc"

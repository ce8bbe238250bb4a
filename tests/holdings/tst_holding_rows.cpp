/*
 * Checks how typed rows of a holdings table become stored positions: which stock a row means,
 * which cells are rejected and with what message, and which rows need a lookup at all. The cases
 * are tables: a slot ending in _data lists inputs and expected results, and QtTest runs the slot
 * of the same name once per listed row. Cells go in as plain text through row(), and error_of()
 * turns a thrown InvalidInputError into its message, so success and failure are compared in the
 * same way. Messages are matched to the letter, so rewording one in the holdings code means
 * changing it here too.
 */
#include "holdings/holding_rows.h"

#include "models/clock.h"

#include <QtTest>

using namespace zorvane;

namespace {

// Without a date argument the cell is a null QString, which stands for a row whose date was left
// blank.
HoldingRowText row(const QString& query, const QString& shares, const QString& cost, const QString& date = {})
{
    return {query, shares, cost, date};
}

// The error a call throws, empty when it throws none.
template <class F>
QString error_of(F&& call)
{
    // Only InvalidInputError is turned into text. Another exception type leaves this function and
    // fails the test, so comparing a message also proves the type that was thrown.
    try {
        call();
    } catch (const InvalidInputError& e) {
        return e.message();
    }
    // Empty means nothing was thrown; an error with an empty message would look the same.
    return {};
}

}  // namespace

class TestHoldingRows : public QObject {
    Q_OBJECT

private slots:
    // The test passes row index 2, so messages count from one and say 第 3 行. In rows that expect
    // an error, the last three values are only fillers: the test returns before it reads them.
    void holding_of_row_data()
    {
        QTest::addColumn<QString>("shares");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("error");
        // QtTest checks the type of each value against its column, so the rows below need the
        // qint64(...) casts; a bare 200 is an int and would not be accepted.
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<double>("cost_price");
        QTest::addColumn<QString>("bought");

        QTest::newRow("plain") << "200"
                               << "1723.5"
                               << ""
                               << "" << qint64(200) << 1723.5 << "";
        // Shares are cut to a whole number, not rounded: 100.9 gives 100, not 101.
        QTest::newRow("fraction of a share dropped") << "100.9"
                                                     << "10"
                                                     << ""
                                                     << "" << qint64(100) << 10.0 << "";
        QTest::newRow("cost of zero (a gift)") << "100"
                                               << "0"
                                               << ""
                                               << "" << qint64(100) << 0.0 << "";
        // A minus sign on zero does not count as a negative cost, so -0 is accepted here while -1
        // is refused below.
        QTest::newRow("negative zero cost stored as 0") << "100"
                                                        << "-0"
                                                        << ""
                                                        << "" << qint64(100) << 0.0 << "";
        QTest::newRow("date in its stored form") << "100"
                                                 << "10"
                                                 << "2024-01-05"
                                                 << "" << qint64(100) << 10.0 << "2024-01-05";
        QTest::newRow("shares not a number") << "abc"
                                             << "10"
                                             << ""
                                             << "股数“abc”不是有效的数字" << qint64(0) << 0.0 << "";
        // Qt's number parsing accepts "inf" as a double, so a successful conversion is not enough;
        // the value must also be finite.
        QTest::newRow("shares infinite") << "inf"
                                         << "10"
                                         << ""
                                         << "股数“inf”不是有效的数字" << qint64(0) << 0.0 << "";
        // A comma is refused in a cost cell, whereas the total capital field accepts it as a
        // thousands separator.
        QTest::newRow("cost not a number") << "100"
                                           << "1,5"
                                           << ""
                                           << "成本“1,5”不是有效的数字" << qint64(0) << 0.0 << "";
        // The fraction is dropped before the check for more than zero: 0.5 becomes 0 shares and is
        // refused, not kept as an empty position.
        QTest::newRow("less than one share") << "0.5"
                                             << "10"
                                             << ""
                                             << "第 3 行股数须>0" << qint64(0) << 0.0 << "";
        QTest::newRow("negative shares") << "-100"
                                         << "10"
                                         << ""
                                         << "第 3 行股数须>0" << qint64(0) << 0.0 << "";
        // 1e19 is a valid finite number but is larger than a qint64 can hold, about 9.22e18, so it
        // has to be caught before the conversion to an integer.
        QTest::newRow("shares past what a file holds") << "1e19"
                                                       << "10"
                                                       << ""
                                                       << "股数“1e19”超出可保存的范围" << qint64(0) << 0.0 << "";
        QTest::newRow("negative cost") << "100"
                                       << "-1"
                                       << ""
                                       << "第 3 行成本不能为负" << qint64(0) << 0.0 << "";
        // The text has the right shape, but February has no 30th day; the date must exist in the
        // calendar as well as fit the pattern.
        QTest::newRow("impossible date") << "100"
                                         << "10"
                                         << "2024-02-30"
                                         << "第 3 行买入日期格式须为 YYYY-MM-DD" << qint64(0) << 0.0 << "";
        // Both cells are wrong, and the message is about the shares. This fixes the order of the
        // checks, which decides what the user is told first.
        QTest::newRow("shares checked before the date") << "0"
                                                        << "10"
                                                        << "2024-02-30"
                                                        << "第 3 行股数须>0" << qint64(0) << 0.0 << "";
    }

    void holding_of_row()
    {
        QFETCH(QString, shares);
        QFETCH(QString, cost);
        QFETCH(QString, date);
        QFETCH(QString, error);
        QFETCH(qint64, quantity);
        QFETCH(double, cost_price);
        QFETCH(QString, bought);

        const HoldingRowText text = row(QStringLiteral("茅台"), shares, cost, date);
        const StockHit hit{QStringLiteral("600519"), QStringLiteral("贵州茅台"), {}};
        // The zorvane:: prefix is needed because this slot has the same name and would hide the
        // function inside the class. The first call looks only at the error; the values are
        // checked by a second call below.
        QCOMPARE(error_of([&] { (void)zorvane::holding_of_row(2, text, hit); }), error);
        if (!error.isEmpty())
            return;
        const Holding h = zorvane::holding_of_row(2, text, hit);
        QCOMPARE(h.code, QStringLiteral("600519"));
        QCOMPARE(h.quantity, quantity);
        QCOMPARE(h.cost_price, cost_price);
        // -0.0 compares equal to 0.0, so the comparison above cannot tell them apart; the sign bit
        // can.
        QVERIFY(!std::signbit(h.cost_price));
        // A missing date is compared as an empty string, which matches the "" in the table.
        QCOMPARE(h.bought_date.value_or(QString()), bought);
    }

    // The hit's name, else the name the file knew for the code, else the code.
    void name_of_the_position_data()
    {
        QTest::addColumn<QString>("hit_name");
        QTest::addColumn<QString>("known");
        QTest::addColumn<QString>("name");

        // Both names are given and differ, so this row shows that the lookup's name wins over the
        // one from the file.
        QTest::newRow("from the lookup") << "平安银行"
                                         << "旧名"
                                         << "平安银行";
        QTest::newRow("from the file") << ""
                                       << "平安银行"
                                       << "平安银行";
        QTest::newRow("the code") << ""
                                  << ""
                                  << "000001";
    }

    void name_of_the_position()
    {
        QFETCH(QString, hit_name);
        QFETCH(QString, known);
        QFETCH(QString, name);
        // Stays empty when the file knew no name, so the last row tests a code that is absent from
        // the hash, not one stored with an empty name.
        QHash<QString, QString> known_names;
        if (!known.isEmpty())
            known_names.insert(QStringLiteral("000001"), known);
        const Holding h =
            zorvane::holding_of_row(0, row(QStringLiteral("000001"), QStringLiteral("100"), QStringLiteral("9")),
                                    StockHit{QStringLiteral("000001"), hit_name, {}}, known_names);
        QCOMPARE(h.name, name);
    }

    void check_row_filled_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("shares");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("error");

        QTest::newRow("complete") << "茅台"
                                  << "100"
                                  << "10"
                                  << "";
        QTest::newRow("no code") << ""
                                 << "100"
                                 << "10"
                                 << "第 1 行请填代码或名称";
        QTest::newRow("no shares") << "茅台"
                                   << ""
                                   << "10"
                                   << "第 1 行请填股数";
        QTest::newRow("no cost") << "茅台"
                                 << "100"
                                 << ""
                                 << "第 1 行请填成本";
        // Two cells are blank but only one message is expected: the code or name is checked before
        // the shares.
        QTest::newRow("code named first") << ""
                                          << ""
                                          << "10"
                                          << "第 1 行请填代码或名称";
    }

    void check_row_filled()
    {
        QFETCH(QString, query);
        QFETCH(QString, shares);
        QFETCH(QString, cost);
        QFETCH(QString, error);
        QCOMPARE(error_of([&] { zorvane::check_row_filled(0, row(query, shares, cost)); }), error);
    }

    // The known stock is 000001 and the looked-up one is 600519, so the code in the result tells
    // which source was used. The row index is 1, hence 第 2 行 in the messages.
    void stock_of_row_data()
    {
        QTest::addColumn<bool>("knows");
        QTest::addColumn<bool>("looked_up");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("invalid_input");
        QTest::addColumn<QString>("result");  // the code, or the error text

        const QString no_stock = QStringLiteral("未找到股票：茅苔");
        const QString unreachable = QStringLiteral("查询失败：无法连接");
        QTest::newRow("found by the lookup") << true << true << true << "" << false << "600519";
        QTest::newRow("known, not looked up") << true << false << false << "" << false << "000001";
        // A failed lookup is no error for a stock that is already known: the message is dropped
        // and 000001 is still returned.
        QTest::newRow("known, the name lookup failed") << true << true << false << unreachable << false << "000001";
        // With invalid_input set, the message gets the row number, since the user has to correct
        // that row. A service failure, in the next case, gets no row number but a hint to type the
        // six-digit code.
        QTest::newRow("not found: the row's fault")
            << false << true << false << no_stock << true << QStringLiteral("第 2 行") + no_stock;
        QTest::newRow("service failed: with the code hint")
            << false << true << false << unreachable << false
            << unreachable + QStringLiteral("\n可直接输入 6 位股票代码");
        QTest::newRow("neither known nor looked up")
            << false << false << false << "" << false << "第 2 行查询失败：未知错误";
    }

    void stock_of_row()
    {
        QFETCH(bool, knows);
        QFETCH(bool, looked_up);
        QFETCH(bool, found);
        QFETCH(QString, error);
        QFETCH(bool, invalid_input);
        QFETCH(QString, result);

        std::optional<StockHit> known;
        if (knows)
            known = StockHit{QStringLiteral("000001"), QString(), {}};
        // Filled in for each case, but passed on only if looked_up is set; otherwise the function
        // gets a null pointer, which means that no lookup was made for the row.
        LookupOutcome outcome;
        if (found)
            outcome.hit = StockHit{QStringLiteral("600519"), QStringLiteral("贵州茅台"), {}};
        outcome.error = error;
        outcome.invalid_input = invalid_input;
        QString got;
        const QString thrown =
            error_of([&] { got = zorvane::stock_of_row(1, known, looked_up ? &outcome : nullptr).code; });
        // One column serves both outcomes: the returned code if nothing was thrown, else the error
        // text.
        QCOMPARE(thrown.isEmpty() ? got : thrown, result);
    }

    void parse_total_capital_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        // -1 can stand for "no value" because a negative capital is refused and so can never be a
        // real result.
        QTest::addColumn<double>("value");  // -1: none

        // Blank input means that no capital is set, which differs from a capital of 0: the "-0"
        // case below must return a value.
        QTest::newRow("empty: none") << "  "
                                     << "" << -1.0;
        QTest::newRow("plain") << "200000"
                               << "" << 200000.0;
        QTest::newRow("with separators and spaces") << " 1,200,000.5 "
                                                    << "" << 1200000.5;
        QTest::newRow("negative zero") << "-0"
                                       << "" << 0.0;
        // The message quotes the text without its outer spaces: " 20万 " is reported as “20万”.
        QTest::newRow("not a number") << " 20万 "
                                      << "总仓资金“20万”不是有效的数字" << 0.0;
        QTest::newRow("negative") << "-5"
                                  << "总仓不能为负" << 0.0;
    }

    void parse_total_capital()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(double, value);
        QCOMPARE(error_of([&] { (void)zorvane::parse_total_capital(typed); }), error);
        if (!error.isEmpty())
            return;
        const std::optional<double> capital = zorvane::parse_total_capital(typed);
        // For -1 the right side is false, so the optional must be empty; for 0 and above it must
        // hold a value.
        QCOMPARE(capital.has_value(), value >= 0);
        if (capital) {
            QCOMPARE(*capital, value);
            QVERIFY(!std::signbit(*capital));
        }
    }

    // Rows are given as "query|shares|cost|date" and the ones known with a name as "k".
    void rows_to_look_up_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("known");
        QTest::addColumn<QList<int>>("looked_up");

        QTest::newRow("every unknown row") << QStringList{"茅台|100|10|", "平安|200|9|"} << "--" << QList<int>{0, 1};
        QTest::newRow("known rows need no lookup")
            << QStringList{"茅台|100|10|", "平安|200|9|", "招行|300|30|"} << "k-k" << QList<int>{1};
        // A date alone does not make a row count as filled in, so rows 0 and 1 are passed over
        // without stopping the scan, and row 2 is still looked up.
        QTest::newRow("blank rows are skipped, even with a date")
            << QStringList{"||| ", "|||2024-01-05", "平安|200|9|"} << "---" << QList<int>{2};
        // Row 1 has no shares, so it is not looked up and the scan ends there; row 2 is complete
        // but is left out too.
        QTest::newRow("a half-filled row stops before its lookup")
            << QStringList{"茅台|100|10|", "平安||9|", "招行|300|30|"} << "---" << QList<int>{0};
        // Row 1 has its cells filled, so it is looked up even though 0 shares will be refused
        // afterwards. That refusal is foreseen, and row 2 is not looked up for nothing.
        QTest::newRow("a row failing after its lookup is looked up, the next is not")
            << QStringList{"茅台|100|10|", "平安|0|9|", "招行|300|30|"} << "---" << QList<int>{0, 1};
        QTest::newRow("a bad date stops the rows after it")
            << QStringList{"茅台|100|10|2024-13-01", "平安|200|9|"} << "--" << QList<int>{0};
        QTest::newRow("nothing to look up") << QStringList{"茅台|100|10|"} << "k" << QList<int>{};
    }

    void rows_to_look_up()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, known);
        QFETCH(QList<int>, looked_up);
        QList<HoldingRowText> texts;
        QList<bool> needs_lookup;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Each row text needs three bars, even with a blank date, because cells.at(3) must
            // exist.
            const QStringList cells = rows.at(i).split(u'|');
            texts.append(row(cells.at(0), cells.at(1), cells.at(2), cells.at(3).trimmed()));
            // The known string needs one character per row, since position i in it describes row
            // i; any character but k marks a row that needs a lookup.
            needs_lookup.append(known.at(i) != u'k');
        }
        QCOMPARE(zorvane::rows_to_look_up(texts, needs_lookup), looked_up);
    }
};

// Runs without creating an application object, so the functions tested here must not come to
// depend on one or on an event loop.
QTEST_APPLESS_MAIN(TestHoldingRows)
#include "tst_holding_rows.moc"

/*
 * Pins down the text that four number formatters produce: a Python-style repr, a plain decimal
 * without exponent, a grouped amount with two decimals and a form with a chosen number of
 * decimals. Each has a table of values and a slot that compares the whole string, so signs,
 * padding and trailing zeros count. The formatters treat zero and its sign differently, and code
 * shared between them has to keep those differences.
 */
#include "models/formatting.h"
#include "models/number_text.h"

#include <QtTest>
#include <limits>

using namespace zorvane;

class TestNumberText : public QObject {
    Q_OBJECT

private slots:
    void python_repr_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole number keeps .0") << 12.0 << "12.0";
        QTest::newRow("two decimals") << 23.45 << "23.45";
        QTest::newRow("hundred") << 100.0 << "100.0";
        // Decimal exponents from -4 to 15 stay in fixed form. The next row has exponent -5 and
        // switches, with the exponent padded to two digits.
        QTest::newRow("smallest fixed exponent") << 0.0001 << "0.0001";
        QTest::newRow("below fixed range") << 0.00001 << "1e-05";
        QTest::newRow("negative small") << -1.5e-7 << "-1.5e-07";
        // Doubles of this size are 2 apart, so this is the last one below 1e16, where the notation
        // changes.
        QTest::newRow("largest fixed exponent") << 9999999999999998.0 << "9999999999999998.0";
        QTest::newRow("1e16 switches") << 1e16 << "1e+16";
        QTest::newRow("1.5e16") << 1.5e16 << "1.5e+16";
        QTest::newRow("three-digit exponent") << 1e100 << "1e+100";
        QTest::newRow("subnormal") << 5e-324 << "5e-324";
        // The sum is not the double nearest to 0.3, so 17 digits are needed to read the same value
        // back.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("large whole number") << 123456789.0 << "123456789.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-inf";
    }
    void python_repr()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(python_float_repr(value), expected);
    }

    void plain_decimal_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("capital") << 250000.0 << "250000";
        QTest::newRow("million") << 1000000.0 << "1000000";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("three decimals") << 1723.456 << "1723.456";
        QTest::newRow("whole cost") << 10.0 << "10";
        QTest::newRow("half yuan capital") << 150000.5 << "150000.5";
        QTest::newRow("no exponent for small") << 0.00001 << "0.00001";
        QTest::newRow("no exponent for large") << 1.5e16 << "15000000000000000";
        // This is beyond the range of a 64-bit integer, so the digits cannot come from a cast to
        // one.
        QTest::newRow("1e22") << 1e22 << "10000000000000000000000";
        QTest::newRow("shortest digits") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("negative") << -12.5 << "-12.5";
        QTest::newRow("zero") << 0.0 << "0";
        // The sign of zero is dropped here, whereas python_float_repr keeps it.
        QTest::newRow("negative zero") << -0.0 << "0";
    }
    void plain_decimal()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(plain_decimal_text(value), expected);
    }

    void grouped_pnl_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("with_sign");
        QTest::addColumn<QString>("expected");
        QTest::newRow("millions loss") << -5218600.0 << true << "-5,218,600.00";
        QTest::newRow("thousands gain") << 1234.56 << true << "+1,234.56";
        QTest::newRow("exactly 1000") << 1000.0 << true << "+1,000.00";
        QTest::newRow("below 1000") << -999.99 << true << "-999.99";
        QTest::newRow("six digits") << 123456.78 << true << "+123,456.78";
        QTest::newRow("seven digits no sign") << 1234567.0 << false << "1,234,567.00";
        // Two decimals turn this into 1000.00, so the separator must be placed after rounding;
        // grouping the 999 first would miss the comma.
        QTest::newRow("rounds up into a group") << 999.999 << true << "+1,000.00";
        // Zero gets no plus here even with with_sign set, unlike fixed_text, which gives +0.00.
        QTest::newRow("zero") << 0.0 << true << "0.00";
        // The minus follows the value before rounding, so it stays although only zeros are left.
        QTest::newRow("tiny loss") << -0.001 << true << "-0.00";
    }
    void grouped_pnl()
    {
        QFETCH(double, value);
        QFETCH(bool, with_sign);
        QFETCH(QString, expected);
        QCOMPARE(format_pnl_grouped(value, with_sign), expected);
    }

    void fixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("with_sign");
        QTest::addColumn<QString>("expected");
        // The double nearest to 2.675 lies slightly below it, so this rounds down without being a
        // tie.
        QTest::newRow("binary below the tie") << 2.675 << 2 << false << "2.67";
        // 0.125 is exact in binary and so a true tie between 0.12 and 0.13; the even last digit
        // wins.
        QTest::newRow("exact tie to even") << 0.125 << 2 << false << "0.12";
        QTest::newRow("signed zero gets plus") << 0.0 << 2 << true << "+0.00";
        QTest::newRow("tiny negative keeps minus") << -0.001 << 2 << true << "-0.00";
        QTest::newRow("one decimal") << -20.0 << 1 << true << "-20.0";
        QTest::newRow("no separators") << 1234567.891 << 2 << false << "1234567.89";
    }
    void fixed()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, with_sign);
        QFETCH(QString, expected);
        QCOMPARE(fixed_text(value, decimals, with_sign), expected);
    }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_number_text.moc"

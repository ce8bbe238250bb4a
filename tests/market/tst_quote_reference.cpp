// The hand-written Sina scanner against a plain reference reading of the same rules (a
// regular expression and per-field strings, the way the parser was first written): on
// the recorded answers, the fuzz corpus and a table of awkward inputs, both must give
// exactly the same quotes.

#include "fake_server.h"
#include "market/quote.h"
#include "net/http.h"
#include "test_env.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>
#include <cmath>

using namespace zorvane;

namespace {

// Reads one field as a number from 0 up to but not including max, and gives 0 for all else. With a
// max of 1e7, "9999999.999" keeps its value while "10000000", "-12", "nan" and "abc" become 0.
double reference_number(const QString& field, double max)
{
    bool ok = false;
    const double value = field.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0 && value < max ? value : 0.0;
}

QHash<QString, Quote> reference_parse(const QString& text)
{
    // With Unicode properties on, \w also takes letters such as 股. The payload runs to the next
    // quote mark and may span newlines, and a line whose quote is never closed does not match at
    // all.
    static const QRegularExpression line_re(QStringLiteral(R"re(hq_str_(\w+)="([^"]*)")re"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QHash<QString, Quote> quotes;
    auto it = line_re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString payload = m.captured(2);
        if (payload.isEmpty())
            continue;
        const QStringList f = payload.split(u',');
        if (f.size() < 32)
            continue;
        // Drops the two-letter market. A symbol of one letter leaves an empty code, and the quote
        // is still kept under that empty key.
        const QString code = m.captured(1).mid(2);
        const auto price = [&f](int i) { return reference_number(f.at(i), 1e7); };
        // Price, bid, ask and open go in this order. The rule that picks among them is the
        // project's own function, so this comparison checks which fields reach it, not the rule
        // itself.
        const double resolved = resolve_trade_price(price(3), price(6), price(7), price(1));
        const double high = price(4);
        const double low = price(5);
        bool ok = false;
        double volume = f.at(8).trimmed().toDouble(&ok);
        if (!ok)
            volume = 0;
        // The bound lies under the largest qint64, about 9.22e18, so the cast further down cannot
        // overflow. "9e18" passes and "9.3e18" loses its quote.
        if (!std::isfinite(volume) || std::fabs(volume) > 9.0e18)
            continue;
        // insert replaces an earlier quote with the same code, so the last line wins. A high or
        // low of 0 takes the resolved price.
        quotes.insert(code,
                      Quote(code, f.at(0), resolved, price(2), price(1), high == 0 ? resolved : high,
                            low == 0 ? resolved : low, qint64(std::trunc(volume)), reference_number(f.at(9), 1e16)));
    }
    return quotes;
}

QString describe(const Quote& q)
{
    // Seventeen significant digits tell any two different doubles apart, so a difference in the
    // last bit shows. Date and time are left out because the reference does not read them.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(q.code, q.name)
        .arg(q.price, 0, 'g', 17)
        .arg(q.prev_close, 0, 'g', 17)
        .arg(q.open, 0, 'g', 17)
        .arg(q.high, 0, 'g', 17)
        .arg(q.low, 0, 'g', 17)
        .arg(q.volume)
        .arg(q.amount, 0, 'g', 17);
}

QStringList described(const QHash<QString, Quote>& quotes)
{
    QStringList lines;
    for (auto it = quotes.begin(); it != quotes.end(); ++it)
        lines << it.key() + u'=' + describe(it.value());
    // QHash has no fixed order, so two equal hashes could list their entries differently without
    // the sort.
    lines.sort();
    return lines;
}

QString line(const QString& symbol, const QString& head, int fields = 33)
{
    QStringList f = head.split(u',');
    while (f.size() < fields)
        f << QStringLiteral("0");
    return QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, f.join(u','));
}

}  // namespace

class TestQuoteReference : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void same_quotes_data()
    {
        QTest::addColumn<QString>("text");
        for (const char* fixture : {"sina_hq.txt", "sina_hq_2019_easyquotation.txt"})
            QTest::newRow(fixture) << decode_gbk(test::read_fixture(QString::fromLatin1(fixture)));
        const QString fuzz = test::fuzz_dir();
        // Each file in these folders becomes a row, so a new corpus input is compared without a
        // change here.
        for (const char* folder : {"/corpus/sina_quotes", "/regressions/sina_quotes"}) {
            for (const QFileInfo& info : QDir(fuzz + QLatin1String(folder)).entryInfoList(QDir::Files)) {
                QFile file(info.filePath());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QTest::newRow(qPrintable(info.fileName())) << decode_gbk(file.readAll());
            }
        }
        // Numbers in every form either reading might take differently.
        const QStringList numbers{"12", "+12", "-12", ".5", "5.", "+.5", "-.5e1", "1e5", "1E+5", "5e", "e5", "1e999",
                                  "1e-999", "4.9e-324", "inf", "-inf", "+inf", "nan", "NaN", "INF", "Infinity",
                                  "-Infinity", "infinity", "0x10", "1_0", "00012", "-0", "+-1", "++1", "1.2.3", "12abc",
                                  " 12 ", "\t12", "\u300012\u3000", "１２", "٣", "9999999.999", "10000000", "1e7",
                                  "9e18", "9.3e18", "-9.3e18", QString(70, u'0') + QStringLiteral("1.5"),
                                  "0." + QString(80, u'0') + "1", "",
                                  // plain decimals around the limits of the exact short reading
                                  "11.730", "0.1", "0.3", "2.675", "1.005", "-0.000", "0.000000000000001",
                                  "123456789012345", "1234567890123456", "9007199254740993", "9999999.99999999",
                                  "999999.9999999999", "1234.5678901234", "0.1234567890123456789"};
        for (const QString& n : numbers) {
            // The same text fills all nine numeric fields, so one row meets every limit at once.
            // "10000000", for example, is 0 as a price but a valid volume and amount.
            QTest::newRow(qPrintable(QStringLiteral("number '%1'").arg(n)))
                << line(QStringLiteral("sh600000"), QStringLiteral("名,%1,%1,%1,%1,%1,%1,%1,%1,%1").arg(n));
        }
        // Many plain decimals of every length the short reading takes, and a little beyond.
        QRandomGenerator random(20261215);
        // The fixed seed above gives the same decimals on every run, so a failure can be repeated.
        QString decimals;
        for (int i = 0; i < 400; ++i) {
            QStringList fields{QStringLiteral("名")};
            for (int k = 0; k < 9; ++k) {
                const int digits = 1 + int(random.bounded(17));
                QString n;
                for (int d = 0; d < digits; ++d)
                    n += QChar(u'0' + int(random.bounded(10)));
                // A point drawn at either end is not inserted and the field stays a whole number.
                // Forms such as ".5" and "5." are covered by the table above.
                if (const int point = int(random.bounded(digits + 1)); point > 0 && point < digits)
                    n.insert(point, u'.');
                fields << n;
            }
            // The codes run from 600000 to 600399, all different, so no line hides another in the
            // hash.
            decimals += line(QStringLiteral("sh%1").arg(600000 + i), fields.join(u','));
        }
        QTest::newRow("random plain decimals") << decimals;
        // Symbols and the shape of the line.
        QTest::newRow("unicode letters in the symbol") << line(QStringLiteral("sh股票1"), QStringLiteral("名,1,1,1"));
        // This letter takes two UTF-16 units, and the scanner must accept the pair as one letter,
        // as the expression does.
        QTest::newRow("non-BMP letter in the symbol")
            << line(QStringLiteral("sh") + QString::fromUtf8("\xF0\x9D\x90\x80") + "1", QStringLiteral("名,1,1,1"));
        QTest::newRow("one-letter symbol") << line(QStringLiteral("s"), QStringLiteral("名,1,1,1"));
        QTest::newRow("symbol with a dash") << line(QStringLiteral("sh60-0"), QStringLiteral("名,1,1,1"));
        // The match starts at the first marker and the rest is taken as the symbol, so the code
        // becomes "_str_sh600000".
        QTest::newRow("marker inside a symbol") << line(QStringLiteral("hq_str_sh600000"), QStringLiteral("名,1,1,1"));
        QTest::newRow("no closing quote") << QStringLiteral("var hq_str_sh600000=\"名,1,1,1") + QString(40, u',');
        // The first payload has one field and is dropped, and the next marker follows its closing
        // quote directly. Forty commas make 41 empty fields, enough for a quote of zeros with an
        // empty name.
        QTest::newRow("quote in the middle")
            << QStringLiteral("hq_str_a=\"x\"hq_str_sh600001=\"") + QString(40, u',') + u'"';
        QTest::newRow("newlines in a payload") << line(QStringLiteral("sh600000"), QStringLiteral("名\n,1\n,1,\n1"));
        QTest::newRow("31 and 32 fields") << line(QStringLiteral("sh600000"), QStringLiteral("a,1"), 31) +
                                                 line(QStringLiteral("sh600001"), QStringLiteral("b,1"), 32);
        // The market is not part of the key, so sh600000 and sz600000 collide and only the second
        // is left.
        QTest::newRow("same code twice, last wins") << line(QStringLiteral("sh600000"), QStringLiteral("a,1")) +
                                                           line(QStringLiteral("sz600000"), QStringLiteral("b,2"));
    }

    void same_quotes()
    {
        QFETCH(QString, text);
        // Comparing sorted lines of text rather than hashes lets a failure name the first quote
        // that differs.
        QCOMPARE(described(parse_sina_quotes(text)), described(reference_parse(text)));
    }
};

QTEST_GUILESS_MAIN(TestQuoteReference)
#include "tst_quote_reference.moc"

// `zorvane-cli history` on a fixed journal beside a copy of the program: the table, the
// CSV (the same bytes "导出 CSV…" saves) and the JSON, exactly; the ranges and their errors.

#include "journal/journal_export.h"
#include "storage/journal_store.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorvane;

namespace {

// Fills one journal day with the same total capital and position count for each row, so the rows
// differ only in what the tests look at. The arguments include several neighbouring doubles, and
// swapping the day's profit with the position profit would still compile.
JournalDay day(const QString& date, double today, std::optional<double> pct, double position, double value, bool filled)
{
    JournalDay d;
    d.date = date;
    d.today_pnl = today;
    d.today_pct = pct;
    d.position_pnl = position;
    d.market_value = value;
    d.total_capital = 300000.0;
    d.positions_count = 3;
    d.filled_in = filled;
    return d;
}

// The values exercise rounding and absence: -1.3456 is expected as -1.35, 100.004 as 100.00, and
// the last day has no rate. The days must stay in ascending order, because the expected outputs
// list them that way.
const QList<JournalDay> DAYS{
    day("2026-09-30", 1234.5, 0.82, 15000, 151234.5, false),
    day("2026-10-09", -2040, -1.3456, 12960, 149194.5, true),
    day("2026-10-12", 100.004, std::nullopt, 13060, 149294.5, false),
};

struct Run {
    // Stays -1 when the program fails to start or runs past the time limit, which matches none of
    // the exit codes expected below (0, 1 and 2).
    int status = -1;
    QByteArray out;
    QByteArray err;
};

}  // namespace

// The slots share one temporary directory and depend on their order, which QtTest takes from the
// declarations: the missing-journal test runs first, formats_are_exact() then writes the journal,
// and ranges() reads that same file.
class TestCliHistory : public QObject {
    Q_OBJECT

private:
    // Holds the program copy and config/history.sqlite for the whole run; the directory is removed
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_exe;

    Run run(const QStringList& args)
    {
        QProcess p;
        // Starts from the test's own environment so that paths the program needs still apply, then
        // adds NO_COLOR so that the expected text holds no escape codes.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NO_COLOR", "1");
        p.setProcessEnvironment(env);
        p.start(m_exe, QStringList{"history"} + args);
        Run r;
        // False covers both a timeout and a program that did not start. The second wait lets the
        // killed process end before QProcess is destroyed.
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.status = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

private slots:
    // QtTest calls this before the other slots and skips them if a check here fails, so they can
    // rely on m_exe being set.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_exe = test::portable_cli_copy(m_dir.path());
        QVERIFY(!m_exe.isEmpty());
        // Only the directory is made. SQLite does not create missing directories, and the first
        // test needs the journal file itself to be absent.
        QVERIFY(QDir(m_dir.path()).mkpath("config"));
    }

    void without_a_journal_it_says_so()
    {
        const Run r = run({});
        QCOMPARE(r.status, 1);
        QVERIFY(QString::fromUtf8(r.err).startsWith(QStringLiteral("收益记录无法读取：")));
        // Asking for the history must not leave an empty database behind, which SQLite does by
        // default when it opens a path that does not exist.
        QVERIFY(!QFile::exists(m_dir.filePath("config/history.sqlite")));
    }

    void formats_are_exact()
    {
        // Writes the journal from the test process and closes it before the program reads it. The
        // file stays in place for ranges().
        JournalStore store(m_dir.filePath("config/history.sqlite"));
        store.open();
        JournalBatch batch;
        batch.days = DAYS;
        store.write(batch);
        store.close();

        const Run table = run({});
        QCOMPARE(table.status, 0);
        // The total row sums the profits, 1234.5 - 2040 + 100.004 = -705.496, shown as -705.50.
        // Its rate matches compounding, 1.0082 * 0.986544 - 1 = -0.54%, where adding the rates
        // would give -0.53%. The day without a rate shows a dash.
        QCOMPARE(QString::fromUtf8(table.out),
                 QStringLiteral("日期         今日盈亏  收益率    持仓盈亏        市值  记录\n"
                                "2026-09-30  +1,234.50  +0.82%  +15,000.00  151,234.50\n"
                                "2026-10-09  -2,040.00  -1.35%  +12,960.00  149,194.50  补录\n"
                                "2026-10-12    +100.00       —  +13,060.00  149,294.50\n"
                                "合计 3 天     -705.50  -0.54%\n"));

        const Run csv = run({"--format", "csv"});
        QCOMPARE(csv.status, 0);
        // Compared as bytes, so the UTF-8 byte order mark and the CRLF line ends count too.
        // Amounts carry no thousands separators, which would clash with the commas between fields,
        // and a missing rate leaves its field empty.
        QCOMPARE(csv.out, QByteArray("\xEF\xBB\xBF") +
                              QStringLiteral("日期,今日盈亏,今日收益率(%),持仓盈亏,持仓市值,总资金,持仓数,记录方式\r\n"
                                             "2026-09-30,1234.50,0.82,15000.00,151234.50,300000.00,3,实时\r\n"
                                             "2026-10-09,-2040.00,-1.35,12960.00,149194.50,300000.00,3,补录\r\n"
                                             "2026-10-12,100.00,,13060.00,149294.50,300000.00,3,实时\r\n")
                                  .toUtf8());
        // The program's days went through the database while these come straight from memory, so
        // this also shows that storing them changes nothing in the CSV.
        QCOMPARE(csv.out, journal_csv(DAYS));

        // Uses the joined form --format=json, where the CSV run passes the value as a separate
        // argument. The month leaves two of the three days.
        const Run json = run({"--format=json", "--month", "2026-10"});
        QCOMPARE(json.status, 0);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json.out, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray list = doc.array();
        QCOMPARE(list.size(), 2);
        const QJsonObject first = list.at(0).toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical list; an added or renamed
        // field fails here.
        QCOMPARE(first.keys(), QStringList({"date", "filled_in", "market_value", "position_pnl", "positions",
                                            "today_pct", "today_pnl", "total_capital"}));
        QCOMPARE(first["date"].toString(), QString("2026-10-09"));
        QCOMPARE(first["today_pnl"].toDouble(), -2040.0);
        // JSON numbers are rounded to two decimals as well: the stored -1.3456 arrives as -1.35.
        QCOMPARE(first["today_pct"].toDouble(), -1.35);
        QCOMPARE(first["filled_in"].toBool(), true);
        QVERIFY(list.at(1).toObject()["today_pct"].isNull());
        QCOMPARE(list.at(1).toObject()["today_pnl"].toDouble(), 100.0);
    }

    void ranges_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("dates");
        QTest::newRow("month") << QStringList{"--month", "2026-09"} << QStringList{"2026-09-30"};
        QTest::newRow("from") << QStringList{"--from", "2026-10-01"} << QStringList{"2026-10-09", "2026-10-12"};
        QTest::newRow("to") << QStringList{"--to", "2026-10-09"} << QStringList{"2026-09-30", "2026-10-09"};
        QTest::newRow("both ends included")
            << QStringList{"--from", "2026-10-09", "--to", "2026-10-12"} << QStringList{"2026-10-09", "2026-10-12"};
        // A range with no days is a success with an empty list, not an error: ranges() expects
        // exit code 0 for this row too.
        QTest::newRow("empty month") << QStringList{"--month", "2025-01"} << QStringList{};
    }

    void ranges()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, dates);
        const Run r = run(args + QStringList{"--format", "json"});
        QCOMPARE(r.status, 0);
        QStringList got;
        for (const QJsonValue& v : QJsonDocument::fromJson(r.out).array())
            got << v.toObject()["date"].toString();
        QCOMPARE(got, dates);
    }

    void bad_command_lines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Has the shape of a month but names none, as 2026-02-30 in the next row names no real
        // day; matching the digit pattern alone is not enough.
        QTest::newRow("month form") << QStringList{"--month", "2026-13"} << QStringLiteral("--month 需要月份");
        QTest::newRow("date form") << QStringList{"--from", "2026-02-30"} << QStringLiteral("--from 需要日期");
        QTest::newRow("month and range") << QStringList{"--month", "2026-10", "--to", "2026-10-12"}
                                         << QStringLiteral("不能与");
        QTest::newRow("reversed") << QStringList{"--from", "2026-10-12", "--to", "2026-10-01"}
                                  << QStringLiteral("晚于");
        QTest::newRow("format") << QStringList{"--format", "text"} << QStringLiteral("未知格式");
        QTest::newRow("argument") << QStringList{"2026"} << QStringLiteral("不带参数");
    }

    void bad_command_lines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = run(args);
        // Exit code 2 marks a wrong command line, apart from the 1 for an unreadable journal.
        // Standard output must stay empty, so that redirected output never mixes with an error
        // message.
        QCOMPARE(r.status, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_cli_history.moc"

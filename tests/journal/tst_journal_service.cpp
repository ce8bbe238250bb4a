// The journal as refreshes feed it, at fixed moments: when a day is written, the minutes,
// the fill-in of missed days from the kline doubles at start, and failures reported once.

#include "fake_server.h"
#include "holdings/pnl.h"
#include "journal/journal_rules.h"
#include "journal/journal_service.h"
#include "market/quote.h"
#include "market/tencent_quotes.h"
#include "sample_answer.h"
#include "models/clock.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::FixedClock;
using zorvane::test::local_moment;
using zorvane::test::Reply;

namespace {

// Shares and cost price of each stock. The expected figures below are worked out from them, such
// as 100 × (1640 − 1500) of profit for 600519.
const QList<Holding> HOLDINGS{Holding("600519", "贵州茅台", 100, 1500.0), Holding("000001", "平安银行", 1000, 12.0)};

// The account at one exchange stamp: 600519 at `price` (previous close 1680), 000001 at 11.50
// (previous close 11.46).
AccountSnapshot snapshot_at(const QString& date, const QString& time, double price = 1700.0)
{
    QHash<QString, Quote> quotes;
    // Only this price varies between snapshots: 000001 brings the same 1000 × 0.04 = 40 to the
    // day's profit in each of them.
    Quote a("600519", "贵州茅台", price, 1680.0);
    a.date = date;
    a.time = time;
    Quote b("000001", "平安银行", 11.5, 11.46);
    b.date = date;
    b.time = time;
    quotes.insert(a.code, a);
    quotes.insert(b.code, b);
    return build_account_snapshot(HOLDINGS, quotes);
}

// An Eastmoney daily kline answer with one row a date: "date,open,close,high,low,volume".
QByteArray kline_answer(const QList<std::pair<QString, double>>& rows)
{
    QStringList lines;
    // One number serves as open, close, high and low, written with two decimals: 11.2 becomes
    // 11.20.
    for (const auto& [date, close] : rows)
        lines << QStringLiteral("\"%1,%2,%2,%2,%2,1000,100000.00,1.0,0.1,0.1,0.1\"").arg(date).arg(close, 0, 'f', 2);
    return QStringLiteral("{\"rc\":0,\"data\":{\"code\":\"x\",\"klines\":[%1]}}").arg(lines.join(',')).toUtf8();
}

}  // namespace

// The tests drive a JournalService on one SQLite file and read the file back through a
// JournalStore of their own. After record() they call wait_idle() before looking, so that the
// service has finished its work by then. init() removes the file, so a test does not see the days
// written by the one before.
class TestJournalService : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Set by the tests that start a service and dropped in cleanup(), so a moment does not carry
    // over into the next test.
    std::unique_ptr<FixedClock> m_clock;
    QString path() const { return m_dir.filePath("history.sqlite"); }

    // A service started at `start` with no pauses, the kline loader left as given.
    std::unique_ptr<JournalService> started(const QDateTime& start, bool keep_loader = false)
    {
        // Dropped first: in a plain assignment the new clock would be built while the old one
        // still lives, and the old one's destructor would run last.
        m_clock.reset();
        m_clock = std::make_unique<FixedClock>(start);
        auto service = std::make_unique<JournalService>(path());
        service->set_sleep([](double) {});
        // Unless a test is about the klines, a loader that throws takes their place, so a start
        // cannot send a request for them unnoticed.
        if (!keep_loader)
            service->set_close_loader([](const Holding&, int) -> DatedCloses { throw Error("不应请求日K"); });
        // Attached before start(), so the signal cannot pass unseen.
        QSignalSpy finished(service.get(), &JournalService::fill_in_finished);
        service->start();
        // After 20 seconds without the signal the caller gets null, which is why the tests check
        // the pointer before using it.
        if (!finished.wait(20000))
            return nullptr;
        return service;
    }

    // Opens the file anew on each call, so what it returns has reached the database and is not
    // just held in the service's memory.
    QList<JournalDay> days() const
    {
        JournalStore store(path());
        store.open(true);
        return store.days();
    }

    // A journal whose last moment is `date` at `time`, holding HOLDINGS.
    void journal_moment(const QString& date, const QString& time)
    {
        JournalStore store(path());
        store.open();
        // A minute and a moment but no day row: the date was begun and not closed, so the next
        // start finds that day still to be filled in.
        JournalBatch batch;
        batch.minutes_date = date;
        // left(5) cuts 10:00:00 to the minute 10:00; the 1.0 is an arbitrary profit that the tests
        // do not check.
        batch.minutes << JournalMinute{time.left(5), 1.0};
        batch.moment = JournalMoment{date, time, HOLDINGS};
        store.write(batch);
    }

private slots:
    void init()
    {
        // -wal and -shm are the companion files SQLite keeps in write-ahead mode; left behind,
        // they could be taken for part of the next test's database.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path() + suffix);
    }

    // Qt Test calls this after a failed test too, so neither the clock nor the address of a
    // FakeServer that is gone reaches the next one.
    void cleanup()
    {
        m_clock.reset();
        set_endpoints(Endpoints());
    }

    void quotes_carry_the_exchange_stamp_data()
    {
        // The tail follows 30 fields and begins with a comma, which makes the date field 31 and
        // the time field 32. Each is judged alone: a date without dashes is left empty while its
        // time is kept, and the other way round.
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("as sent") << ",2026-10-13,15:00:03,00"
                                 << "2026-10-13"
                                 << "15:00:03";
        QTest::newRow("32 fields, time last") << ",2026-10-13,15:00:03"
                                              << "2026-10-13"
                                              << "15:00:03";
        QTest::newRow("not a date") << ",20261013,15:00:03,00"
                                    << ""
                                    << "15:00:03";
        QTest::newRow("not a time") << ",2026-10-13,3pm,00"
                                    << "2026-10-13"
                                    << "";
    }

    void quotes_carry_the_exchange_stamp()
    {
        QFETCH(QString, tail);
        QFETCH(QString, date);
        QFETCH(QString, time);
        // Ten filled fields, then zeros up to 30 to put the tail in its place. The price is
        // checked in each row because an unreadable stamp must not cost the quote.
        QStringList fields{"贵州茅台", "1690", "1680", "1700", "1710", "1685", "1700", "1700.01", "1000", "100000"};
        while (fields.size() < 30)
            fields << "0";
        const QString line = "var hq_str_sh600519=\"" + fields.join(',') + tail + "\";\n";
        const QHash<QString, Quote> quotes = parse_sina_quotes(line);
        QVERIFY(quotes.contains("600519"));
        QCOMPARE(quotes["600519"].date, date);
        QCOMPARE(quotes["600519"].time, time);
        QCOMPARE(quotes["600519"].price, 1700.0);
    }

    // The fall-back quote service stamps its quotes too, so the journal keeps going on it.
    void tencent_quotes_carry_the_exchange_stamp()
    {
        const QHash<QString, Quote> quotes =
            parse_tencent_quotes(QString::fromUtf8(test::read_fixture(QStringLiteral("tencent_qt.txt"))));
        QVERIFY(!quotes.isEmpty());
        // value() gives a default Quote when the code is missing, and the date check then fails.
        const Quote q = quotes.value(QStringLiteral("600519"));
        QCOMPARE(q.date, QStringLiteral("2026-11-23"));
        QCOMPARE(q.time, QStringLiteral("16:14:41"));
    }

    void a_day_is_written_from_15_00_on()
    {
        // The clock stays at 14:59 for the whole test, so the day written at 15:00:03 follows the
        // exchange stamp of the quotes and not the local time.
        auto service = started(local_moment(2026, 10, 13, 14, 59, 0));
        QVERIFY(service);
        service->record(snapshot_at("2026-10-13", "14:59:58"), 300000.0);
        QVERIFY(service->wait_idle());
        QVERIFY(days().isEmpty());

        service->record(snapshot_at("2026-10-13", "15:00:03"), 300000.0);
        QVERIFY(service->wait_idle());
        QList<JournalDay> written = days();
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.at(0).date, QString("2026-10-13"));
        QVERIFY(!written.at(0).filled_in);
        // 100 × (1700 − 1680) + 1000 × (11.50 − 11.46)
        QCOMPARE(written.at(0).today_pnl, 2000.0 + 1000 * (11.5 - 11.46));
        QCOMPARE(written.at(0).market_value, 170000.0 + 11500.0);
        QCOMPARE(*written.at(0).total_capital, 300000.0);
        QCOMPARE(written.at(0).positions_count, 2);
        QVERIFY(qAbs(*written.at(0).today_pct - *day_change_pct(snapshot_at("2026-10-13", "15:00:03"))) < 1e-12);

        // A later refresh with another price rewrites the same row.
        service->record(snapshot_at("2026-10-13", "15:00:30", 1710.0), 300000.0);
        QVERIFY(service->wait_idle());
        written = days();
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.at(0).market_value, 171000.0 + 11500.0);
        JournalStore store(path());
        store.open(true);
        QCOMPARE(store.positions_of("2026-10-13").size(), 2);
        // Still two position rows, now at 1710: the second write replaced those of the first along
        // with the day.
        QCOMPARE(store.positions_of("2026-10-13").at(0).close, 1710.0);
        QVERIFY(!service->reported_failure());
    }

    void a_saturday_start_writes_friday()
    {
        auto service = started(local_moment(2026, 10, 17, 9, 0, 0));  // Saturday
        QVERIFY(service);
        // The quotes still bear Friday's stamp, and the day takes its date from them, not from the
        // clock. Recorded twice, it remains one row.
        service->record(snapshot_at("2026-10-16", "15:00:03"), std::nullopt);
        service->record(snapshot_at("2026-10-16", "15:00:03"), std::nullopt);
        QVERIFY(service->wait_idle());
        const QList<JournalDay> written = days();
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.at(0).date, QString("2026-10-16"));
        // A capital that was not given stays absent in the database; a 0 would read as a real
        // amount.
        QVERIFY(!written.at(0).total_capital);
    }

    void minutes_once_a_minute_in_the_sessions()
    {
        auto service = started(local_moment(2026, 10, 13, 9, 0, 0));
        QVERIFY(service);
        // Thirteen ticks for six minutes: 09:14, 09:27, 11:31, 12:10 and 13:00 are outside the
        // minutes kept, and 09:15 and 13:01 get two refreshes each.
        const QList<std::pair<QString, double>> ticks{
            {"09:14:57", 1681}, {"09:15:03", 1682}, {"09:15:33", 1683}, {"09:25:10", 1684}, {"09:27:00", 1685},
            {"09:30:02", 1686}, {"11:30:01", 1687}, {"11:31:00", 1688}, {"12:10:00", 1689}, {"13:00:05", 1690},
            {"13:01:04", 1691}, {"13:01:40", 1692}, {"14:59:59", 1693},
        };
        for (const auto& [time, price] : ticks)
            service->record(snapshot_at("2026-10-13", time, price), std::nullopt);
        QVERIFY(service->wait_idle());
        JournalStore store(path());
        store.open(true);
        QList<JournalMinute> minutes = store.minutes_of("2026-10-13");
        // 14:59 is still being gathered.
        QStringList labels;
        for (const JournalMinute& m : minutes)
            labels << m.minute;
        QCOMPARE(labels, QStringList({"09:15", "09:25", "09:30", "11:30", "13:01"}));
        // A minute holds its last refresh: 09:15:33 and 13:01:40.
        const double other = 1000 * (11.5 - 11.46);
        // 100 × 3 + 40 = 340 here and 100 × 12 + 40 = 1240 for 13:01; the first refresh of each
        // minute would give 240 and 1140.
        QCOMPARE(minutes.at(0).today_pnl, 100 * (1683.0 - 1680.0) + other);
        QCOMPARE(minutes.at(4).today_pnl, 100 * (1692.0 - 1680.0) + other);
        // No later minute comes to push 14:59 out, so flush() has to write it, which makes the
        // sixth row.
        service->flush();
        QVERIFY(service->wait_idle());
        minutes = store.minutes_of("2026-10-13");
        QCOMPARE(minutes.size(), 6);
        QCOMPARE(minutes.last().minute, QString("14:59"));
        // The moment keeps the seconds and the holdings; it is the record from which a later start
        // fills in the missed days.
        const std::optional<JournalMoment> moment = store.last_moment();
        QVERIFY(moment);
        QCOMPARE(moment->time, QString("14:59:59"));
        QCOMPARE(moment->holdings.size(), 2);
        // No stamp reached 15:00, and minutes alone do not make a day.
        QVERIFY(days().isEmpty());
    }

    void the_minute_rule_data()
    {
        // An empty minute means none. The bounds are whole minutes: 09:25:59 still belongs to
        // 09:25 and 09:26:00 to nothing, and the closing minute ends before 15:01:00. A text too
        // short to be a time gives none as well.
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("minute");
        QTest::newRow("before the auction") << "09:14:59"
                                            << "";
        QTest::newRow("auction") << "09:15:00"
                                 << "09:15";
        QTest::newRow("auction end") << "09:25:59"
                                     << "09:25";
        QTest::newRow("between") << "09:26:00"
                                 << "";
        QTest::newRow("open") << "09:30:00"
                              << "09:30";
        QTest::newRow("morning end") << "11:30:59"
                                     << "11:30";
        QTest::newRow("lunch") << "11:31:00"
                               << "";
        // The afternoon begins with 13:01, since 13:00 is the same point of trading time as 11:30
        // and would count it twice.
        QTest::newRow("13:00 shares 11:30") << "13:00:30"
                                            << "";
        QTest::newRow("afternoon") << "13:01:00"
                                   << "13:01";
        QTest::newRow("close") << "15:00:03"
                               << "15:00";
        QTest::newRow("after") << "15:01:00"
                               << "";
        QTest::newRow("garbage") << "15"
                                 << "";
    }

    void the_minute_rule()
    {
        QFETCH(QString, time);
        QFETCH(QString, minute);
        // value_or() turns a missing minute into the empty text used in the table.
        QCOMPARE(journal_minute(time).value_or(QString()), minute);
    }

    // The journal last saw Thursday 10:00; the program starts again on Monday: Thursday
    // and Friday come from the daily closes of the kline double, marked as filled in.
    void missed_days_are_filled_from_the_klines()
    {
        // The Thursday has a moment but no day row, so the fill-in begins with that date itself
        // and not with the day after it.
        journal_moment("2026-10-15", "10:00:00");
        FakeServer server;
        set_endpoints(zorvane::test::endpoints_at(server.base_url()));
        // Wednesday's close is in the answers because Thursday's profit needs a previous close:
        // 1650 − 1600 = 50 a share.
        server.route("GET", "/api/qt/stock/kline/get", [](const zorvane::test::RecordedRequest& r) {
            if (r.param("secid") == "1.600519")
                return Reply::json(kline_answer({{"2026-10-14", 1600}, {"2026-10-15", 1650}, {"2026-10-16", 1640}}));
            return Reply::json(kline_answer({{"2026-10-14", 11.0}, {"2026-10-15", 11.2}, {"2026-10-16", 11.1}}));
        });
        // Declared before the service, whose sleep function refers to it, and therefore destroyed
        // after it.
        QList<double> pauses;
        m_clock.reset();
        m_clock = std::make_unique<FixedClock>(local_moment(2026, 10, 19, 9, 0, 0));
        auto service = std::make_unique<JournalService>(path());
        service->set_sleep([&pauses](double s) { pauses << s; });
        QSignalSpy finished(service.get(), &JournalService::fill_in_finished);
        QSignalSpy changed(service.get(), &JournalService::days_changed);
        service->start();
        QVERIFY(finished.wait(20000));
        // The signal carries the number of days written; both of them are announced by a single
        // days_changed.
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(changed.size(), 1);

        const QList<JournalDay> written = days();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(0).date, QString("2026-10-15"));
        QCOMPARE(written.at(1).date, QString("2026-10-16"));
        QVERIFY(written.at(0).filled_in && written.at(1).filled_in);
        // 5000 + 200 = 5200 for Thursday and −1000 − 100 = −1100 for Friday, each against the
        // close of the day before.
        QCOMPARE(written.at(0).today_pnl, 100 * 50.0 + 1000 * (11.2 - 11.0));
        QCOMPARE(written.at(1).today_pnl, 100 * -10.0 + 1000 * (11.1 - 11.2));
        QCOMPARE(written.at(1).market_value, 164000.0 + 11100.0);
        // Measured from the cost prices 1500 and 12: 14000 − 900 = 13100.
        QCOMPARE(written.at(1).position_pnl, 100 * 140.0 + 1000 * (11.1 - 12.0));
        // The base is the account at Thursday's close, 165000 + 11200 = 176200, which gives about
        // −0.62 %.
        QVERIFY(qAbs(*written.at(1).today_pct - written.at(1).today_pnl / (165000.0 + 11200.0) * 100.0) < 1e-9);

        // One request a stock, unadjusted, paced as the enrichment's steps.
        const auto requests = server.requests_to("/api/qt/stock/kline/get");
        QCOMPARE(requests.size(), std::size_t(2));
        QCOMPARE(requests.at(0).param("fqt"), std::string("0"));
        QCOMPARE(requests.at(0).param("klt"), std::string("101"));
        // One pause for two requests, so there is not one for each of them.
        QCOMPARE(pauses, QList<double>({JournalService::FILL_IN_PAUSE_S}));

        // The next start fills nothing again.
        service.reset();
        auto again = std::make_unique<JournalService>(path());
        again->set_sleep([](double) {});
        QSignalSpy second(again.get(), &JournalService::fill_in_finished);
        again->start();
        QVERIFY(second.wait(20000));
        // Clock and server are unchanged, but both days are in the journal already and nothing is
        // left to fill.
        QCOMPARE(second.at(0).at(0).toInt(), 0);
        QCOMPARE(days().size(), 2);
    }

    void days_without_closes_are_left_out_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("second_stops_on_thursday");
        QTest::addColumn<QStringList>("expected");
        // 000001 has no close for Friday. A sum over 600519 alone would not be the account's
        // figure, so Friday is left out as a whole while Thursday stays.
        QTest::newRow("one stock has no Friday") << 200 << true << QStringList{"2026-10-15"};
        QTest::newRow("klines fail") << 500 << false << QStringList{};
    }

    void days_without_closes_are_left_out()
    {
        QFETCH(int, status);
        QFETCH(bool, second_stops_on_thursday);
        QFETCH(QStringList, expected);
        journal_moment("2026-10-15", "10:00:00");
        FakeServer server;
        set_endpoints(zorvane::test::endpoints_at(server.base_url()));
        // Captured by value, as the server runs the handler later, on the row's own settings.
        server.route("GET", "/api/qt/stock/kline/get", [=](const zorvane::test::RecordedRequest& r) {
            if (status != 200)
                return Reply::text("busy", status);
            if (r.param("secid") == "1.600519")
                return Reply::json(kline_answer({{"2026-10-14", 1600}, {"2026-10-15", 1650}, {"2026-10-16", 1640}}));
            if (second_stops_on_thursday)
                return Reply::json(kline_answer({{"2026-10-14", 11.0}, {"2026-10-15", 11.2}}));
            return Reply::json(kline_answer({{"2026-10-14", 11.0}, {"2026-10-15", 11.2}, {"2026-10-16", 11.1}}));
        });
        // The second kline source has to fail too, or it could supply the closes the first one
        // withholds.
        server.route("GET", "/appstock/app/fqkline/get", Reply::text("busy", status == 200 ? 404 : status));
        // true keeps the service's own loader, so the closes are really asked for at the
        // FakeServer.
        auto service = started(local_moment(2026, 10, 19, 9, 0, 0), true);
        QVERIFY(service);
        QStringList dates;
        for (const JournalDay& d : days())
            dates << d.date;
        QCOMPARE(dates, expected);
        // Missing closes are not a write failure: the days are left out without a report.
        QVERIFY(!service->reported_failure());
    }

    void an_unwritable_journal_is_reported_once()
    {
        // A folder where the database file should be: it can be neither opened nor created.
        QVERIFY(QDir().mkpath(path()));
        auto service = started(local_moment(2026, 10, 13, 15, 1, 0));
        QVERIFY(service);
        // The start may already have failed and said so before the spy is attached; hence at most
        // one signal is asked for below, not exactly one.
        QSignalSpy failed(service.get(), &JournalService::write_failed);
        QCoreApplication::processEvents();
        // Five different closing snapshots give the service a new reason to write, and to fail,
        // each time.
        for (int i = 0; i < 5; ++i)
            service->record(snapshot_at("2026-10-13", "15:00:03", 1700.0 + i), std::nullopt);
        QVERIFY(service->wait_idle());
        QTRY_VERIFY(service->reported_failure());
        // Leaves time for a second signal to arrive, should one be sent.
        QTest::qWait(50);
        QVERIFY(failed.size() <= 1);
        QVERIFY(service->reported_failure()->startsWith(QStringLiteral("收益记录无法写入：")));
        // init() removes files only, so the folder has to go here or it would be in the way of the
        // next test.
        QDir(path()).removeRecursively();
    }

    void a_damaged_journal_is_reported_and_the_rest_runs_on()
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4400 bytes of text, well beyond the 100-byte header by which SQLite knows its files.
        f.write(QByteArray("not a database at all ").repeated(200));
        f.close();
        auto service = started(local_moment(2026, 10, 13, 15, 1, 0));
        // started() returns a service only after fill_in_finished, so the damaged file has not
        // held up the start.
        QVERIFY(service);
        QTRY_VERIFY(service->reported_failure());
        QVERIFY(service->reported_failure()->startsWith(QStringLiteral("收益记录无法写入：")));
        // The failure is already reported at this point; wait_idle() shows that the work of a
        // later refresh still comes to an end.
        service->record(snapshot_at("2026-10-13", "15:00:03"), std::nullopt);
        QVERIFY(service->wait_idle());
    }
};

QTEST_GUILESS_MAIN(TestJournalService)
#include "tst_journal_service.moc"

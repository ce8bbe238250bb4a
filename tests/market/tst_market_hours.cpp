// Trading sessions and the refresh delay, seen from computers in other time zones.

#include "market/market_hours.h"

#include <QTimeZone>
#include <QtTest>
#include <ctime>

using namespace zorvane;

namespace {

// A moment given on the exchanges' clock, as an instant (the test turns it into the
// computer's local time, as the program's clock returns it, after choosing the zone).
QDateTime beijing(int y, int m, int d, int hh, int mm, int ss = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss), QTimeZone("Asia/Shanghai")).toUTC();
}

void set_local_zone(const QByteArray& tz)
{
    qputenv("TZ", tz);
    tzset();
}

}  // namespace

class TestMarketHours : public QObject {
    Q_OBJECT

private:
    QByteArray m_saved_tz;

    void delays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<bool>("in_session");
        QTest::addColumn<int>("delay");  // with a 3 s interval and slowing on

        for (const QByteArray& zone :
             {QByteArray("UTC"), QByteArray("America/New_York"), QByteArray("Asia/Shanghai")}) {
            const auto row = [&](const char* name, const QDateTime& at, bool in, int delay) {
                QTest::newRow((zone + ": " + name).constData()) << zone << at << in << delay;
            };
            // 2026-11-23 is a Monday, 2026-11-28 a Saturday.
            row("Saturday 10:00", beijing(2026, 11, 28, 10, 0), false, 60'000);
            row("Monday 08:00", beijing(2026, 11, 23, 8, 0), false, 60'000);
            row("Monday 09:14:30 wakes at the auction", beijing(2026, 11, 23, 9, 14, 30), false, 30'000);
            row("Monday 09:15", beijing(2026, 11, 23, 9, 15), true, 3000);
            row("Monday 11:29:59", beijing(2026, 11, 23, 11, 29, 59), true, 3000);
            row("Monday 11:30", beijing(2026, 11, 23, 11, 30), false, 60'000);
            row("Monday 11:45", beijing(2026, 11, 23, 11, 45), false, 60'000);
            row("Monday 12:59", beijing(2026, 11, 23, 12, 59), false, 60'000);
            row("Monday 12:59:40 wakes at the opening", beijing(2026, 11, 23, 12, 59, 40), false, 20'000);
            row("Monday 13:00", beijing(2026, 11, 23, 13, 0), true, 3000);
            row("Monday 14:59", beijing(2026, 11, 23, 14, 59), true, 3000);
            row("Monday 15:00", beijing(2026, 11, 23, 15, 0), false, 60'000);
            row("Monday 15:01", beijing(2026, 11, 23, 15, 1), false, 60'000);
            row("Friday 23:59:30", beijing(2026, 11, 27, 23, 59, 30), false, 60'000);
        }
    }

private Q_SLOTS:
    void initTestCase() { m_saved_tz = qgetenv("TZ"); }
    void cleanupTestCase() { set_local_zone(m_saved_tz); }

    void sessions_and_delays_data() { delays_data(); }
    void sessions_and_delays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, moment);
        QFETCH(bool, in_session);
        QFETCH(int, delay);
        set_local_zone(zone);
        const QDateTime local = moment.toLocalTime();
        QCOMPARE(in_trading_session(local), in_session);
        QCOMPARE(refresh_delay_ms(local, 3000, true), delay);
        // Turned off, the interval holds around the clock.
        QCOMPARE(refresh_delay_ms(local, 3000, false), 3000);
    }

    void next_opening_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QDateTime>("opening");
        QTest::newRow("before the auction") << beijing(2026, 11, 23, 8, 0) << beijing(2026, 11, 23, 9, 15);
        QTest::newRow("at the auction: the afternoon") << beijing(2026, 11, 23, 9, 15) << beijing(2026, 11, 23, 13, 0);
        QTest::newRow("lunch") << beijing(2026, 11, 23, 12, 0) << beijing(2026, 11, 23, 13, 0);
        QTest::newRow("Friday evening: Monday") << beijing(2026, 11, 27, 15, 30) << beijing(2026, 11, 30, 9, 15);
        QTest::newRow("Sunday") << beijing(2026, 11, 29, 20, 0) << beijing(2026, 11, 30, 9, 15);
    }
    void next_opening()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QDateTime, opening);
        QCOMPARE(next_session_opening(moment).toMSecsSinceEpoch(), opening.toMSecsSinceEpoch());
    }

    void a_long_interval_is_kept_outside_sessions()
    {
        // A file asking for five minutes is never polled faster at night.
        QCOMPARE(refresh_delay_ms(beijing(2026, 11, 23, 20, 0), 300'000, true), 300'000);
        // ... but still wakes for the opening.
        QCOMPARE(refresh_delay_ms(beijing(2026, 11, 23, 9, 13), 300'000, true), 120'000);
    }
};

QTEST_GUILESS_MAIN(TestMarketHours)
#include "tst_market_hours.moc"

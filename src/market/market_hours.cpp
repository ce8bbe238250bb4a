#include "market/market_hours.h"

#include <QTimeZone>
#include <algorithm>

namespace zorvane {

namespace {

const QTime MORNING_OPEN(9, 15);
const QTime MORNING_CLOSE(11, 30);
const QTime AFTERNOON_OPEN(13, 0);
const QTime AFTERNOON_CLOSE(15, 0);

QTimeZone beijing_zone()
{
    // China has kept UTC+8 without daylight saving since 1991; the fixed offset is the
    // fallback when the system has no zone database.
    static const QTimeZone zone = [] {
        QTimeZone z("Asia/Shanghai");
        return z.isValid() ? z : QTimeZone(8 * 3600);
    }();
    return zone;
}

bool is_weekday(const QDate& date)
{
    return date.dayOfWeek() <= 5;
}

}  // namespace

QDateTime beijing_time(const QDateTime& moment)
{
    return moment.toTimeZone(beijing_zone());
}

bool in_trading_session(const QDateTime& moment)
{
    const QDateTime local = beijing_time(moment);
    if (!is_weekday(local.date()))
        return false;
    const QTime t = local.time();
    return (t >= MORNING_OPEN && t < MORNING_CLOSE) || (t >= AFTERNOON_OPEN && t < AFTERNOON_CLOSE);
}

QDateTime next_session_opening(const QDateTime& moment)
{
    const QDateTime local = beijing_time(moment);
    for (int day = 0; day < 8; ++day) {
        const QDate date = local.date().addDays(day);
        if (!is_weekday(date))
            continue;
        for (const QTime& open : {MORNING_OPEN, AFTERNOON_OPEN}) {
            QDateTime candidate(date, open, beijing_zone());
            if (candidate > local)
                return candidate;
        }
    }
    return {};
}

int refresh_delay_ms(const QDateTime& moment, int interval_ms, bool slow_outside_sessions)
{
    if (!slow_outside_sessions || in_trading_session(moment))
        return interval_ms;
    const QDateTime opening = next_session_opening(moment);
    const qint64 until_opening =
        opening.isValid() ? std::max<qint64>(moment.msecsTo(opening), 1) : OFF_SESSION_REFRESH_MS;
    // Once a minute (never faster than inside a session), but wake for the opening.
    return int(std::min<qint64>(std::max(OFF_SESSION_REFRESH_MS, interval_ms), until_opening));
}

}  // namespace zorvane

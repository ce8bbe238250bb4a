#pragma once

#include <QDateTime>

namespace zorvane {

// The Shanghai and Shenzhen exchanges trade (call auction included) from 09:15 to 11:30 and
// from 13:00 to 15:00 Beijing time, Monday to Friday. Holidays are not known here: on a
// holiday the program simply polls as on a trading day.
inline constexpr int OFF_SESSION_REFRESH_MS = 60'000;

// The moment seen on the exchanges' clock, whatever the computer's own time zone.
QDateTime beijing_time(const QDateTime& moment);

// True inside a session: [09:15, 11:30) or [13:00, 15:00) on a weekday, Beijing time.
bool in_trading_session(const QDateTime& moment);

// The next session opening strictly after `moment` (09:15 or 13:00 Beijing time on a
// weekday), in the same time spec as Qt's UTC: compare with QDateTime, never by fields.
QDateTime next_session_opening(const QDateTime& moment);

// How long to wait before the next refresh: the file's interval inside a session (or
// always, when slowing down outside sessions is turned off); otherwise one minute, but
// never past the next session opening, so the first figures of a session come at once.
int refresh_delay_ms(const QDateTime& moment, int interval_ms, bool slow_outside_sessions);

}  // namespace zorvane

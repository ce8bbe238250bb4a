#pragma once

// What the journal takes from a refresh, and when: pure rules, free of the database, so
// that both the desktop program and the tests apply exactly the same ones.

#include "market/daily_closes.h"
#include "models/records.h"
#include "storage/journal_store.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace zorvane {

// The latest exchange stamp among the quotes of the held positions.
struct QuoteMoment {
    QString date;  // 2026-10-13
    QString time;  // 15:00:03
};
std::optional<QuoteMoment> quote_moment(const AccountSnapshot& snapshot);

// The day is over: quotes stamped at or after 15:00:00 carry its closing prices.
bool closes_day(const QuoteMoment& moment);

// The minute of the account's intraday curve a quote stamp belongs to ("09:31"): the call
// auction 09:15–09:25, then 09:30–11:30 and 13:01–15:00 (11 + 241 minutes a day).
// None outside those.
std::optional<QString> journal_minute(const QString& time);

// The row of `date` as the snapshot shows it.
JournalDay day_from_snapshot(const QString& date, const AccountSnapshot& snapshot, std::optional<double> total_capital);

// The holdings behind a snapshot (what a day to be filled in later is computed for).
QList<Holding> holdings_of(const AccountSnapshot& snapshot);

// Days from `first` (included) to `before` (excluded) that are missing from `known`,
// computed from each holding's daily closes. A day is a trading day when the closes carry
// it; it is left out unless every holding has its close and the close of the day before.
// Holdings without closes (none loaded) leave every day out.
QList<JournalDay> fill_in_days(const QList<Holding>& holdings, const QHash<QString, DatedCloses>& closes,
                               const QString& first, const QString& before, const QSet<QString>& known,
                               std::optional<double> total_capital);

// Sum and compounded percentage of a run of days (a month, a year).
struct PeriodSummary {
    double pnl = 0.0;
    std::optional<double> pct;  // none when no day has a percentage
    int days = 0;
};
PeriodSummary summarize(const QList<JournalDay>& days);

}  // namespace zorvane

#pragma once

// The P&L journal on disk: history.sqlite in the configuration folder. One row a trading
// day with that day's positions, the account's today P&L once a minute, and the positions
// of the last moment journaled (for filling in days the program did not see close).
// Every write is one transaction; the database runs in WAL mode and its files are
// readable by the user only. One JournalStore is used by one thread at a time; several
// stores (connections) may work on one file at once.

#include "models/errors.h"
#include "models/records.h"

#include <QList>
#include <QString>
#include <optional>

struct sqlite3;

namespace zorvane {

// The database could not be opened, read or written; the text says why (SQLite's own words).
class JournalError : public Error {
    using Error::Error;
};

struct JournalPosition {
    QString code;
    QString name;
    qint64 shares = 0;
    double cost_price = 0.0;
    double close = 0.0;
    double prev_close = 0.0;
    double today_pnl = 0.0;
    double position_pnl = 0.0;
};

struct JournalDay {
    QString date;  // 2026-10-13
    double today_pnl = 0.0;
    double position_pnl = 0.0;
    double market_value = 0.0;
    std::optional<double> total_capital;
    std::optional<double> today_pct;  // today's P&L over yesterday's market value, in percent
    int positions_count = 0;
    bool filled_in = false;            // taken from the daily closes afterwards, not seen live
    QList<JournalPosition> positions;  // read only by positions_of()
};

struct JournalMinute {
    QString minute;  // 09:31
    double today_pnl = 0.0;
};

// What the account held at the last moment journaled, and when (the quotes' stamp).
struct JournalMoment {
    QString date;
    QString time;
    QList<Holding> holdings;
};

// Everything one transaction writes.
struct JournalBatch {
    QList<JournalDay> days;  // each replaces the row of its date and its positions
    QString minutes_date;
    QList<JournalMinute> minutes;  // rows of minutes_date; a minute already there is replaced
    std::optional<JournalMoment> moment;

    bool empty() const { return days.isEmpty() && minutes.isEmpty() && !moment; }
};

class JournalStore {
public:
    static constexpr int SCHEMA_VERSION = 1;
    // How long a statement waits for another connection's write lock.
    static constexpr int BUSY_TIMEOUT_MS = 2000;

    explicit JournalStore(QString path);
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    QString path() const { return m_path; }

    // Opens (and on first use creates) the database. Raises JournalError, also for a file
    // that is not a journal or comes from a newer program. A read-only store never
    // creates anything and fails when there is no file.
    void open(bool read_only = false);
    bool is_open() const { return m_db != nullptr; }
    void close();

    // One transaction; on failure nothing of the batch is kept. Raises JournalError.
    void write(const JournalBatch& batch);

    // The days from `from` to `to` (ISO dates, both included; empty: no limit), oldest
    // first, without their positions.
    QList<JournalDay> days(const QString& from = {}, const QString& to = {}) const;
    std::optional<JournalDay> day(const QString& date) const;
    QList<JournalPosition> positions_of(const QString& date) const;
    QList<JournalMinute> minutes_of(const QString& date) const;
    std::optional<JournalMoment> last_moment() const;

private:
    void exec(const char* sql) const;
    [[noreturn]] void fail(const QString& what) const;

    QString m_path;
    sqlite3* m_db = nullptr;
};

// history.sqlite in the folder of `config_path` (the holdings file).
QString journal_path_for(const QString& config_path);

}  // namespace zorvane

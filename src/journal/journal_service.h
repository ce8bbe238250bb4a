#pragma once

// Keeps the journal as the refreshes come in. Lives on the GUI thread, where record()
// costs only a comparison or two and a copy; the database work runs on the journal's own
// thread, in order. At start it fills in, from the daily closes, the days the program did
// not see close. A database that cannot be written is reported once; the program runs on.

#include "market/daily_closes.h"
#include "models/records.h"
#include "storage/journal_store.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

namespace zorvane {

namespace detail {
class JournalWriter;
}

class JournalService : public QObject {
    Q_OBJECT
public:
    // Loads the dated closes of one holding (count = how many days back at most); raises
    // on failure. Runs on the journal's thread.
    using CloseLoader = std::function<DatedCloses(const Holding& holding, int count)>;
    // Pauses between two holdings' requests (seconds); runs on the journal's thread.
    using SleepFunction = std::function<void(double seconds)>;

    // The same pause between two stocks as the enrichment's steps.
    static constexpr double FILL_IN_PAUSE_S = 0.15;
    // How long quitting waits for the last writes (and a fill-in's transfers to give up).
    static constexpr int QUIT_WAIT_MS = 3000;

    explicit JournalService(QString db_path, QObject* parent = nullptr);
    ~JournalService() override;

    QString path() const { return m_path; }

    // Tests replace the kline source and the pauses; by default the enrichment's.
    void set_close_loader(CloseLoader loader);
    void set_sleep(SleepFunction sleep);

    // Opens the database on the journal's thread and fills in the missed days.
    void start();

    // Called with every successful refresh and the total capital in force.
    void record(const AccountSnapshot& snapshot, std::optional<double> total_capital);

    // Writes the minute being gathered now (quitting).
    void flush();

    // Blocks until everything queued so far is done (tests, benchmarks). False after
    // `timeout_ms` with work still running.
    bool wait_idle(int timeout_ms = 30000);

    // The one failure message shown so far, if any.
    std::optional<QString> reported_failure() const { return m_reported; }

signals:
    // "收益记录无法写入：…", once per run.
    void write_failed(const QString& message);
    // A day row was written (live, or filled in at start).
    void days_changed();
    // The start-up fill-in is over; `days` rows were added.
    void fill_in_finished(int days);

private:
    void _on_failure(const QString& text);
    void _post(JournalBatch batch);

    QString m_path;
    CloseLoader m_loader;
    SleepFunction m_sleep;
    QThread* m_thread = nullptr;  // left to the end of the process if it never stops
    detail::JournalWriter* m_writer = nullptr;
    bool m_started = false;
    std::optional<QString> m_reported;
    // The minute being gathered: written once its minute is over.
    QString m_pending_date;
    std::optional<JournalMinute> m_pending_minute;
    QList<Holding> m_pending_holdings;
    QString m_pending_time;
    // The last day row sent, so an unchanged refresh after the close writes nothing.
    std::optional<JournalDay> m_last_day;
};

// The closes loader the program uses: fetch_dated_closes on an enrichment service of its own.
JournalService::CloseLoader enrichment_close_loader();

}  // namespace zorvane

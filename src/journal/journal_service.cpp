/*
 * Takes the refreshes on the service's own thread and has a writer object on a second thread put
 * them into the database. record() gathers one minute at a time and hands finished minutes and day
 * rows to _post(), which queues them for the writer; notices and failures come back as queued
 * calls. start() has to come first, as record() and flush() do nothing before it, and its fill-in
 * is queued ahead of every later batch. The pending minute, the last day and the reported failure
 * are touched only on the service's side, so they need no lock.
 */
#include "journal/journal_service.h"

#include "journal/journal_rules.h"
#include "market/market_hours.h"
#include "models/clock.h"

#include <QSemaphore>
#include <QSet>
#include <exception>

namespace zorvane {

namespace detail {

// The journal's side on its own thread: the one connection that writes.
class JournalWriter : public QObject {
public:
    explicit JournalWriter(const QString& path) : m_store(path) {}

    JournalStore& store() { return m_store; }

    // Opens on first use, and again after a failure (a lock may have gone). Raises JournalError.
    void ensure_open()
    {
        if (!m_store.is_open())
            m_store.open();
    }

private:
    JournalStore m_store;
};

}  // namespace detail

namespace {

// Exact comparison is meant here: any changed figure is worth a new row. Positions are compared in
// order, so the same holdings in another order count as changed. The profit figures of the single
// rows are not compared.
bool same_figures(const JournalDay& a, const JournalDay& b)
{
    if (a.date != b.date || a.today_pnl != b.today_pnl || a.position_pnl != b.position_pnl ||
        a.market_value != b.market_value || a.today_pct != b.today_pct || a.total_capital != b.total_capital ||
        a.positions.size() != b.positions.size())
        return false;
    for (qsizetype i = 0; i < a.positions.size(); ++i) {
        const JournalPosition& x = a.positions[i];
        const JournalPosition& y = b.positions[i];
        if (x.code != y.code || x.name != y.name || x.shares != y.shares || x.cost_price != y.cost_price ||
            x.close != y.close || x.prev_close != y.prev_close)
            return false;
    }
    return true;
}

QString error_of_current()
{
    // Rethrows the exception being handled to learn its type, so it may be called only inside a
    // catch block; elsewhere the bare throw would terminate the program.
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

}  // namespace

JournalService::CloseLoader enrichment_close_loader()
{
    return [](const Holding& holding, int count) {
        MarketEnrichService service;
        return fetch_dated_closes(service, holding, count);
    };
}

JournalService::JournalService(QString db_path, QObject* parent)
    : QObject(parent), m_path(std::move(db_path)), m_loader(enrichment_close_loader()), m_sleep(&interruptible_sleep),
      m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("journal"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    // Calls queued with the writer as their context then run on the journal's thread.
    m_writer = new detail::JournalWriter(m_path);
    m_writer->moveToThread(m_thread);
}

JournalService::~JournalService()
{
    if (m_started) {
        // Queued before the quit below, so the last minute is written ahead of it. A direct quit()
        // from here could end the event loop with writes still waiting.
        flush();
        QMetaObject::invokeMethod(
            m_writer, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
        // A fill-in still waiting for the services gives up; the writes queued before
        // the quit are still made.
        m_thread->requestInterruption();
        if (!m_thread->wait(QUIT_WAIT_MS)) {
            // Destroying a running thread would abort the program: it ends with the process.
            return;
        }
    }
    // The thread has ended or was never started, so no queued call can be using the writer now.
    delete m_writer;
    delete m_thread;
}

void JournalService::set_close_loader(CloseLoader loader)
{
    m_loader = std::move(loader);
}

void JournalService::set_sleep(SleepFunction sleep)
{
    m_sleep = std::move(sleep);
}

void JournalService::_on_failure(const QString& text)
{
    // The first failure stands for the run; later ones change neither the text nor emit again.
    if (m_reported)
        return;
    m_reported = QStringLiteral("收益记录无法写入：") + text;
    emit write_failed(*m_reported);
}

void JournalService::start()
{
    if (m_started)
        return;
    m_started = true;
    m_thread->start();
    // Copied here because the fill-in runs on the other thread: a loader or pause set after
    // start() does not reach it.
    const CloseLoader loader = m_loader;
    const SleepFunction sleep = m_sleep;
    // The Beijing date, whatever the computer's time zone. Today itself is not filled in; record()
    // writes it live.
    const QString today = beijing_time(now_local()).date().toString(Qt::ISODate);
    detail::JournalWriter* writer = m_writer;
    QMetaObject::invokeMethod(
        m_writer,
        [this, writer, loader, sleep, today] {
            int filled = 0;
            try {
                writer->ensure_open();
                JournalStore& store = writer->store();
                const std::optional<JournalMoment> moment = store.last_moment();
                // With a last moment on 2026-10-13 and a start on 2026-10-16, the 13th, 14th and
                // 15th are candidates. The 13th is among them because the program may have stopped
                // before that close.
                if (moment && !moment->holdings.isEmpty() && moment->date < today) {
                    QSet<QString> known;
                    for (const JournalDay& d : store.days(moment->date, today))
                        known.insert(d.date);
                    // From 2026-10-13 to 2026-10-16 this asks for 3 + 2 = 5 days back; a date that
                    // cannot be parsed falls back to 120.
                    const QDate since = QDate::fromString(moment->date, Qt::ISODate);
                    const QDate until = QDate::fromString(today, Qt::ISODate);
                    // Calendar days cover the trading days, and one more for the previous close.
                    const int count = since.isValid() && until.isValid() ? int(since.daysTo(until)) + 2 : 120;
                    QHash<QString, DatedCloses> closes;
                    bool first = true;
                    for (const Holding& h : moment->holdings) {
                        // A code held in two rows is loaded once; its closes serve both.
                        if (closes.contains(h.code))
                            continue;
                        // Set by the destructor. Stopping here leaves holdings without closes, for
                        // which fill_in_days() returns no days at all, so no half-computed row is
                        // written.
                        if (QThread::currentThread()->isInterruptionRequested())
                            break;
                        if (!first)
                            sleep(FILL_IN_PAUSE_S);
                        first = false;
                        try {
                            closes.insert(h.code, loader(h, count));
                        } catch (...) {
                            // Without this stock's closes its days cannot be had: left out.
                        }
                    }
                    // Filled-in days take the total capital from the last row the store returns
                    // here, or none if there is no row.
                    std::optional<double> capital;
                    const QList<JournalDay> recent = store.days({}, moment->date);
                    if (!recent.isEmpty())
                        capital = recent.last().total_capital;
                    JournalBatch batch;
                    batch.days = fill_in_days(moment->holdings, closes, moment->date, today, known, capital);
                    store.write(batch);
                    // Set after the write, so a write that raises reports 0 days.
                    filled = int(batch.days.size());
                }
            } catch (...) {
                const QString text = error_of_current();
                QMetaObject::invokeMethod(
                    this, [this, text] { _on_failure(text); }, Qt::QueuedConnection);
            }
            // Stands outside the try, so fill_in_finished is sent after a failure too, and when
            // there was nothing to fill in.
            QMetaObject::invokeMethod(
                this,
                [this, filled] {
                    if (filled > 0)
                        emit days_changed();
                    emit fill_in_finished(filled);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void JournalService::_post(JournalBatch batch)
{
    // A refresh that completes no minute and brings no new day ends up here empty and queues
    // nothing.
    if (batch.empty())
        return;
    // Read before the batch is moved into the queued call.
    const bool has_days = !batch.days.isEmpty();
    detail::JournalWriter* writer = m_writer;
    QMetaObject::invokeMethod(
        m_writer,
        [this, writer, batch = std::move(batch), has_days] {
            try {
                // Tried for each batch, so after a failed opening the next batch tries again.
                // days_changed follows only a write that succeeded.
                writer->ensure_open();
                writer->store().write(batch);
                if (has_days)
                    QMetaObject::invokeMethod(
                        this, [this] { emit days_changed(); }, Qt::QueuedConnection);
            } catch (...) {
                const QString text = error_of_current();
                QMetaObject::invokeMethod(
                    this, [this, text] { _on_failure(text); }, Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
}

void JournalService::record(const AccountSnapshot& snapshot, std::optional<double> total_capital)
{
    if (!m_started)
        return;
    const std::optional<QuoteMoment> moment = quote_moment(snapshot);
    if (!moment)
        return;
    JournalBatch batch;
    // Needs a pending minute to be there. It reads the pending fields, so it has to run before
    // they are overwritten by the new refresh.
    const auto take_pending = [this, &batch] {
        batch.minutes_date = m_pending_date;
        batch.minutes.append(*m_pending_minute);
        batch.moment = JournalMoment{m_pending_date, m_pending_time, m_pending_holdings};
        m_pending_minute.reset();
    };
    // Refreshes at 09:31:05 and 09:31:35 replace each other; the one at 09:32:05 sends 09:31 with
    // the later figure. A stamp outside the trading minutes has no minute, which differs from the
    // pending one and sends it as well.
    const std::optional<QString> minute = journal_minute(moment->time);
    // A minute is written once it is over: when a refresh of another minute comes in.
    if (m_pending_minute && (m_pending_date != moment->date || minute != m_pending_minute->minute))
        take_pending();
    if (minute) {
        m_pending_date = moment->date;
        m_pending_time = moment->time;
        m_pending_minute = JournalMinute{*minute, snapshot.today_pnl};
        m_pending_holdings = holdings_of(snapshot);
    }
    // No later minute can be counted on to release the pending one, so it goes out now. If 14:59
    // was pending and the stamp is 15:00:03, the batch carries both 14:59 and 15:00.
    if (closes_day(*moment)) {
        if (m_pending_minute)
            take_pending();
        JournalDay day = day_from_snapshot(moment->date, snapshot, total_capital);
        // A later refresh with changed figures, such as a corrected close, sends the day again.
        if (!m_last_day || !same_figures(*m_last_day, day)) {
            m_last_day = day;
            batch.days.append(std::move(day));
            // Replaces the moment set with the minute, so a stamp like 15:05:00, which has no
            // minute, is kept too.
            batch.moment = JournalMoment{moment->date, moment->time, holdings_of(snapshot)};
        }
    }
    _post(std::move(batch));
}

void JournalService::flush()
{
    // Only queues the write. The pending minute is cleared, so a second call does nothing.
    if (!m_started || !m_pending_minute)
        return;
    JournalBatch batch;
    batch.minutes_date = m_pending_date;
    batch.minutes.append(*m_pending_minute);
    batch.moment = JournalMoment{m_pending_date, m_pending_time, m_pending_holdings};
    m_pending_minute.reset();
    _post(std::move(batch));
}

bool JournalService::wait_idle(int timeout_ms)
{
    if (!m_started)
        return true;
    // Shared with the queued call, which may run after this method has timed out and returned. The
    // queue keeps its order, so the release comes after everything posted earlier. Signals sent
    // back to a caller blocked here are delivered later.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        m_writer, [done] { done->release(); }, Qt::QueuedConnection);
    return done->tryAcquire(1, timeout_ms);
}

}  // namespace zorvane

// The journal's cost on the GUI thread: one refresh's record() (goal: under 1 ms), inside
// a session where every tick ends a minute and after the close where every tick rewrites
// the day; and opening the 收益日历 on five years of days (goal: under 100 ms). The
// references beside them: building the snapshot the tick hands over, and opening the
// window on an empty journal.

#include "holdings/pnl.h"
#include "journal/journal_service.h"
#include "storage/journal_store.h"
#include "ui/journal/journal_window.h"
#include "ui/common/styles.h"

#include "compare.h"

#include <QApplication>
#include <QDate>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTime>
#include <benchmark/benchmark.h>

using namespace zorvane;

namespace {

constexpr int HOLDINGS = 20;

QList<Holding> holdings()
{
    QList<Holding> out;
    for (int i = 0; i < HOLDINGS; ++i)
        out.append(Holding(QStringLiteral("6%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("股票%1").arg(i),
                           100 * (i + 1), 10.0 + i));
    return out;
}

QHash<QString, Quote> quotes_at(const QList<Holding>& held, const QString& time, double move)
{
    QHash<QString, Quote> quotes;
    for (const Holding& h : held) {
        Quote q(h.code, h.name, h.cost_price * (1.0 + move), h.cost_price);
        q.date = QStringLiteral("2026-10-13");
        q.time = time;
        quotes.insert(h.code, q);
    }
    return quotes;
}

void BM_reference_build_snapshot(benchmark::State& state)
{
    const QList<Holding> held = holdings();
    const QHash<QString, Quote> quotes = quotes_at(held, QStringLiteral("10:00:00"), 0.01);
    for (auto _ : state)
        benchmark::DoNotOptimize(build_account_snapshot(held, quotes));
}
BENCHMARK(BM_reference_build_snapshot)->Unit(benchmark::kMicrosecond);

// range(0): 0 = in a session, every tick a new minute; 1 = after the close, every tick a
// changed day row.
void BM_record_one_tick(benchmark::State& state)
{
    QTemporaryDir dir;
    JournalService service(dir.filePath(QStringLiteral("history.sqlite")));
    service.set_close_loader([](const Holding&, int) -> DatedCloses { return {}; });
    service.start();
    service.wait_idle();
    const QList<Holding> held = holdings();
    const bool after_close = state.range(0) != 0;
    // A day's worth of distinct snapshots, prepared outside the measurement.
    QList<AccountSnapshot> snapshots;
    for (int i = 0; i < 240; ++i) {
        const QString time = after_close ? QTime(15, 0, 3).addSecs(i).toString(QStringLiteral("HH:mm:ss"))
                                         : QTime(9, 30, 0).addSecs(60 * i).toString(QStringLiteral("HH:mm:ss"));
        snapshots.append(build_account_snapshot(held, quotes_at(held, time, 0.0001 * i)));
    }
    qsizetype i = 0;
    for (auto _ : state) {
        service.record(snapshots.at(i % snapshots.size()), 1e6);
        if (++i % 200 == 0) {
            state.PauseTiming();
            service.wait_idle();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    service.wait_idle();
}
BENCHMARK(BM_record_one_tick)->Arg(0)->Arg(1)->ArgName("after_close")->Unit(benchmark::kMicrosecond);

QString five_years(QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    JournalStore store(path);
    store.open();
    JournalBatch batch;
    int n = 0;
    for (QDate d(2021, 10, 1); d < QDate(2026, 10, 1); d = d.addDays(1)) {
        if (d.dayOfWeek() > 5)
            continue;
        JournalDay day;
        day.date = d.toString(Qt::ISODate);
        day.today_pnl = ((n * 7919) % 4001 - 2000) * 1.5;
        day.today_pct = day.today_pnl / 3000.0;
        day.market_value = 300000.0 + n;
        day.position_pnl = n * 10.0;
        day.positions_count = 10;
        for (int p = 0; p < 10; ++p)
            day.positions.append(JournalPosition{QStringLiteral("6000%1").arg(p, 2, 10, QLatin1Char('0')),
                                                 QStringLiteral("股票"), 1000, 10.0, 11.0, 10.9, 100.0, 1000.0});
        batch.days.append(day);
        ++n;
    }
    store.write(batch);
    return path;
}

// range(0): 0 = an empty journal (the reference), 1 = five years of days.
void BM_open_calendar(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = state.range(0) ? five_years(dir) : dir.filePath(QStringLiteral("none.sqlite"));
    set_theme(QStringLiteral("dark"));
    for (auto _ : state) {
        JournalWindow window(path);
        window.resize(720, 760);
        window.show_month(2026, 9);
        QPixmap picture(window.size());
        window.render(&picture);
        benchmark::DoNotOptimize(picture);
        state.counters["days"] = double(window.days().size());
    }
}
BENCHMARK(BM_open_calendar)->Arg(0)->Arg(1)->ArgName("five_years")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::run_compared(argc, argv,
                               {{"BM_record_one_tick/after_close:0", "BM_reference_build_snapshot"},
                                {"BM_record_one_tick/after_close:1", "BM_reference_build_snapshot"},
                                {"BM_open_calendar/five_years:1", "BM_open_calendar/five_years:0"}});
}

// The GUI thread's share of one refresh with 50 positions: the ball's new figure and the
// panel's cells brought up to date, with the posted events that follow (layout and painting
// of a shown panel). Prices move on every tick, so most cells change their text and colour;
// the panel refits only when a column's width need changes, and a hidden panel not at all.
// Everything else of a refresh runs on the worker. The reference, in the same run: a bare
// six-column QTableWidget of the same rows, its cells' texts and colours set in place from
// the same figures, shown or hidden alike.

#include "holdings/pnl.h"
#include "ui/shell/floating_ball.h"
#include "ui/shell/panel.h"
#include "ui/common/styles.h"

#include "compare.h"

#include <QApplication>
#include <QTableWidget>
#include <benchmark/benchmark.h>
#include <memory>

using namespace zorvane;

namespace {

QApplication* application()
{
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return app;
}

AccountSnapshot snapshot_of(int n, int tick)
{
    QList<Holding> holdings;
    QHash<QString, Quote> quotes;
    for (int i = 0; i < n; ++i) {
        const QString code = QString::number(i % 2 ? 600000 + i : 1 + i).rightJustified(6, u'0');
        holdings.append(Holding(code, QStringLiteral("股票%1").arg(i), 100 * (i + 1), 10.0 + i * 0.1,
                                QStringLiteral("2020-01-02")));
        // Every few positions have no quote, the rest move a little with each tick.
        if (i % 7 != 3) {
            const double prev = 10.0 + i * 0.1;
            quotes.insert(code, Quote(code, QString(), prev * (1.0 + 0.001 * ((i + tick) % 21 - 10)), prev, prev));
        }
    }
    return build_account_snapshot(holdings, quotes);
}

void refresh_gui_work(benchmark::State& state, bool shown)
{
    application();
    FloatingBall ball;
    HoldingsPanel panel;
    ball.show();
    if (shown)
        panel.show();
    const AccountSnapshot snapshots[2] = {snapshot_of(50, 0), snapshot_of(50, 1)};
    int tick = 0;
    const int fits_before = panel.fit_count();
    for (auto _ : state) {
        const AccountSnapshot& s = snapshots[tick++ % 2];
        ball.update_pnl(s.today_pnl);
        panel.update_snapshot(s, QStringLiteral("本地配置"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // How many refreshes had to refit the panel (the first one of a shown panel does).
    state.counters["fits"] = double(panel.fit_count() - fits_before);
}

void BM_refresh_50_panel_shown(benchmark::State& state)
{
    refresh_gui_work(state, true);
}
BENCHMARK(BM_refresh_50_panel_shown)->Unit(benchmark::kMillisecond);

void BM_refresh_50_panel_hidden(benchmark::State& state)
{
    refresh_gui_work(state, false);
}
BENCHMARK(BM_refresh_50_panel_hidden)->Unit(benchmark::kMillisecond);

// The same rows as a bare table, updated in place.
void table_update(benchmark::State& state, bool shown)
{
    application();
    QTableWidget table(50, 6);
    for (int r = 0; r < 50; ++r) {
        for (int c = 0; c < 6; ++c)
            table.setItem(r, c, new QTableWidgetItem);
    }
    table.resize(520, 400);
    if (shown)
        table.show();
    const AccountSnapshot snapshots[2] = {snapshot_of(50, 0), snapshot_of(50, 1)};
    int tick = 0;
    for (auto _ : state) {
        const AccountSnapshot& s = snapshots[tick++ % 2];
        for (int r = 0; r < int(s.positions.size()); ++r) {
            const PositionPnL& p = s.positions.at(r);
            const QColor colour = p.today_pnl >= 0 ? QColor(220, 60, 60) : QColor(40, 170, 90);
            const QString cells[6] = {p.holding.name,
                                      p.quote ? QString::number(p.quote->price, 'f', 2) : QStringLiteral("—"),
                                      QString::number(p.today_pnl, 'f', 2),
                                      QString::number(p.position_pnl, 'f', 2),
                                      QString::number(p.change_pct, 'f', 2) + u'%',
                                      QString::number(p.holding.quantity)};
            for (int c = 0; c < 6; ++c) {
                QTableWidgetItem* item = table.item(r, c);
                item->setText(cells[c]);
                item->setForeground(colour);
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void BM_reference_table_50_shown(benchmark::State& state)
{
    table_update(state, true);
}
BENCHMARK(BM_reference_table_50_shown)->Unit(benchmark::kMillisecond);

void BM_reference_table_50_hidden(benchmark::State& state)
{
    table_update(state, false);
}
BENCHMARK(BM_reference_table_50_hidden)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::run_compared(argc, argv,
                               {{"BM_refresh_50_panel_shown", "BM_reference_table_50_shown"},
                                {"BM_refresh_50_panel_hidden", "BM_reference_table_50_hidden"}});
}

#pragma once

// The intraday chart window of one holding: the day's figures in a header, the call
// auction and grid switches, and the minute line. It refreshes every 3 s on a worker
// thread while shown; a generation number drops the results of superseded fetches.

#include "market/chart_fetch.h"
#include "models/records.h"
#include "ui/chart/chart_canvas.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace zorvane {

// COLOR_FLAT when either price is unknown (0 or less) or they are equal; up_color() above
// the previous close, down_color() below.
QString pnl_color_vs(double value, double prev);

// An amount in the chart's header: two decimals, the whole part grouped in threes
// ("-5,218,600.00", "1,700.00"), and a "+" in front of a positive value when asked.
QString chart_header_amount(double value, bool with_sign = false);

class ChartWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int REFRESH_MS = 3000;

    enum Stat { Open, High, Low, Last, Change, Percent };

    // Without a service the window makes its own with a 3 s time-out. Without a
    // preferences path the grid switch starts on and is kept in memory only.
    explicit ChartWindow(std::shared_ptr<QuoteService> quote_service = nullptr,
                         std::optional<QString> settings_path = std::nullopt, QWidget* parent = nullptr);
    ~ChartWindow() override;

    // Switches to `holding`, shows the window in front and loads its day. `change_pct` and
    // `quote` are the panel's last figures for it; the quote may be absent.
    void show_holding(const Holding& holding, double change_pct = 0.0,
                      const std::optional<Quote>& quote = std::nullopt);

    void apply_theme();

    // Starts a fetch. A tick that finds the last fetch still running does nothing; a forced
    // reload leaves that fetch to finish unheard. Without `fetch_quote` the quote is fetched.
    void _reload(bool force = false, std::optional<bool> fetch_quote = std::nullopt);
    void _on_ok(const QList<MinuteBar>& bars, double prev_close, const std::optional<Quote>& quote, int generation);
    void _on_err(const QString& message, int generation);

    // Read access for the controller's tests and our own.
    MinuteChartCanvas* canvas() const { return m_canvas; }
    QLabel* stat_label(Stat which) const { return m_stats.at(which); }
    QPushButton* auction_button() const { return m_auction_btn; }
    QPushButton* grid_button() const { return m_grid_btn; }
    QTimer* refresh_timer() const { return m_timer; }
    const std::optional<Holding>& holding() const { return m_holding; }
    const QList<MinuteBar>& all_bars() const { return m_all_bars; }
    double prev_close() const { return m_prev_close; }
    const std::optional<Quote>& quote() const { return m_quote; }
    bool show_auction() const { return m_show_auction; }
    bool show_line_grid() const { return m_show_line_grid; }
    int fetch_generation() const { return m_fetch_gen; }
    // Workers started and not yet finished, the superseded ones included.
    int running_workers() const;
    QList<MinuteBar> _visible_bars() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _sync_auction_btn_for_data();
    void _toggle_auction();
    void _toggle_line_grid();
    void _apply_bars();
    void _update_header();
    void _set_stat(Stat which, const QString& text);
    void _color_stat(Stat which, const QString& color);
    void _stop_workers();

    std::shared_ptr<QuoteService> m_service;
    std::optional<QString> m_settings_path;
    QPointer<detail::ChartFetchWorker> m_worker;
    QList<QPointer<detail::ChartFetchWorker>> m_live_workers;
    int m_fetch_gen = 0;
    std::optional<Holding> m_holding;
    QList<MinuteBar> m_all_bars;
    double m_prev_close = 0.0;
    std::optional<Quote> m_quote;
    bool m_show_auction = false;
    bool m_show_line_grid = true;

    MinuteChartCanvas* m_canvas = nullptr;
    std::array<QLabel*, 6> m_stats{};
    QPushButton* m_auction_btn = nullptr;
    QPushButton* m_grid_btn = nullptr;
    QTimer* m_timer = nullptr;
};

}  // namespace zorvane

Q_DECLARE_METATYPE(std::optional<zorvane::Quote>)

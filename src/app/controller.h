#pragma once

// The one controller of the program: owns the holdings provider, the quote service, the
// refresh timer with its worker, the windows and the tray icon, and wires them together.
// Everything here runs on the GUI thread; only the refresh worker runs elsewhere.

#include "app/display_options.h"
#include "market/price_alerts.h"
#include "models/records.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QEvent;
class QMenu;

namespace zorvane {

class AiAnalysisWindow;
class ChartWindow;
class FloatingBall;
class HoldingsPanel;
class JournalService;
class JournalWindow;
class SettingsDialog;
class HoldingsProvider;
class QuoteService;
class SystemThemeWatcher;

namespace detail {
class QuoteWorker;
}

class DiduvOzureduApp : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_REFRESH_INTERVAL_MS = 3000;
    static constexpr double QUOTE_TIMEOUT_S = 5.0;
    // After a leave signal the cursor may be on its way from the ball to the panel.
    static constexpr int PREVIEW_CHECK_DELAY_MS = 120;
    static constexpr int PANEL_GAP = 8;
    static constexpr int BALLOON_MS = 3000;
    // A price alert stays on screen longer: it asks the user to act.
    static constexpr int ALERT_BALLOON_MS = 10000;
    // How long quitting waits for a running refresh to give up its transfer.
    static constexpr int QUIT_WAIT_MS = 2000;
    // Start-up goes on without the ball's first paint after this long.
    static constexpr int START_UP_FALLBACK_MS = 1000;

    explicit DiduvOzureduApp(std::unique_ptr<HoldingsProvider> provider,
                             std::optional<QString> config_path = std::nullopt,
                             std::optional<QString> icon_path = std::nullopt, QObject* parent = nullptr);
    ~DiduvOzureduApp() override;

    HoldingsProvider* provider() const { return m_provider.get(); }
    std::optional<QString> config_path() const { return m_config_path; }
    std::optional<QString> ui_settings_path() const { return m_ui_settings_path; }
    QIcon app_icon() const { return m_icon; }
    FloatingBall* ball() const { return m_ball.get(); }
    // The windows the user cannot see at start are built after the ball has been painted
    // (tray) or on first use (panel, chart, AI window); these accessors build them on demand.
    HoldingsPanel* panel();
    QSystemTrayIcon* tray();
    ChartWindow* chart_window();
    AiAnalysisWindow* ai_window();
    // The P&L journal (none without a configuration folder) and its 收益日历 window.
    JournalService* journal() const { return m_journal.get(); }
    JournalWindow* journal_window();
    bool panel_built() const { return bool(m_panel); }
    bool chart_window_built() const { return bool(m_chart); }
    bool ai_window_built() const { return bool(m_ai); }
    // Whether the start-up work that waits for the ball's first paint has run.
    bool started_up() const { return m_started_up; }
    SettingsDialog* settings_dialog() const;
    QTimer* refresh_timer() { return &m_timer; }
    // How many outages have been announced with a balloon.
    int outages_announced() const { return m_outages_announced; }
    const AccountSnapshot& current_snapshot() const { return m_snapshot; }
    bool panel_mode() const { return m_panel_mode; }
    std::optional<QPoint> last_ball_pos() const { return m_last_ball_pos; }
    bool refresh_running() const;
    // The price alerts in force (read at start and after the settings page saved them).
    const PriceAlertMonitor& price_alerts() const { return m_price_alerts; }
    const DisplayOptions& display_options() const { return m_display; }
    // The index line's quotes of the last refresh, in the order chosen (those the service
    // did not answer left out).
    QList<Quote> index_quotes() const;

signals:
    // Every tray notification the controller shows, as shown.
    void tray_message_shown(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                            int duration_ms);

public slots:
    // Starts one refresh unless one is still running (then this request is dropped).
    void refresh();
    // Reads the holdings file again, takes over its interval and refreshes.
    void reload_holdings();
    // Reads the price alerts from the preferences file again and refreshes, so a new
    // alert is checked at once.
    void reload_price_alerts();
    // Ends the program (the panel's close button and the tray's "退出").
    void quit();
    // Brings the program to the front when the user starts it again: pins the panel in the
    // ball's place and raises it.
    void show_panel();
    // Privacy mode ("隐私模式" in the tray menu): every money amount on the ball, the panel
    // and the tray tooltip reads "****" at once; the choice is kept in the preferences.
    void set_privacy_mode(bool on);
    // The 收益日历 window (tray menu and the panel's button), raised.
    void open_journal();

    // Display modes: ball, preview (panel beside the ball) and pinned (panel only).
    void _schedule_next_refresh();
    void _enter_panel_mode();
    void _enter_ball_mode();
    void _on_ball_hover_enter();
    void _on_ball_hover_leave();
    void _on_ball_moved();
    // Remembers where a drag left the ball, for the next start.
    void _on_ball_drag_finished();
    // Remembers the ball's place in the preferences (after a drag, back from the panel).
    void _store_ball_place();
    void _on_panel_hover_enter();
    void _on_panel_hover_leave();
    // Hides a preview panel that the cursor has left for good.
    void _preview_check();
    void _position_panel_near_ball();
    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);

    void _on_refresh_ok(const zorvane::AccountSnapshot& snapshot, const QHash<QString, zorvane::Quote>& quotes);
    void _on_snapshot(const zorvane::AccountSnapshot& snapshot);
    void _on_refresh_error(const QString& message);

    // Theme propagation to every window.
    void _on_theme_changed(const QString& name);
    void _on_system_theme_changed();

    // Chart, AI analysis and settings.
    void _on_stock_clicked(const zorvane::PositionPnL& position);
    void _on_ai_stock_requested(const zorvane::PositionPnL& position);
    void _on_ai_portfolio_requested();
    // `name` (may be empty) goes into the title, so reports of different stocks tell apart.
    void _on_pick_analyze_requested(const QString& code, std::optional<double> total_capital,
                                    const QString& name = QString());
    void _open_settings();
    // The settings dialog on its AI page (after the service refused the key).
    void _open_ai_settings();
    // Reads the look of ball and panel from the preferences again and applies it.
    void _on_display_changed();

private:
    void _apply_theme_to_windows();
    // Stores a display choice; a file that cannot be written keeps it for this run only.
    void _store_display(const std::function<void(const QString&)>& store);
    // The tray tooltip for the current snapshot and, during an outage, the last error.
    void _update_tooltip();
    // The panel's status line, from the latest refresh and the clock.
    void _update_status_line();
    // Whether an AI service is configured; tells the user what is missing when not.
    bool _ai_ready() const;
    std::optional<double> _stored_total_capital() const;
    void _bind_events();
    void _bind_panel_events();
    void _setup_tray();
    void _place_ball_initially();
    // The corner stored after the last drag when its screen is present and the corner lies
    // in that screen's available area, kept wholly inside that area; otherwise none.
    std::optional<QPoint> _stored_ball_corner() const;
    // What start-up leaves until the ball is on screen: the first refresh and the tray icon.
    void _finish_start_up();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void _release_finished_worker();
    void _show_tray_message(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon,
                            int duration_ms);

    std::unique_ptr<HoldingsProvider> m_provider;
    std::optional<QString> m_config_path;
    std::optional<QString> m_ui_settings_path;
    QIcon m_icon;
    std::shared_ptr<const QuoteService> m_quotes;
    AccountSnapshot m_snapshot;
    bool m_have_snapshot = false;
    bool m_panel_mode = false;
    std::optional<QPoint> m_last_ball_pos;
    QTimer m_timer;
    bool m_started_up = false;
    // An outage is announced once: set by the first failed refresh, cleared by a success.
    bool m_failure_announced = false;
    int m_outages_announced = 0;
    // The failure that keeps the figures stale; none while refreshes succeed.
    std::optional<QString> m_refresh_error;
    QAction* m_privacy_action = nullptr;
    int m_interval_ms = DEFAULT_REFRESH_INTERVAL_MS;
    bool m_slow_outside_sessions = true;
    PriceAlertMonitor m_price_alerts;
    DisplayOptions m_display;
    // Every quote of the last successful refresh (holdings, watchlist and alerts).
    QHash<QString, Quote> m_last_quotes;

    std::unique_ptr<FloatingBall> m_ball;
    std::unique_ptr<HoldingsPanel> m_panel;
    std::unique_ptr<ChartWindow> m_chart;
    std::unique_ptr<AiAnalysisWindow> m_ai;
    std::unique_ptr<JournalWindow> m_journal_window;
    std::unique_ptr<JournalService> m_journal;
    // The one open settings dialog, if any; it deletes itself when it closes.
    QPointer<SettingsDialog> m_settings;
    SystemThemeWatcher* m_theme_watcher = nullptr;
    std::unique_ptr<QMenu> m_tray_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    // Declared last so that it is dealt with before anything it reports to.
    std::unique_ptr<detail::QuoteWorker> m_worker;
};

// Today's P&L as the tray tooltip writes it: sign always ("+" also for zero), ","
// between thousands and two decimals, e.g. "+1,234.56" or "-56.00".
QString tray_pnl_text(double value);

// The refresh interval the timer runs at: the file's value, or the default for a value
// of zero or below (which would otherwise refresh without pause).
int effective_refresh_interval(int interval_ms);

}  // namespace zorvane

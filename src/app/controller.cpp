/*
 * Runs a desktop app that shows holdings and their profit or loss in a floating ball, a panel and
 * a tray icon. A timer drives refresh(), which reads the holdings and starts a worker; its
 * snapshot and quotes, or its error, come back through queued signals and update the ball, panel
 * and tooltip. The last snapshot and quotes are kept, so a panel built later can be filled from
 * them. Accessors such as panel() build their window at first use, so code that should only update
 * an existing window tests the member pointer instead. The constructor shows the ball, and
 * _finish_start_up() starts the timer, journal, first refresh and tray.
 */
#include "app/controller.h"

#include "ai/ai_client.h"
#include "ai/analysis_job.h"
#include "app/display_options.h"
#include "app/refresh_worker.h"
#include "ui/shell/index_line.h"
#include "holdings/base.h"
#include "holdings/local.h"
#include "holdings/pnl.h"
#include "journal/journal_service.h"
#include "market/market_hours.h"
#include "market/quote.h"
#include "market/refresh_status.h"
#include "models/clock.h"
#include "models/formatting.h"
#include "platform/notification_markup.h"
#include "storage/damaged_file.h"
#include "storage/ui_settings.h"
#include "ui/ai/ai_dialog.h"
#include "ui/chart/chart.h"
#include "ui/journal/journal_window.h"
#include "ui/shell/floating_ball.h"
#include "ui/common/message_box.h"
#include "ui/shell/panel.h"
#include "ui/common/plain_text.h"
#include "ui/settings/settings_dialog.h"
#include "ui/common/styles.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <cstdio>

namespace zorvane {

// The sign is always written and two decimals are kept: 1234.5 reaches group_thousands as
// "+1234.50" and 0 as "+0.00". snprintf cuts off what does not fit the buffer.
QString tray_pnl_text(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%+.2f", value);
    return shown_amount(group_thousands(QString::fromLatin1(buffer)));
}

// Zero and negative intervals fall back to the default; a QTimer at 0 would fire as fast as the
// event loop turns.
int effective_refresh_interval(int interval_ms)
{
    return interval_ms > 0 ? interval_ms : DiduvOzureduApp::DEFAULT_REFRESH_INTERVAL_MS;
}

DiduvOzureduApp::DiduvOzureduApp(std::unique_ptr<HoldingsProvider> provider, std::optional<QString> config_path,
                                 std::optional<QString> icon_path, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)), m_config_path(std::move(config_path))
{
    // A path that does not exist leaves m_icon null. Windows then keep their default icon and the
    // tray takes one from the style.
    if (icon_path && QFileInfo::exists(*icon_path))
        m_icon = QIcon(*icon_path);
    // Held by shared pointer and handed to each worker, because the destructor may leave a worker
    // running after this object is gone.
    m_quotes = std::make_shared<const QuoteService>(QUOTE_TIMEOUT_S);
    // A file of ours that did not read cleanly was kept before a save wrote over it: say
    // so once, after whatever saved has finished (a drag, a dialog's button).
    set_damaged_file_listener([](const QString& path, const QString& copy) {
        // The queued call targets qApp and captures just the two strings, so it does not need this
        // object to be alive when it runs.
        QMetaObject::invokeMethod(
            qApp,
            [path, copy] {
                message_box::warning(nullptr, QStringLiteral("文件无法读取"),
                                     QStringLiteral("%1 中有无法读取的内容。写入新内容之前，原文件已保留为：\n%2")
                                         .arg(QFileInfo(path).fileName(), copy));
            },
            Qt::QueuedConnection);
    });
    if (m_config_path)
        m_ui_settings_path = ui_settings_path_for(*m_config_path);

    // Options, colours and privacy are set before the ball is built, so its first paint already
    // uses them. The later windows read the same settings when they are created.
    m_display = DisplayOptions::load(m_ui_settings_path);
    set_color_convention(m_display.convention);
    if (m_ui_settings_path) {
        set_theme(get_theme(*m_ui_settings_path));
        m_slow_outside_sessions = get_pause_outside_sessions(*m_ui_settings_path);
        m_price_alerts.set_alerts(get_price_alerts(*m_ui_settings_path));
    }
    set_amounts_hidden(m_ui_settings_path && get_privacy_mode(*m_ui_settings_path));
    apply_application_theme();

    // The ball comes first: the user sees it while the rest is built. The tray icon and
    // the first refresh follow once it has been painted; the panel, the chart and the AI
    // window wait for their first use.
    m_ball = std::make_unique<FloatingBall>();
    apply_ball_options(*m_ball, m_display.ball);
    m_ball->apply_theme();
    if (!m_icon.isNull())
        m_ball->setWindowIcon(m_icon);

    // No requested interval and one of zero or less both end at the default. The timer is only
    // prepared here; _finish_start_up() starts it.
    m_interval_ms =
        effective_refresh_interval(m_provider->requested_refresh_interval_ms().value_or(DEFAULT_REFRESH_INTERVAL_MS));
    m_timer.setInterval(m_interval_ms);
    connect(&m_timer, &QTimer::timeout, this, &DiduvOzureduApp::refresh);

    // Without a config path there is no journal: m_journal stays null and its users must test for
    // that.
    if (m_config_path) {
        m_journal = std::make_unique<JournalService>(journal_path_for(*m_config_path));
        connect(m_journal.get(), &JournalService::write_failed, this, [this](const QString& message) {
            _show_tray_message(QStringLiteral("收益日历"), message, QSystemTrayIcon::Warning, BALLOON_MS);
        });
        // A hidden window is skipped because open_journal() reloads it before showing it again.
        connect(m_journal.get(), &JournalService::days_changed, this, [this] {
            if (m_journal_window && m_journal_window->isVisible())
                m_journal_window->reload();
        });
    }

    _bind_events();
    // Installed before the next call shows the ball, or its first paint could go by unseen.
    m_ball->installEventFilter(this);
    _place_ball_initially();
    // A ball that is never painted (no screen to show it on) must not hold the rest back.
    QTimer::singleShot(START_UP_FALLBACK_MS, this, &DiduvOzureduApp::_finish_start_up);
}

// Watches for the ball's first paint and queues the rest of the start-up behind it. The event is
// passed on, so the ball still paints itself.
bool DiduvOzureduApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ball.get() && event->type() == QEvent::Paint && !m_started_up) {
        m_ball->removeEventFilter(this);
        // Queued: the painted ball reaches the screen first.
        QTimer::singleShot(0, this, &DiduvOzureduApp::_finish_start_up);
    }
    return QObject::eventFilter(watched, event);
}

// Reached from the first paint and from the fallback timer, whichever comes first; the flag makes
// a second call return at once.
void DiduvOzureduApp::_finish_start_up()
{
    if (m_started_up)
        return;
    // Must be set before refresh(), which plans the next tick only when this flag is up.
    m_started_up = true;
    // After the fallback timer the filter is still installed. If eventFilter() has removed it
    // already, Qt ignores the request.
    m_ball->removeEventFilter(this);
    m_timer.start();
    if (m_journal)
        m_journal->start();
    refresh();
    tray()->show();
    // Following the system's colour scheme needs the session bus, whose connection the
    // ball need not wait for.
    m_theme_watcher = new SystemThemeWatcher(this);
    connect(m_theme_watcher, &SystemThemeWatcher::system_theme_changed, this,
            &DiduvOzureduApp::_on_system_theme_changed);
}

// Builds the panel at the first call and returns the same one afterwards. Columns and sort order
// are set before the signals are connected, so restoring them cannot write them back to the
// settings as a new choice.
HoldingsPanel* DiduvOzureduApp::panel()
{
    if (!m_panel) {
        m_panel = std::make_unique<HoldingsPanel>();
        m_panel->set_extra_columns(m_display.panel_columns);
        m_panel->set_sort(m_display.panel_sort);
        m_panel->set_total_capital(_stored_total_capital());
        m_panel->apply_theme();
        if (!m_icon.isNull())
            m_panel->setWindowIcon(m_icon);
        m_panel->hide();
        _bind_panel_events();
        // Fills a panel built between two refreshes from the stored results, so it need not stay
        // empty until the next tick.
        if (m_have_snapshot) {
            m_panel->update_snapshot(m_snapshot, m_provider->source_name());
            m_panel->update_watchlist(watch_rows(m_display.watchlist, m_last_quotes));
            m_panel->update_indices(index_quotes());
        }
        // m_panel is already set here, so the update finds it. This also brings up an error that
        // came before any snapshot.
        _update_status_line();
    }
    return m_panel.get();
}

// The controller keeps ownership of the window; callers must not delete the pointer, here or with
// the other accessors.
ChartWindow* DiduvOzureduApp::chart_window()
{
    if (!m_chart) {
        m_chart = std::make_unique<ChartWindow>(nullptr, m_ui_settings_path);
        m_chart->apply_theme();
        if (!m_icon.isNull())
            m_chart->setWindowIcon(m_icon);
    }
    return m_chart.get();
}

JournalWindow* DiduvOzureduApp::journal_window()
{
    if (!m_journal_window) {
        // An empty path stands for having no journal, so the window can still be built without a
        // config path.
        const QString path = m_journal ? m_journal->path() : QString();
        m_journal_window = std::make_unique<JournalWindow>(path);
        if (!m_icon.isNull())
            m_journal_window->setWindowIcon(m_icon);
    }
    return m_journal_window.get();
}

void DiduvOzureduApp::open_journal()
{
    JournalWindow* window = journal_window();
    // Needed before showing: changes that arrived while the window was hidden were not loaded into
    // it.
    window->reload();
    window->show();
    window->raise();
    window->activateWindow();
}

AiAnalysisWindow* DiduvOzureduApp::ai_window()
{
    if (!m_ai) {
        m_ai = std::make_unique<AiAnalysisWindow>(m_ui_settings_path);
        connect(m_ai.get(), &AiAnalysisWindow::settings_requested, this, &DiduvOzureduApp::_open_ai_settings);
        m_ai->apply_theme();
        if (!m_icon.isNull())
            m_ai->setWindowIcon(m_icon);
    }
    return m_ai.get();
}

// The first call also builds the context menu, which the ball pops up as well.
QSystemTrayIcon* DiduvOzureduApp::tray()
{
    if (!m_tray)
        _setup_tray();
    return m_tray.get();
}

DiduvOzureduApp::~DiduvOzureduApp()
{
    set_damaged_file_listener({});
    m_timer.stop();
    // The dialog has no parent and was given a pointer to the provider's editable file, so it goes
    // while the provider is still alive. Deleting a null pointer does nothing.
    delete m_settings.data();
    if (!m_worker)
        return;
    // Cuts the result signals before waiting, so no late result is handled by an object that is
    // being destroyed.
    m_worker->disconnect(this);
    if (m_worker->isRunning()) {
        m_worker->requestInterruption();
        if (!m_worker->wait(QUIT_WAIT_MS)) {
            // A transfer that ignores the request (stuck in the system's resolver) is left
            // to the end of the process: destroying a running thread would abort it.
            (void)m_worker.release();
            return;
        }
    }
    m_worker->wait();
}

SettingsDialog* DiduvOzureduApp::settings_dialog() const
{
    return m_settings.data();
}

bool DiduvOzureduApp::refresh_running() const
{
    return m_worker && m_worker->isRunning();
}

void DiduvOzureduApp::_bind_events()
{
    connect(m_ball.get(), &FloatingBall::double_clicked, this, &DiduvOzureduApp::_enter_panel_mode);
    connect(m_ball.get(), &FloatingBall::hover_entered, this, &DiduvOzureduApp::_on_ball_hover_enter);
    connect(m_ball.get(), &FloatingBall::hover_left, this, &DiduvOzureduApp::_on_ball_hover_leave);
    connect(m_ball.get(), &FloatingBall::moved, this, &DiduvOzureduApp::_on_ball_moved);
    connect(m_ball.get(), &FloatingBall::drag_finished, this, &DiduvOzureduApp::_on_ball_drag_finished);
    // The ball shares the tray's menu. Until tray() has been called once there is none, and the
    // request does nothing.
    connect(m_ball.get(), &FloatingBall::menu_requested, this, [this](const QPoint& global_pos) {
        if (m_tray_menu)
            m_tray_menu->popup(global_pos);
    });
}

// Called once, from panel(), right after the panel is built; a second call would connect each
// signal twice and run its handler twice.
void DiduvOzureduApp::_bind_panel_events()
{
    connect(m_panel.get(), &HoldingsPanel::switch_to_ball, this, &DiduvOzureduApp::_enter_ball_mode);
    connect(m_panel.get(), &HoldingsPanel::close_requested, this, &DiduvOzureduApp::quit);
    connect(m_panel.get(), &HoldingsPanel::config_requested, this, &DiduvOzureduApp::_open_settings);
    connect(m_panel.get(), &HoldingsPanel::journal_requested, this, &DiduvOzureduApp::open_journal);
    connect(m_panel.get(), &HoldingsPanel::stock_clicked, this, &DiduvOzureduApp::_on_stock_clicked);
    connect(m_panel.get(), &HoldingsPanel::ai_stock_requested, this, &DiduvOzureduApp::_on_ai_stock_requested);
    connect(m_panel.get(), &HoldingsPanel::ai_portfolio_requested, this, &DiduvOzureduApp::_on_ai_portfolio_requested);
    connect(m_panel.get(), &HoldingsPanel::hover_entered, this, &DiduvOzureduApp::_on_panel_hover_enter);
    connect(m_panel.get(), &HoldingsPanel::hover_left, this, &DiduvOzureduApp::_on_panel_hover_leave);
    connect(m_panel.get(), &HoldingsPanel::sort_changed, this, [this] {
        m_display.panel_sort = m_panel->sort();
        _store_display([this](const QString& path) { set_panel_sort(path, m_display.panel_sort); });
    });
    connect(m_panel.get(), &HoldingsPanel::columns_changed, this, [this] {
        m_display.panel_columns = m_panel->extra_columns();
        _store_display([this](const QString& path) { set_panel_columns(path, m_display.panel_columns); });
    });
    // A watched stock need not be held, so a position with zeros in its holding is built around
    // the quote. That lets the chart open by the same path as for a held stock.
    connect(m_panel.get(), &HoldingsPanel::watch_stock_clicked, this, [this](const WatchRow& row) {
        _on_stock_clicked(PositionPnL(Holding(row.code, row.name, 0, 0.0), row.quote));
    });
    connect(m_panel.get(), &HoldingsPanel::watch_analyze_requested, this,
            [this](const WatchRow& row) { _on_pick_analyze_requested(row.code, _stored_total_capital()); });
}

// Keeps the order of the chosen indices and leaves out those without a quote, so the list is empty
// before the first successful refresh.
QList<Quote> DiduvOzureduApp::index_quotes() const
{
    QList<Quote> out;
    for (const QString& symbol : m_display.indices) {
        const auto it = m_last_quotes.constFind(symbol);
        if (it != m_last_quotes.constEnd())
            out.append(*it);
    }
    return out;
}

// Runs `store` with the settings path, or does nothing when there is none. Callers have updated
// m_display before, so the choice is in force whether or not it gets written.
void DiduvOzureduApp::_store_display(const std::function<void(const QString&)>& store)
{
    if (!m_ui_settings_path)
        return;
    try {
        store(*m_ui_settings_path);
    } catch (const std::exception&) {
        // A choice of look that cannot be stored still holds for this run.
    }
}

void DiduvOzureduApp::_on_display_changed()
{
    // Reads everything again from the settings file, so a change has to be stored before the
    // signal that leads here.
    m_display = DisplayOptions::load(m_ui_settings_path);
    set_color_convention(m_display.convention);
    apply_ball_options(*m_ball, m_display.ball);
    if (m_panel) {
        m_panel->set_extra_columns(m_display.panel_columns);
        m_panel->set_sort(m_display.panel_sort);
    }
    // Every colour that means a direction is painted anew.
    _apply_theme_to_windows();
    // Redraws at once with the figures already held. Codes just added to the watchlist or the
    // indices may have no quote until the refresh below brings one.
    if (m_have_snapshot)
        _on_snapshot(m_snapshot);
    refresh();
}

void DiduvOzureduApp::_setup_tray()
{
    m_tray_menu = std::make_unique<QMenu>();
    const auto add = [this](const QString& text, auto handler) {
        QAction* action = m_tray_menu->addAction(text);
        connect(action, &QAction::triggered, this, handler);
    };
    add(QStringLiteral("显示悬浮球"), &DiduvOzureduApp::_enter_ball_mode);
    add(QStringLiteral("显示面板"), &DiduvOzureduApp::_enter_panel_mode);
    add(QStringLiteral("收益日历"), &DiduvOzureduApp::open_journal);
    add(QStringLiteral("设置"), &DiduvOzureduApp::_open_settings);
    add(QStringLiteral("立即刷新"), &DiduvOzureduApp::refresh);
    add(QStringLiteral("重新加载持仓"), &DiduvOzureduApp::reload_holdings);
    m_privacy_action = m_tray_menu->addAction(QStringLiteral("隐私模式"));
    m_privacy_action->setCheckable(true);
    // Set before the signal is connected, so showing the current state does not run
    // set_privacy_mode().
    m_privacy_action->setChecked(amounts_hidden());
    connect(m_privacy_action, &QAction::toggled, this, &DiduvOzureduApp::set_privacy_mode);
    m_tray_menu->addSeparator();
    add(QStringLiteral("退出"), &DiduvOzureduApp::quit);

    const QIcon icon = m_icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon) : m_icon;
    m_tray = std::make_unique<QSystemTrayIcon>(icon);
    m_tray->setToolTip(QStringLiteral("Zorvane"));
    // QSystemTrayIcon does not take ownership of the menu; m_tray_menu has to keep it alive.
    m_tray->setContextMenu(m_tray_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &DiduvOzureduApp::_on_tray_activated);
}

// Finds the screen by its stored name and gives the ball's top-left corner moved inside that
// screen's usable area. With no settings path, no stored place, a screen that is gone or a corner
// outside the area, it returns nothing and the ball is centred.
std::optional<QPoint> DiduvOzureduApp::_stored_ball_corner() const
{
    if (!m_ui_settings_path)
        return std::nullopt;
    const std::optional<BallPlace> place = get_ball_position(*m_ui_settings_path);
    if (!place)
        return std::nullopt;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() != place->screen)
            continue;
        const QRect area = screen->availableGeometry();
        if (!area.contains(place->point))
            return std::nullopt;
        // The area may have shrunk since (a resolution or task bar change).
        const int x = std::min(place->point.x(), area.left() + area.width() - m_ball->width());
        // With an area 1040 high from 0 and a ball 80 high, a stored 1000 becomes 960. The lower
        // limit is applied last, so a ball larger than the area still starts at its top left.
        const int y = std::min(place->point.y(), area.top() + area.height() - m_ball->height());
        return QPoint(std::max(area.left(), x), std::max(area.top(), y));
    }
    return std::nullopt;
}

// Uses the stored corner or else the centre of the primary screen. With no screen at all
// m_last_ball_pos stays unset, and the ball is still told to show.
void DiduvOzureduApp::_place_ball_initially()
{
    if (const std::optional<QPoint> stored = _stored_ball_corner()) {
        m_ball->place_at(*stored);
        m_last_ball_pos = *stored;
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint centre = screen->availableGeometry().center();
        const QPoint corner(centre.x() - m_ball->width() / 2, centre.y() - m_ball->height() / 2);
        m_ball->place_at(corner);
        m_last_ball_pos = corner;
    }
    m_ball->show();
}

// ---- Refresh cycle ---------------------------------------------------------------------

void DiduvOzureduApp::_release_finished_worker()
{
    if (!m_worker)
        return;
    // isRunning() turns false a moment before the thread has wound down completely.
    m_worker->wait();
    m_worker.reset();
}

void DiduvOzureduApp::_schedule_next_refresh()
{
    // Outside the sessions the figures do not move and the services ban clients that poll
    // hard: once a minute then, waking for the next opening.
    const int delay = refresh_delay_ms(now_local(), m_interval_ms, m_slow_outside_sessions);
    // A running timer with the right delay is left alone. Since refresh() also comes from the menu
    // and from saved settings, restarting it each time would put off the coming tick.
    if (m_timer.interval() != delay || !m_timer.isActive())
        m_timer.start(delay);
}

// Plans the next tick first, so a refresh that returns early still has a successor. A worker still
// running is left to finish, so no second request is started beside it. The holdings are read
// here, in the caller's thread, and a failure takes the same path as one from the worker.
void DiduvOzureduApp::refresh()
{
    if (m_started_up)
        _schedule_next_refresh();
    if (refresh_running())
        return;
    _release_finished_worker();
    QList<Holding> holdings;
    try {
        holdings = m_provider->get_holdings();
    } catch (const std::exception& e) {
        _on_refresh_error(QString::fromUtf8(e.what()));
        return;
    }
    // Watched and alerted stocks join the holdings' request.
    QList<QString> extra_codes = m_price_alerts.codes();
    // A code that is both alerted and watched is asked for once.
    for (const WatchItem& item : std::as_const(m_display.watchlist)) {
        if (!extra_codes.contains(item.code))
            extra_codes.append(item.code);
    }
    m_worker = std::make_unique<detail::QuoteWorker>(m_quotes, std::move(holdings), extra_codes, m_display.indices);
    // Queued, so the handlers, which touch widgets, run from this object's event loop and not
    // inside the worker's emit.
    connect(m_worker.get(), &detail::QuoteWorker::finished_ok, this, &DiduvOzureduApp::_on_refresh_ok,
            Qt::QueuedConnection);
    connect(m_worker.get(), &detail::QuoteWorker::finished_err, this, &DiduvOzureduApp::_on_refresh_error,
            Qt::QueuedConnection);
    m_worker->start();
}

void DiduvOzureduApp::_show_tray_message(const QString& title, const QString& message,
                                         QSystemTrayIcon::MessageIcon icon, int duration_ms)
{
    // Alerts carry the service's stock names: text, never markup for the notification.
    const QString body = tray_message_body(message);
    tray()->showMessage(title, body, icon, duration_ms);
    emit tray_message_shown(title, body, icon, duration_ms);
}

void DiduvOzureduApp::_on_refresh_ok(const AccountSnapshot& snapshot, const QHash<QString, Quote>& quotes)
{
    // Must come before _on_snapshot(), which builds the watchlist and the index line from these
    // quotes.
    m_last_quotes = quotes;
    _on_snapshot(snapshot);
    // Recorded here and not in _on_snapshot(), which _on_display_changed() calls again with an old
    // snapshot.
    if (m_journal)
        m_journal->record(snapshot, _stored_total_capital());
    // A balloon replaces the one before it: alerts of one refresh share one, a line each.
    const QList<QString> fired = m_price_alerts.check(quotes);
    if (!fired.isEmpty())
        _show_tray_message(QStringLiteral("价格提醒"), fired.join(u'\n'), QSystemTrayIcon::Information,
                           ALERT_BALLOON_MS);
}

// Takes fresh figures from a refresh and also the stored ones after a change of display options,
// so it should hold only work that may be repeated for the same snapshot.
void DiduvOzureduApp::_on_snapshot(const AccountSnapshot& snapshot)
{
    m_snapshot = snapshot;
    m_have_snapshot = true;
    const BallFigure figure = ball_figure(snapshot, m_display.ball.shows);
    m_ball->update_pnl(figure.value, figure.pct);
    // A panel not built yet takes the latest snapshot when it is.
    if (m_panel) {
        m_panel->update_snapshot(snapshot, m_provider->source_name());
        m_panel->update_watchlist(watch_rows(m_display.watchlist, m_last_quotes));
        m_panel->update_indices(index_quotes());
    }
    // Cleared before the tooltip and status line are rebuilt, since both read it.
    m_refresh_error.reset();
    _update_tooltip();
    _update_status_line();
    // Ends the outage, so the next failure gets a balloon of its own.
    m_failure_announced = false;
    m_ball->set_stale(false);
}

// Hands over the last error together with the time and source note of the last snapshot: a failed
// refresh does not erase when the figures shown were fetched.
void DiduvOzureduApp::_update_status_line()
{
    if (!m_panel)
        return;
    RefreshState state;
    if (m_have_snapshot) {
        state.updated_at = m_snapshot.updated_at;
        state.source_note = m_snapshot.quote_source_note;
    }
    state.error = m_refresh_error;
    state.moment = now_local();
    m_panel->set_status_text(refresh_status_text(state));
}

void DiduvOzureduApp::_update_tooltip()
{
    // With neither figures nor an error the tooltip keeps the text _setup_tray() gave it.
    if (!m_have_snapshot && !m_refresh_error)
        return;
    // Before the first figures there is no P&L to show, only the failure.
    QString tip = m_have_snapshot ? QStringLiteral("今日盈亏: ") + tray_pnl_text(m_snapshot.today_pnl)
                                  : QStringLiteral("Zorvane");
    // An error takes the place of the source note. After a good refresh that is followed by a
    // failed one, the profit line stays and the next line gives the time of the data and the
    // error; without a snapshot or its time, the failure stands alone.
    if (m_refresh_error) {
        if (m_have_snapshot && !m_snapshot.updated_at.isEmpty())
            tip += QStringLiteral("\n数据更新于 %1，刷新失败：").arg(m_snapshot.updated_at);
        else
            tip += QStringLiteral("\n刷新失败：");
        tip += *m_refresh_error;
    } else if (!m_snapshot.quote_source_note.isEmpty()) {
        tip += u'\n' + m_snapshot.quote_source_note;
    }
    // The market's indices as one line; they are no amounts of the user's.
    QStringList indices;
    for (const Quote& quote : index_quotes())
        indices.append(index_entry_text(quote));
    if (!indices.isEmpty())
        tip += u'\n' + indices.join(QStringLiteral("  "));
    // The refresh error may quote a service: shown as text, never as markup.
    tray()->setToolTip(plain_tooltip(tip));
}

// Called by the menu entry and open to other callers. It switches this run first and stores the
// choice last, so a failed save leaves the mode as chosen and only warns that the next start will
// not have it.
void DiduvOzureduApp::set_privacy_mode(bool on)
{
    // Keeps the menu entry in step when the call did not come from it. Its signals are blocked, as
    // toggled would call this method again.
    if (m_privacy_action && m_privacy_action->isChecked() != on) {
        const QSignalBlocker block(m_privacy_action);
        m_privacy_action->setChecked(on);
    }
    if (amounts_hidden() == on)
        return;
    set_amounts_hidden(on);
    // Every window shows the switch at once; the chart's header holds prices only.
    m_ball->apply_privacy_mode();
    if (m_panel)
        m_panel->apply_privacy_mode();
    if (m_journal_window)
        m_journal_window->apply_privacy_mode();
    // The tooltip contains today's profit, so its text has to be built again too.
    _update_tooltip();
    if (!m_ui_settings_path)
        return;
    try {
        set_privacy_mode_pref(*m_ui_settings_path, on);
    } catch (const std::exception& e) {
        message_box::warning(nullptr, QStringLiteral("隐私模式"),
                             QStringLiteral("隐私模式已%1，但无法保存这一选择，下次启动时不会保留：\n%2")
                                 .arg(on ? QStringLiteral("开启") : QStringLiteral("关闭"),
                                      QString::fromUtf8(e.what())));
    }
}

void DiduvOzureduApp::_on_refresh_error(const QString& message)
{
    // One balloon an outage: notification centres keep every balloon, and a tick every
    // few seconds would pile up thousands of them.
    if (!m_failure_announced) {
        m_failure_announced = true;
        ++m_outages_announced;
        _show_tray_message(QStringLiteral("刷新失败"), message, QSystemTrayIcon::Warning, BALLOON_MS);
    }
    // The ball keeps its last figures and is only marked as stale.
    m_ball->set_stale(true);
    // Must be set before the two updates below, which take their text from it.
    m_refresh_error = message;
    _update_tooltip();
    _update_status_line();
}

// Reads the holdings again and then refreshes with them; also what a save in the settings dialog
// triggers.
void DiduvOzureduApp::reload_holdings()
{
    try {
        m_provider->reload();
    } catch (const std::exception&) {
        // A broken file keeps the previous positions and interval; the next successful
        // reload picks up the repaired file.
        return;
    }
    // If the provider requests no interval, the current one stays. A new one takes effect in
    // refresh(), where the timer's delay is compared with it.
    if (const std::optional<int> interval = m_provider->requested_refresh_interval_ms())
        m_interval_ms = effective_refresh_interval(*interval);
    refresh();
}

void DiduvOzureduApp::reload_price_alerts()
{
    // Alerts that are unchanged keep their state, so saving the page does not fire again
    // an alert whose condition still holds.
    m_price_alerts.set_alerts(m_ui_settings_path ? get_price_alerts(*m_ui_settings_path) : QList<PriceAlert>());
    refresh();
}

// Only asks the worker to stop; waiting for it is left to the destructor.
void DiduvOzureduApp::quit()
{
    // A refresh still on the wire is of no use any more; let it give up at once.
    if (refresh_running())
        m_worker->requestInterruption();
    QCoreApplication::quit();
}

// ---- Display modes ---------------------------------------------------------------------

void DiduvOzureduApp::_enter_panel_mode()
{
    m_panel_mode = true;
    // Noted while the ball is still shown: once it is hidden, _position_panel_near_ball() works
    // from this value.
    m_last_ball_pos = m_ball->place();
    // Placed before it is shown, so the panel does not appear elsewhere and then jump.
    _position_panel_near_ball();
    m_ball->hide();
    panel()->show();
    panel()->raise();
}

void DiduvOzureduApp::show_panel()
{
    // When panel mode is already on, the panel is only brought to the front and stays where the
    // user has put it.
    if (!m_panel_mode)
        _enter_panel_mode();
    HoldingsPanel* shown = panel();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void DiduvOzureduApp::_enter_ball_mode()
{
    m_panel_mode = false;
    const QPoint corner = panel()->place();
    panel()->hide();
    // The ball takes over the panel's top-left corner. Snapping may move it from there, so its
    // place is read back afterwards before it is remembered.
    m_ball->place_at(corner);
    m_ball->_snap_to_edge();
    m_last_ball_pos = m_ball->place();
    m_ball->show();
    m_ball->raise();
    // The ball's new place is remembered as after a drag.
    _store_ball_place();
}

// Shows the panel as a preview: m_panel_mode stays false, so _preview_check() may hide it again
// once the pointer has left. In panel mode the hover handlers do nothing.
void DiduvOzureduApp::_on_ball_hover_enter()
{
    if (m_panel_mode)
        return;
    _position_panel_near_ball();
    panel()->show();
    panel()->raise();
}

void DiduvOzureduApp::_on_ball_hover_leave()
{
    if (m_panel_mode)
        return;
    // The delay gives the pointer time to cross the gap between ball and panel without closing the
    // preview.
    QTimer::singleShot(PREVIEW_CHECK_DELAY_MS, this, &DiduvOzureduApp::_preview_check);
}

void DiduvOzureduApp::_on_panel_hover_enter() {}

void DiduvOzureduApp::_on_panel_hover_leave()
{
    if (m_panel_mode)
        return;
    QTimer::singleShot(PREVIEW_CHECK_DELAY_MS, this, &DiduvOzureduApp::_preview_check);
}

// Looks at the mode and the pointer anew when the delay is over, as both may have changed since.
// Several checks can be pending after quick moves; hiding a hidden panel changes nothing.
void DiduvOzureduApp::_preview_check()
{
    if (m_panel_mode)
        return;
    if (m_ball->cursor_over_ball() || panel()->cursor_over_panel())
        return;
    panel()->hide();
}

// Keeps the last place current and lets an open preview follow the ball while it is dragged.
void DiduvOzureduApp::_on_ball_moved()
{
    m_last_ball_pos = m_ball->place();
    if (!m_panel_mode && panel()->isVisible())
        _position_panel_near_ball();
}

void DiduvOzureduApp::_on_ball_drag_finished()
{
    _store_ball_place();
}

// Stores the top-left corner with the name of the screen under the ball's centre, the pair
// _stored_ball_corner() looks up at the next start. If the centre lies on no screen, the ball's
// own screen is used.
void DiduvOzureduApp::_store_ball_place()
{
    if (!m_ui_settings_path)
        return;
    const QPoint corner = m_ball->place();
    QScreen* screen = QGuiApplication::screenAt(QRect(corner, m_ball->size()).center());
    if (!screen)
        screen = m_ball->screen();
    if (!screen)
        return;
    try {
        set_ball_position(*m_ui_settings_path, BallPlace{screen->name(), corner});
    } catch (const std::exception& e) {
        // Losing the place costs the user one drag at the next start; a dialog after a drag
        // would cost more.
        qWarning("ball position not saved: %s", e.what());
    }
}

// Puts the panel left of the ball, or right of it if the left has no room, with the tops level as
// far as the height allows.
void DiduvOzureduApp::_position_panel_near_ball()
{
    // A hidden panel puts off its fit; its width must be current before it is placed.
    panel()->ensure_fitted();
    // The ball's place as the window system has it; while the ball is hidden (panel
    // mode), the place it had when it was hidden.
    const QPoint corner = m_ball->isHidden() && m_last_ball_pos ? *m_last_ball_pos : m_ball->place();
    const int left = corner.x();
    const int right = left + m_ball->width();  // just right of the ball
    const int top = corner.y();
    QScreen* screen = QGuiApplication::screenAt(QRect(corner, m_ball->size()).center());
    if (!screen)
        screen = m_ball->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const int top_limit = area.top();
    // The last row inside the area, hence the - 1: an area from 0 with height 1040 gives 1039.
    const int bottom = area.top() + area.height() - 1;

    const int panel_w = panel()->width();
    const int panel_h = panel()->height();
    // With an area from 0, a ball 80 wide at 100 and a panel 400 wide, 100 - 400 - PANEL_GAP falls
    // below 0, so the panel starts at 180 + PANEL_GAP instead.
    int x = left - panel_w - PANEL_GAP;
    if (x < area.left())
        x = right + PANEL_GAP;
    int y = top;
    // With bottom at 1039, a panel 600 high at 700 would reach 1300 and moves up to 439. The top
    // limit comes last, so a panel taller than the area starts at the top and runs over at the
    // bottom.
    if (y + panel_h > bottom)
        y = bottom - panel_h;
    y = std::max(top_limit, y);
    panel()->place_at(QPoint(x, y));
}

// A plain click returns from panel mode to the ball, or brings the ball to the front if it is
// already in use. Other activations, such as a double click or the context menu, are ignored here.
void DiduvOzureduApp::_on_tray_activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (m_panel_mode) {
        _enter_ball_mode();
        return;
    }
    m_ball->show();
    m_ball->raise();
}

// ---- Themes ----------------------------------------------------------------------------

void DiduvOzureduApp::_apply_theme_to_windows()
{
    // Windows not built yet take the theme when they are.
    m_ball->apply_theme();
    if (m_panel)
        m_panel->apply_theme();
    if (m_chart)
        m_chart->apply_theme();
    if (m_ai)
        m_ai->apply_theme();
    if (m_journal_window)
        m_journal_window->apply_theme();
}

void DiduvOzureduApp::_on_theme_changed(const QString& name)
{
    // The theme is switched first, so the windows repainted below take their colours from the new
    // one.
    set_theme(name);
    apply_application_theme();
    _apply_theme_to_windows();
}

void DiduvOzureduApp::_on_system_theme_changed()
{
    // A fixed theme chosen by the user does not follow the system.
    if (current_theme_pref() != u"system")
        return;
    set_theme(QStringLiteral("system"));
    apply_application_theme();
    _apply_theme_to_windows();
    // An open settings dialog is not among the windows themed above, so it is told separately.
    if (m_settings)
        m_settings->refresh_for_system_theme();
}

// ---- Chart, AI analysis and settings ---------------------------------------------------

void DiduvOzureduApp::_on_stock_clicked(const PositionPnL& position)
{
    chart_window()->show_holding(position.holding, position.change_pct, position.quote);
}

// Gate for the AI requests: shows the reason itself and returns false, so callers just stop. The
// settings are read from the file at each call, so a change saved in the dialog counts for the
// next request.
bool DiduvOzureduApp::_ai_ready() const
{
    const QString title = QStringLiteral("AI 分析");
    if (!m_ui_settings_path) {
        message_box::warning(nullptr, title, QStringLiteral("未找到本地设置文件。"));
        return false;
    }
    // A model server on this computer needs no key.
    const AiSettings ai = get_ai_settings(*m_ui_settings_path);
    // The key was saved for another service: it goes nowhere until the user confirms it.
    if (ai.key_origin_changed) {
        message_box::information(nullptr, title, QString::fromUtf8(AI_KEY_ORIGIN_CHANGED_TEXT));
        return false;
    }
    if (!ai_configured(ai)) {
        message_box::information(nullptr, title, ai_not_configured_text());
        return false;
    }
    return true;
}

std::optional<double> DiduvOzureduApp::_stored_total_capital() const
{
    return m_provider->get_total_capital();
}

void DiduvOzureduApp::_on_ai_stock_requested(const PositionPnL& position)
{
    if (!_ai_ready())
        return;
    const QString name = position_display_name(position);
    ai_window()->analyze_stock(QStringLiteral("AI 分析 - ") + name + u'(' + position.code() + u')', position, panel());
}

void DiduvOzureduApp::_on_ai_portfolio_requested()
{
    if (!_ai_ready())
        return;
    // Also true before the first successful refresh, when no snapshot has arrived yet.
    if (m_snapshot.positions.isEmpty()) {
        message_box::information(nullptr, QStringLiteral("整仓AI"), QStringLiteral("当前没有持仓可分析。"));
        return;
    }
    ai_window()->analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), m_snapshot, _stored_total_capital(), panel());
}

void DiduvOzureduApp::_on_pick_analyze_requested(const QString& code, std::optional<double> total_capital,
                                                 const QString& name)
{
    if (!_ai_ready())
        return;
    // A capital passed by the caller goes before the stored one; both may be absent.
    const std::optional<double> capital = total_capital ? total_capital : _stored_total_capital();
    // The request can come from the settings dialog or from the panel's watchlist, so an open
    // dialog is preferred as the window to appear beside.
    QWidget* beside = m_settings ? static_cast<QWidget*>(m_settings.data()) : panel();
    const QString subject = name.isEmpty() ? code : name + u'(' + code + u')';
    ai_window()->analyze_pick(QStringLiteral("选股建议 - ") + subject, code, capital, m_snapshot, beside);
    ai_window()->raise();
    ai_window()->activateWindow();
}

void DiduvOzureduApp::_open_ai_settings()
{
    _open_settings();
    // _open_settings() returns without a dialog when the holdings cannot be edited locally.
    if (m_settings)
        m_settings->show_page(SettingsDialog::PAGE_AI);
}

// Opens the one settings dialog, or brings it forward if it is already visible. Changes made in it
// reach the controller through the signals connected below.
void DiduvOzureduApp::_open_settings()
{
    LocalHoldingsProvider* local = m_provider->editable_file();
    // Null for a provider whose holdings are not a local file. Otherwise the provider keeps
    // ownership and the dialog only borrows the pointer.
    if (!local) {
        message_box::information(nullptr, QStringLiteral("设置"),
                                 QStringLiteral("当前数据源不支持本地编辑。请切换为本地配置后再试。"));
        return;
    }
    if (m_settings && m_settings->isVisible()) {
        m_settings->raise();
        m_settings->activateWindow();
        return;
    }
    auto* dialog = new SettingsDialog(local, m_ui_settings_path.value_or(QString()));
    // The dialog frees itself on closing, so m_settings must not be used to delete it a second
    // time; the finished handler below clears it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!m_icon.isNull())
        dialog->setWindowIcon(m_icon);
    connect(dialog, &SettingsDialog::theme_changed, this, &DiduvOzureduApp::_on_theme_changed);
    connect(dialog, &SettingsDialog::holdings_saved, this, &DiduvOzureduApp::reload_holdings);
    connect(dialog, &SettingsDialog::pause_outside_sessions_changed, this, [this](bool enabled) {
        m_slow_outside_sessions = enabled;
        // Plans the timer again right away, so the new choice does not wait for a tick that may be
        // a minute off.
        _schedule_next_refresh();
    });
    connect(dialog, &SettingsDialog::price_alerts_saved, this, &DiduvOzureduApp::reload_price_alerts);
    connect(dialog, &SettingsDialog::display_changed, this, &DiduvOzureduApp::_on_display_changed);
    connect(dialog, &SettingsDialog::pick_analyze_requested, this, &DiduvOzureduApp::_on_pick_analyze_requested);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Compared first, so that a late signal from an earlier dialog does not clear the pointer
        // to a newer one.
        if (m_settings == dialog)
            m_settings = nullptr;
    });
    // Not modal: the ball, the panel and the AI window stay usable while settings are open.
    dialog->setModal(false);
    m_settings = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace zorvane

/*
 * Runs the chart window around one fetch cycle: show_holding picks the stock and clears what
 * belonged to the last one, _reload starts a worker, and _on_ok or _on_err takes its result and
 * redraws the canvas and header. The bars, previous close and quote are the state shared by these
 * steps; a part missing from an answer leaves the last known value in place. Each fetch carries a
 * generation number, and only the newest one may change that state. The refresh timer runs while
 * the window is shown, and the workers have to be stopped before the window's members are
 * destroyed.
 */
#include "ui/chart/chart.h"

#include "models/clock.h"
#include "models/errors.h"
#include "models/formatting.h"
#include "models/worker_threads.h"
#include "market/quote.h"
#include "storage/ui_settings.h"
#include "ui/common/message_box.h"
#include "ui/common/plain_text.h"
#include "ui/common/styles.h"
#include "ui/common/window_keys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zorvane {
namespace {

const QString AUCTION_SHOW_TEXT = QStringLiteral("展开竞价");
const QString AUCTION_HIDE_TEXT = QStringLiteral("隐藏竞价");
const QString DASH = QStringLiteral("—");

// A worker that outlives a closing window gets this long to notice its interruption;
// an interrupted transfer ends within about 50 ms.
constexpr unsigned long STOP_WAIT_MS = 5000;

// The captions follow the order of the Stat enum, so Last (3) gives "现价". A value added to or
// moved in the enum needs the same change here and in the size of m_stats.
QString caption(int stat)
{
    static const QStringList captions{QStringLiteral("今开"), QStringLiteral("最高"), QStringLiteral("最低"),
                                      QStringLiteral("现价"), QStringLiteral("涨跌"), QStringLiteral("涨幅")};
    return captions.at(stat);
}

// bar.time is text, so this is a comparison of text and needs zero-padded times: "9:20" would sort
// after "13:00". A bar at exactly AUCTION_END already counts as regular trading.
bool is_auction_bar(const MinuteBar& bar)
{
    return bar.time < MinuteChartCanvas::AUCTION_END;
}

QString price_text(double value)
{
    return chart_header_amount(value, false);
}

// Error messages may run over several lines; the plot shows the first, while the tooltip gets the
// whole text. A text without a line break comes back complete, only trimmed.
QString first_line(const QString& text)
{
    return text.section(u'\n', 0, 0).trimmed();
}

}  // namespace

QString pnl_color_vs(double value, double prev)
{
    // Unknown prices are sorted out before any comparison: a missing price of 0 against a close of
    // 10.00 would otherwise be coloured as a fall.
    if (value <= 0 || prev <= 0)
        return COLOR_FLAT;
    if (value > prev)
        return up_color();
    if (value < prev)
        return down_color();
    return COLOR_FLAT;
}

QString chart_header_amount(double value, bool with_sign)
{
    return format_pnl_grouped(value, with_sign);
}

// An empty path is stored as no path, so the rest of the class needs a single test of
// m_settings_path before it reads or saves the grid switch. Nothing is fetched here; the timer is
// only prepared and waits for a holding.
ChartWindow::ChartWindow(std::shared_ptr<QuoteService> quote_service, std::optional<QString> settings_path,
                         QWidget* parent)
    : QWidget(parent), m_service(quote_service ? std::move(quote_service) : std::make_shared<QuoteService>(3.0)),
      m_settings_path(settings_path && !settings_path->isEmpty() ? settings_path : std::nullopt)
{
    // Results cross from the worker's thread as queued calls, for which Qt must be able to copy
    // the arguments by type. Both types are registered before the first worker is connected.
    qRegisterMetaType<QList<MinuteBar>>();
    qRegisterMetaType<std::optional<Quote>>();
    m_show_line_grid = m_settings_path ? get_chart_line_grid(*m_settings_path) : true;

    setObjectName(QStringLiteral("ChartWindow"));
    // A subclass of QWidget paints the background from its style sheet only with this attribute
    // set.
    setAttribute(Qt::WA_StyledBackground);
    setWindowTitle(QStringLiteral("分时图"));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setStyleSheet(chart_style());
    resize(720, 380);
    close_on_escape_and_ctrl_w(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(4);

    auto* header = new QHBoxLayout;
    // The figures start over the plot's left edge; the switches may use the width of the
    // percent scale, so a stock priced in thousands ("最高 1,527.99") still fits the default
    // width of the window.
    header->setContentsMargins(MinuteChartCanvas::AXIS_W, 0, 0, 0);
    header->setSpacing(6);
    // Label i belongs to Stat(i); _set_stat and _color_stat index m_stats by the enum and rely on
    // this order.
    for (int i = 0; i < int(m_stats.size()); ++i) {
        auto* label = new QLabel(caption(i) + u' ' + DASH, this);
        label->setObjectName(QStringLiteral("ChartStat"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        header->addWidget(label, 0, Qt::AlignVCenter);
        m_stats[i] = label;
    }
    header->addStretch(1);

    m_auction_btn = new QPushButton(AUCTION_SHOW_TEXT, this);
    m_auction_btn->setObjectName(QStringLiteral("ChartToggle"));
    m_auction_btn->setCheckable(true);
    // Checked means hidden: the button starts pressed and its text offers to show the auction,
    // which matches m_show_auction being false.
    m_auction_btn->setChecked(true);
    // clicked comes from the user's action and not from setChecked, so show_holding and
    // _sync_auction_btn_for_data can set the button without running the handler.
    connect(m_auction_btn, &QPushButton::clicked, this, &ChartWindow::_toggle_auction);
    header->addWidget(m_auction_btn, 0, Qt::AlignVCenter);

    m_grid_btn = new QPushButton(QStringLiteral("线条网格"), this);
    m_grid_btn->setObjectName(QStringLiteral("ChartToggle"));
    m_grid_btn->setCheckable(true);
    m_grid_btn->setChecked(m_show_line_grid);
    m_grid_btn->setToolTip(QStringLiteral("价位横线 + 半小时竖线（虚线）；开关会本地保存"));
    connect(m_grid_btn, &QPushButton::clicked, this, &ChartWindow::_toggle_line_grid);
    header->addWidget(m_grid_btn, 0, Qt::AlignVCenter);
    root->addLayout(header);

    m_canvas = new MinuteChartCanvas(this);
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_canvas->set_line_grid(m_show_line_grid);
    root->addWidget(m_canvas, 1);

    m_timer = new QTimer(this);
    m_timer->setInterval(REFRESH_MS);
    // A tick calls _reload with its defaults: it gives way to a fetch still running, and it
    // fetches the quote as well.
    connect(m_timer, &QTimer::timeout, this, [this] { _reload(); });

    // Quitting while a fetch runs: end the transfers before the application goes away.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ChartWindow::_stop_workers);
}

// The workers have no parent, so Qt's deletion of children does not reach them. They are stopped
// here, while m_timer and m_live_workers still exist.
ChartWindow::~ChartWindow()
{
    _stop_workers();
}

// May run twice, on aboutToQuit and again from the destructor. The timer stops first so that no
// later tick adds a worker to the list being retired.
void ChartWindow::_stop_workers()
{
    m_timer->stop();
    retire_workers(m_live_workers, this, STOP_WAIT_MS);
}

// A QPointer clears itself when its worker is destroyed. A worker whose thread has just ended
// therefore still counts until the event loop has carried out its deleteLater.
int ChartWindow::running_workers() const
{
    return int(std::count_if(m_live_workers.cbegin(), m_live_workers.cend(),
                             [](const QPointer<detail::ChartFetchWorker>& w) { return !w.isNull(); }));
}

void ChartWindow::show_holding(const Holding& holding, double change_pct, const std::optional<Quote>& quote)
{
    m_holding = holding;
    // Every newly shown stock starts with its auction hidden. The flag, the checked state and the
    // text express one choice and have to be set together.
    m_show_auction = false;
    m_auction_btn->setChecked(true);
    m_auction_btn->setText(AUCTION_SHOW_TEXT);

    const QString name = holding.name.isEmpty() ? holding.code : holding.name;
    setWindowTitle(name + QStringLiteral("(") + holding.code + QStringLiteral(") - 分时图"));

    // The bars go before _update_header is called below, because it falls back on them for figures
    // the quote lacks.
    m_all_bars.clear();
    m_quote = quote;
    m_stats[Percent]->setToolTip(QString());
    if (quote && quote->prev_close > 0) {
        m_prev_close = quote->prev_close;
        _update_header();
    } else {
        // Nothing of the previous stock may stay on screen: its previous close would
        // colour the new chart and its open, high and low would read as the new stock's.
        m_prev_close = 0.0;
        _set_stat(Open, DASH);
        _set_stat(High, DASH);
        _set_stat(Low, DASH);
        _color_stat(Open, current_theme().muted);
        _color_stat(High, QString());
        _color_stat(Low, QString());
        _set_stat(Last, DASH);
        _set_stat(Change, DASH);
        // A change of exactly 0, which is also the default argument, shows as a dash, since it
        // can't be told from an unknown one.
        _set_stat(Percent, change_pct != 0 ? format_pct(change_pct) : DASH);
        _color_stat(Percent, pnl_color(change_pct));
    }

    // This also drops the old stock's bars and cross-hair from the canvas; the loading text stays
    // until set_data or set_failure replaces it.
    m_canvas->set_loading(true);
    show();
    raise();
    activateWindow();
    // The arrow keys go to the chart's cross-hair from the start.
    m_canvas->setFocus(Qt::OtherFocusReason);

    // Forced, because a fetch still running may be for the previous stock. The quote is fetched
    // this time only if the caller brought none; the timer's later fetches include it.
    _reload(true, !quote.has_value());
    // showEvent has usually started the timer by now; starting it again would only restart its
    // interval.
    if (!m_timer->isActive())
        m_timer->start();
}

void ChartWindow::_reload(bool force, std::optional<bool> fetch_quote)
{
    if (!m_holding)
        return;
    // m_worker is a QPointer, so it is null once the last worker has been deleted. An unforced
    // call returns while a fetch runs, which keeps slow answers from piling up one worker per
    // tick.
    if (m_worker && m_worker->isRunning()) {
        if (!force)
            return;
        disconnect(m_worker, &detail::ChartFetchWorker::finished_ok, this, &ChartWindow::_on_ok);
        disconnect(m_worker, &detail::ChartFetchWorker::finished_err, this, &ChartWindow::_on_err);
    }
    // Disconnecting does not take back a result already queued for this thread. The number does:
    // if fetch 4 is superseded by fetch 5, a late result arrives with 4 and both handlers drop it.
    const int generation = ++m_fetch_gen;
    auto* worker = new detail::ChartFetchWorker(m_service, *m_holding, generation, fetch_quote.value_or(true));
    connect(worker, &detail::ChartFetchWorker::finished_ok, this, &ChartWindow::_on_ok);
    connect(worker, &detail::ChartFetchWorker::finished_err, this, &ChartWindow::_on_err);
    // Released only once its thread has ended, whether its result was wanted or not.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Entries of deleted workers are pruned before each append; otherwise the list would grow by
    // one with every tick.
    m_live_workers.removeIf([](const QPointer<detail::ChartFetchWorker>& w) { return w.isNull(); });
    m_live_workers.append(worker);
    // m_worker follows the newest fetch only, while m_live_workers also holds the superseded ones,
    // which still have to be stopped at the end.
    m_worker = worker;
    worker->start();
}

void ChartWindow::_on_ok(const QList<MinuteBar>& bars, double prev_close, const std::optional<Quote>& quote,
                         int generation)
{
    if (generation != m_fetch_gen)
        return;
    // Each part is taken only if the answer has it, so a refresh without bars, close or quote does
    // not blank a chart already on screen. show_holding has cleared the old stock's bars, so what
    // is kept belongs to this one.
    if (!bars.isEmpty())
        m_all_bars = bars;
    if (prev_close > 0)
        m_prev_close = prev_close;
    if (quote)
        m_quote = quote;
    if (m_all_bars.isEmpty() && m_quote && m_quote->price > 0) {
        // No minute series (the services have none outside trading hours): one point at
        // the quote's price still shows where the stock stands against its close.
        const QString now = now_local().toString(QStringLiteral("HH:mm"));
        m_all_bars = {MinuteBar(now, m_quote->price, m_quote->price)};
    }
    // A minute source without the close (Tencent's answer may leave it out) takes the
    // quote's, so the line is still coloured against the close.
    if (m_prev_close <= 0 && m_quote && m_quote->prev_close > 0)
        m_prev_close = m_quote->prev_close;
    m_stats[Percent]->setToolTip(QString());
    // Comes before _apply_bars, which reads m_show_auction through _visible_bars.
    _sync_auction_btn_for_data();
    _apply_bars();
    _update_header();
}

void ChartWindow::_on_err(const QString& message, int generation)
{
    if (generation != m_fetch_gen)
        return;
    // A failed refresh keeps the last good chart and tells of the failure in the tooltip alone.
    // Only when there is nothing to draw do the plot and the figures show it.
    if (!m_all_bars.isEmpty() && m_prev_close > 0) {
        _apply_bars();
        _update_header();
        m_stats[Percent]->setToolTip(plain_tooltip(message));
        return;
    }
    // The plot tells what failed; the failed figures are neither up nor down.
    m_canvas->set_failure(first_line(message));
    _set_stat(Last, DASH);
    _set_stat(Change, DASH);
    _set_stat(Percent, QStringLiteral("失败"));
    for (const Stat s : {Last, Change, Percent})
        _color_stat(s, COLOR_FLAT);
    m_stats[Percent]->setToolTip(plain_tooltip(message));
}

QList<MinuteBar> ChartWindow::_visible_bars() const
{
    if (m_show_auction)
        return m_all_bars;
    QList<MinuteBar> regular;
    std::copy_if(m_all_bars.cbegin(), m_all_bars.cend(), std::back_inserter(regular),
                 [](const MinuteBar& bar) { return !is_auction_bar(bar); });
    // If the filter leaves nothing, as before the open, the auction bars are shown after all
    // rather than an empty plot.
    return regular.isEmpty() ? m_all_bars : regular;
}

void ChartWindow::_sync_auction_btn_for_data()
{
    // Before the open there is nothing but the call auction to look at, so show it.
    if (m_all_bars.isEmpty())
        return;
    // all_of is true for an empty list, hence the test above. One regular bar is enough to leave
    // the switch as it stands, so a later refresh does not undo the user's choice.
    if (!std::all_of(m_all_bars.cbegin(), m_all_bars.cend(), is_auction_bar))
        return;
    m_show_auction = true;
    const QSignalBlocker block(m_auction_btn);
    m_auction_btn->setChecked(false);
    m_auction_btn->setText(AUCTION_HIDE_TEXT);
}

void ChartWindow::_toggle_auction()
{
    // The button has already flipped when clicked arrives, so isChecked gives the new state.
    const bool hidden = m_auction_btn->isChecked();
    m_show_auction = !hidden;
    m_auction_btn->setText(hidden ? AUCTION_SHOW_TEXT : AUCTION_HIDE_TEXT);
    _apply_bars();
}

void ChartWindow::_toggle_line_grid()
{
    m_show_line_grid = m_grid_btn->isChecked();
    m_canvas->set_line_grid(m_show_line_grid);
    if (!m_settings_path)
        return;
    // The write may throw, and an exception must not leave a slot called by Qt's event loop.
    try {
        set_chart_line_grid(*m_settings_path, m_show_line_grid);
    } catch (const std::exception& e) {
        // The switch still holds for this run; only remembering it failed.
        message_box::warning(this, QStringLiteral("保存失败"), error_text(e));
    }
}

// Within this class the bars reach the canvas only through here, so the auction filter is applied
// every time.
void ChartWindow::_apply_bars()
{
    m_canvas->set_data(_visible_bars(), m_prev_close);
}

void ChartWindow::_set_stat(Stat which, const QString& value)
{
    m_stats[which]->setText(caption(which) + u' ' + value);
}

// An empty colour removes the label's own style sheet, and the window's applies again.
void ChartWindow::_color_stat(Stat which, const QString& color)
{
    m_stats[which]->setStyleSheet(color.isEmpty() ? QString() : QStringLiteral("color: ") + color + u';');
}

// The figures come from the first source that can give them: a quote with both price and previous
// close, then the minute bars with a known close, and otherwise dashes.
void ChartWindow::_update_header()
{
    QString name;
    if (m_quote && !m_quote->name.isEmpty())
        name = m_quote->name;
    else if (m_holding)
        name = m_holding->name.isEmpty() ? m_holding->code : m_holding->name;
    setWindowTitle(name + QStringLiteral("(") + (m_holding ? m_holding->code : DASH) + QStringLiteral(") - 分时图"));

    const QList<MinuteBar> visible = _visible_bars();
    // Both helpers read front(), so the list must not be empty; the callers test that first.
    const auto max_price = [](const QList<MinuteBar>& bars) {
        double m = bars.front().price;
        for (const MinuteBar& b : bars)
            m = std::max(m, b.price);
        return m;
    };
    const auto min_price = [](const QList<MinuteBar>& bars) {
        double m = bars.front().price;
        for (const MinuteBar& b : bars)
            m = std::min(m, b.price);
        return m;
    };

    double open = 0, high = 0, low = 0, last = 0, prev = 0;
    if (m_quote && m_quote->price > 0 && m_quote->prev_close > 0) {
        const Quote& q = *m_quote;
        // A figure of 0 in the quote means it is not known yet, and the visible bars stand in for
        // it. If they are missing too it stays 0 and is shown as a dash.
        open = q.open > 0 ? q.open : (visible.isEmpty() ? 0.0 : visible.front().price);
        high = q.high > 0 ? q.high : (visible.isEmpty() ? 0.0 : max_price(visible));
        low = q.low > 0 ? q.low : (visible.isEmpty() ? 0.0 : min_price(visible));
        last = q.price;
        prev = q.prev_close;
    } else if (!visible.isEmpty() && m_prev_close > 0) {
        // High and low are the day's, auction included, even while the auction is hidden.
        high = max_price(m_all_bars);
        low = min_price(m_all_bars);
        const auto first_regular =
            std::find_if(m_all_bars.cbegin(), m_all_bars.cend(), [](const MinuteBar& b) { return !is_auction_bar(b); });
        // The open is the first price after the auction. While there are only auction bars, the
        // first visible one takes its place.
        open = first_regular != m_all_bars.cend() ? first_regular->price : visible.front().price;
        last = visible.back().price;
        prev = m_prev_close;
    } else {
        for (int i = 0; i < int(m_stats.size()); ++i)
            _set_stat(Stat(i), DASH);
        _color_stat(Open, current_theme().muted);
        return;
    }

    // With a last price of 10.50 and a previous close of 10.00 the change is 0.50 and the
    // percentage 5.00. Both branches that reach this point have a prev above 0.
    const double change = last - prev;
    const double pct = prev != 0 ? change / prev * 100.0 : 0.0;
    const QString color = pnl_color(change);
    _set_stat(Open, open != 0 ? price_text(open) : DASH);
    _set_stat(High, high != 0 ? price_text(high) : DASH);
    _set_stat(Low, low != 0 ? price_text(low) : DASH);
    _set_stat(Last, price_text(last));
    _set_stat(Change, chart_header_amount(change, true));
    _set_stat(Percent, format_pct(pct));
    _color_stat(Open, current_theme().muted);
    // High and low are each compared with the previous close on their own, so the high can carry
    // the rising colour on a day that now stands lower.
    _color_stat(High, pnl_color_vs(high, prev));
    _color_stat(Low, pnl_color_vs(low, prev));
    _color_stat(Last, color);
    _color_stat(Change, color);
    _color_stat(Percent, color);
}

void ChartWindow::apply_theme()
{
    setStyleSheet(chart_style());
    apply_native_titlebar(this, current_theme().name == u"dark");
    // Open carries a theme colour in its own style sheet, which overrides the window's and so has
    // to be set again.
    _color_stat(Open, current_theme().muted);
    // The canvas keeps its panes as a picture: a new theme or colour convention paints them anew.
    m_canvas->repaint_panes();
}

// Restarts the refresh that hideEvent stopped, for a window shown again without a new
// show_holding. Before the first holding there is nothing to fetch, and the timer stays off.
void ChartWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    apply_native_titlebar(this, current_theme().name == u"dark");
    if (m_holding && !m_timer->isActive())
        m_timer->start();
}

// Only further ticks are stopped. A fetch under way runs to its end, and _on_ok still stores its
// result.
void ChartWindow::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void ChartWindow::closeEvent(QCloseEvent* event)
{
    m_timer->stop();
    QWidget::closeEvent(event);
}

}  // namespace zorvane

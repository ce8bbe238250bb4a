/*
 * Builds the journal's window in code and fills it from the journal store. The calendar widget
 * holds the period being shown, month or year, and the title, the summary and the stepping all
 * read it back from there, so the calendar has to be moved before they are refreshed. Reloading
 * keeps the days in memory for the grid, the summary and the history curve, while showing a day
 * goes to the store again for its positions and minutes. Texts are formatted when they are set, so
 * a change of privacy mode has to run the same filling steps again.
 */
#include "ui/journal/journal_window.h"

#include "journal/journal_export.h"
#include "journal/journal_rules.h"
#include "models/clock.h"
#include "models/formatting.h"
#include "ui/journal/journal_calendar.h"
#include "ui/journal/journal_curve.h"
#include "ui/common/message_box.h"
#include "ui/common/styles.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace zorvane {
namespace {

// The text passes through shown_amount at the moment of the call, so a label or cell filled
// earlier keeps its old form until it is filled again.
QString amount(double value, bool with_sign = true)
{
    return shown_amount(format_pnl_grouped(value, with_sign));
}

// A missing percentage becomes a dash, which keeps it apart from a real 0%.
QString pct_or_dash(std::optional<double> pct)
{
    return pct ? format_pct(*pct) : QStringLiteral("—");
}

// The caller must hand the item to a table with setItem, which takes ownership of it. Without a
// colour the item keeps the table's own text colour.
QTableWidgetItem* cell(const QString& text, const QString& colour = {})
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!colour.isEmpty())
        item->setForeground(QColor(colour));
    return item;
}

}  // namespace

// Every widget is created before the connections and the first reload, because reload writes to
// the calendar, the summary and the history curve without checking the pointers.
JournalWindow::JournalWindow(QString db_path, QWidget* parent) : QWidget(parent), m_path(std::move(db_path))
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(QStringLiteral("收益日历"));
    resize(720, 760);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 12);
    root->setSpacing(8);

    auto* bar = new QHBoxLayout();
    m_previous = new QPushButton(QStringLiteral("‹"), this);
    m_previous->setToolTip(QStringLiteral("上一个月"));
    m_next = new QPushButton(QStringLiteral("›"), this);
    m_next->setToolTip(QStringLiteral("下一个月"));
    for (QPushButton* b : {m_previous, m_next})
        b->setFixedWidth(34);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("JournalTitle"));
    QFont title_font = m_title->font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.25);
    title_font.setBold(true);
    m_title->setFont(title_font);
    m_title->setMinimumWidth(120);
    m_title->setAlignment(Qt::AlignCenter);
    m_month_btn = new QPushButton(QStringLiteral("月"), this);
    m_year_btn = new QPushButton(QStringLiteral("年"), this);
    // A QButtonGroup is exclusive by default: checking one mode button unchecks the other, so
    // show_month and show_year each set only their own.
    auto* modes = new QButtonGroup(this);
    for (QPushButton* b : {m_month_btn, m_year_btn}) {
        b->setCheckable(true);
        b->setFixedWidth(40);
        modes->addButton(b);
    }
    m_month_btn->setChecked(true);
    m_export = new QPushButton(QStringLiteral("导出 CSV…"), this);
    bar->addWidget(m_previous);
    bar->addWidget(m_title);
    bar->addWidget(m_next);
    bar->addSpacing(12);
    bar->addWidget(m_month_btn);
    bar->addWidget(m_year_btn);
    bar->addStretch(1);
    bar->addWidget(m_export);
    root->addLayout(bar);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("JournalSummary"));
    // Plain text, because the label also shows error messages, whose characters must not be read
    // as markup.
    m_summary->setTextFormat(Qt::PlainText);
    root->addWidget(m_summary);

    m_tabs = new QTabWidget(this);
    auto* calendar_page = new QWidget(m_tabs);
    auto* calendar_layout = new QVBoxLayout(calendar_page);
    calendar_layout->setContentsMargins(0, 6, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, calendar_page);
    m_calendar = new JournalCalendar(split);
    auto* detail = new QWidget(split);
    auto* detail_layout = new QVBoxLayout(detail);
    detail_layout->setContentsMargins(0, 4, 0, 0);
    m_day_title = new QLabel(QStringLiteral("点击某个交易日查看当日持仓和分时收益"), detail);
    m_day_title->setTextFormat(Qt::PlainText);
    detail_layout->addWidget(m_day_title);
    auto* detail_row = new QHBoxLayout();
    m_positions = new QTableWidget(0, 7, detail);
    m_positions->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("股数"), QStringLiteral("成本"),
                                            QStringLiteral("收盘"), QStringLiteral("涨跌幅"), QStringLiteral("今日"),
                                            QStringLiteral("持仓")});
    m_positions->verticalHeader()->setVisible(false);
    m_positions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_positions->setSelectionMode(QAbstractItemView::NoSelection);
    m_positions->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_day_curve = new JournalCurve(detail);
    m_day_curve->set_empty_text(QString());
    detail_row->addWidget(m_positions, 3);
    detail_row->addWidget(m_day_curve, 2);
    detail_layout->addLayout(detail_row);
    // The order of these two calls makes the grid index 0 and the details index 1, which the
    // stretch factors below refer to.
    split->addWidget(m_calendar);
    split->addWidget(detail);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    calendar_layout->addWidget(split);
    m_tabs->addTab(calendar_page, QStringLiteral("日历"));

    m_history_curve = new JournalCurve(m_tabs);
    m_history_curve->set_empty_text(QStringLiteral("还没有收益记录"));
    m_tabs->addTab(m_history_curve, QStringLiteral("曲线"));
    root->addWidget(m_tabs, 1);

    connect(m_previous, &QPushButton::clicked, this, [this] { _step(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { _step(1); });
    // clicked comes only from the user or click(), not from setChecked, so the setChecked inside
    // show_month and show_year does not call back into them.
    connect(m_month_btn, &QPushButton::clicked, this, [this] { show_month(m_calendar->year(), m_calendar->month()); });
    connect(m_year_btn, &QPushButton::clicked, this, [this] { show_year(m_calendar->year()); });
    connect(m_export, &QPushButton::clicked, this, &JournalWindow::_ask_export);
    connect(m_calendar, &JournalCalendar::day_clicked, this, &JournalWindow::show_day);
    connect(m_calendar, &JournalCalendar::month_clicked, this, &JournalWindow::show_month);

    // The calendar gets its month before reload, since the summary written there asks it for the
    // year and month.
    const QDate today = today_local();
    m_calendar->show_month(today.year(), today.month());
    apply_theme();
    reload();
}

// Replaces the days and refreshes everything made from them. On a failed read the list is emptied,
// so the grid and the curve do not go on showing old days beside the error. A day that was open is
// read again as well.
void JournalWindow::reload()
{
    m_load_error.reset();
    try {
        // The store object lives only inside this block; the window keeps none between reads.
        JournalStore store(m_path);
        store.open(true);
        m_days = store.days();
    } catch (const JournalError& e) {
        m_days.clear();
        // No file yet is no failure: nothing has been journaled.
        if (QFileInfo::exists(m_path))
            m_load_error = e.message();
    }
    m_calendar->set_days(m_days);
    _update_summary();
    _update_history_curve();
    if (m_shown_day.isValid())
        show_day(m_shown_day);
}

void JournalWindow::apply_theme()
{
    setStyleSheet(dialog_style());
    update();
}

// The days in memory are used as they are, but an open day is read from the store again, because
// its minutes and positions are not kept. The calendar only needs a repaint.
void JournalWindow::apply_privacy_mode()
{
    _update_summary();
    _update_history_curve();
    if (m_shown_day.isValid())
        show_day(m_shown_day);
    m_calendar->update();
}

// Serves the month button, a click on a month in the year view, and _step. The details of the day
// below are left as they are.
void JournalWindow::show_month(int year, int month)
{
    m_month_btn->setChecked(true);
    m_calendar->show_month(year, month);
    m_previous->setToolTip(QStringLiteral("上一个月"));
    m_next->setToolTip(QStringLiteral("下一个月"));
    _update_summary();
}

void JournalWindow::show_year(int year)
{
    m_year_btn->setChecked(true);
    m_calendar->show_year(year);
    m_previous->setToolTip(QStringLiteral("上一年"));
    m_next->setToolTip(QStringLiteral("下一年"));
    _update_summary();
}

// Moves by one year or one month, depending on the calendar's mode; direction is -1 or 1. It goes
// through show_year and show_month so that the title, tooltips and summary follow.
void JournalWindow::_step(int direction)
{
    if (m_calendar->mode() == JournalCalendar::Mode::Year) {
        show_year(m_calendar->year() + direction);
        return;
    }
    // Date arithmetic carries the year: January with -1 gives December of the year before. Day 1
    // exists in every month, so the day is never cut to fit.
    const QDate shown = QDate(m_calendar->year(), m_calendar->month(), 1).addMonths(direction);
    show_month(shown.year(), shown.month());
}

// Call it after the calendar has moved or received new days. The title is set first, so it is
// right even when a load error or an empty period ends the method early.
void JournalWindow::_update_summary()
{
    const bool year = m_calendar->mode() == JournalCalendar::Mode::Year;
    m_title->setText(year ? QStringLiteral("%1年").arg(m_calendar->year())
                          : QStringLiteral("%1年%2月").arg(m_calendar->year()).arg(m_calendar->month()));
    if (m_load_error) {
        // Takes away the colour and bold type left by an earlier period with figures.
        m_summary->setStyleSheet(QString());
        m_summary->setText(QStringLiteral("收益记录无法读取：") + *m_load_error);
        return;
    }
    const QList<JournalDay> days = year ? m_calendar->days_of_year(m_calendar->year())
                                        : m_calendar->days_of_month(m_calendar->year(), m_calendar->month());
    const PeriodSummary s = summarize(days);
    const QString period = year ? QStringLiteral("本年") : QStringLiteral("本月");
    if (days.isEmpty()) {
        m_summary->setStyleSheet(QString());
        m_summary->setText(period + QStringLiteral("没有收益记录"));
        return;
    }
    m_summary->setText(QStringLiteral("%1盈亏 %2    收益率 %3    交易日 %4")
                           .arg(period, amount(s.pnl), pct_or_dash(s.pct))
                           .arg(s.days));
    // A result of exactly zero is neither gain nor loss and takes the theme's normal text colour.
    const QString colour = s.pnl == 0 ? current_theme().text : pnl_color(s.pnl);
    m_summary->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(colour));
}

// Each day adds one entry to the labels and to both value lists, even when its percentage is
// missing, so the indexes stay aligned as the curve requires.
void JournalWindow::_update_history_curve()
{
    QStringList labels;
    QList<double> cumulative;
    QList<double> value;
    double sum = 0.0;
    double growth = 1.0;
    for (const JournalDay& d : std::as_const(m_days)) {
        labels << d.date;
        sum += d.today_pnl;
        // Percentages are compounded, not added: +10% and then -5% give 1.10 * 0.95 = 1.045, shown
        // as 4.5% rather than 5%. A day without a percentage leaves the factor alone, so the curve
        // runs flat there.
        if (d.today_pct)
            growth *= 1.0 + *d.today_pct / 100.0;
        // Privacy mode: the cumulative percentage instead of amounts.
        cumulative << (amounts_hidden() ? (growth - 1.0) * 100.0 : sum);
        value << d.market_value;
    }
    QList<JournalCurve::Pane> panes;
    // With amounts hidden the market value pane is left out altogether, as it has no percentage
    // form here.
    if (amounts_hidden()) {
        panes << JournalCurve::Pane{QStringLiteral("累计收益率"),
                                    cumulative,
                                    [](double v) { return format_pct(v); },
                                    true,
                                    {}};
    } else {
        panes << JournalCurve::Pane{QStringLiteral("累计盈亏"), cumulative,
                                    [](double v) { return format_pnl_grouped(v); }, true,
                                    [](double v) { return JournalCurve::compact_amount(v, true); }};
        panes << JournalCurve::Pane{QStringLiteral("持仓市值"), value,
                                    [](double v) { return format_pnl_grouped(v, false); }, false,
                                    [](double v) { return JournalCurve::compact_amount(v, false); }};
    }
    m_history_curve->set_data(labels, panes);
}

// Reads the day from the store rather than from m_days, and its minutes only if the day exists.
// Both early returns leave an empty table and an empty curve, so nothing of the previous day stays
// under the new title.
void JournalWindow::show_day(const QDate& date)
{
    // Remembered before the read, so that a later reload tries the same day again even if this
    // read fails or finds nothing.
    m_shown_day = date;
    m_calendar->select(date);
    m_positions->setRowCount(0);
    std::optional<JournalDay> day;
    QList<JournalMinute> minutes;
    try {
        JournalStore store(m_path);
        store.open(true);
        day = store.day(date.toString(Qt::ISODate));
        if (day)
            minutes = store.minutes_of(day->date);
    } catch (const JournalError& e) {
        m_day_title->setText(QStringLiteral("收益记录无法读取：") + e.message());
        m_day_curve->set_data({}, {});
        return;
    }
    if (!day) {
        m_day_title->setText(date.toString(Qt::ISODate) + QStringLiteral("：没有记录（非交易日或程序未运行）"));
        m_day_curve->set_data({}, {});
        return;
    }
    // All six values are strings and go in with one arg call, which replaces the markers in a
    // single pass; a percent sign inside a value cannot be taken for a marker.
    m_day_title->setText(QStringLiteral("%1%2    今日 %3 (%4)    持仓 %5    市值 %6")
                             .arg(day->date, day->filled_in ? QStringLiteral(" 补录") : QString(),
                                  amount(day->today_pnl), pct_or_dash(day->today_pct), amount(day->position_pnl),
                                  amount(day->market_value, false)));
    // The rows must exist before setItem is called for them.
    m_positions->setRowCount(int(day->positions.size()));
    for (int row = 0; row < day->positions.size(); ++row) {
        const JournalPosition& p = day->positions.at(row);
        // From 10.00 to 10.50 is 0.50 / 10.00 * 100 = 5%. Without a positive previous close the
        // change counts as 0, which avoids dividing by zero.
        const double change = p.prev_close > 0 ? (p.close - p.prev_close) / p.prev_close * 100.0 : 0.0;
        auto* name = new QTableWidgetItem(p.name.isEmpty() ? p.code : p.name);
        name->setToolTip(p.code);
        m_positions->setItem(row, 0, name);
        // The share count is masked like an amount, while the cost, the close and the percentage
        // change do not go through shown_amount.
        m_positions->setItem(row, 1, cell(shown_amount(QString::number(p.shares))));
        m_positions->setItem(row, 2, cell(format_pnl(p.cost_price, false)));
        m_positions->setItem(row, 3, cell(format_pnl(p.close, false)));
        m_positions->setItem(row, 4, cell(format_pct(change), pnl_color(change)));
        m_positions->setItem(row, 5, cell(amount(p.today_pnl), pnl_color(p.today_pnl)));
        m_positions->setItem(row, 6, cell(amount(p.position_pnl), pnl_color(p.position_pnl)));
    }
    m_day_curve->set_empty_text(QStringLiteral("这一天没有分时记录"));
    if (minutes.isEmpty()) {
        m_day_curve->set_data({}, {});
        return;
    }
    // Privacy mode: the P&L over yesterday's market value, in percent.
    double yesterday = day->market_value - day->today_pnl;
    // Market value 10200 with a P&L of 200 gives a base of 10000. A stored percentage that isn't
    // zero takes precedence: 200 / 2.0 * 100 is 10000 too, but when the two differ, this base
    // makes a minute whose P&L equals the day's read as exactly the day's percentage. Zero is
    // excluded because it is the divisor.
    if (day->today_pct && *day->today_pct != 0.0)
        yesterday = day->today_pnl / *day->today_pct * 100.0;
    QStringList labels;
    QList<double> values;
    for (const JournalMinute& m : std::as_const(minutes)) {
        labels << m.minute;
        // With a base of 10000, a minute at 50 is drawn as 0.5%. A base of zero or less gives a
        // flat line at 0.
        values << (amounts_hidden() ? (yesterday > 0 ? m.today_pnl / yesterday * 100.0 : 0.0) : m.today_pnl);
    }
    // The two lambdas have different types, so each is wrapped in std::function to give the
    // conditional one common type.
    const auto format = amounts_hidden()
                            ? std::function<QString(double)>([](double v) { return format_pct(v); })
                            : std::function<QString(double)>([](double v) { return format_pnl_grouped(v); });
    const auto axis = amounts_hidden() ? format : std::function<QString(double)>([](double v) {
        return JournalCurve::compact_amount(v, true);
    });
    m_day_curve->set_data(labels, {JournalCurve::Pane{QStringLiteral("当日盈亏"), values, format, true, axis}});
}

// Exports all days, whatever period is shown. They are read afresh, and a failed read is not
// reported: the days in memory are written instead.
bool JournalWindow::export_csv(const QString& path, QString* error) const
{
    QList<JournalDay> days = m_days;
    try {
        JournalStore store(m_path);
        store.open(true);
        days = store.days();
    } catch (const JournalError&) {
        // What was read when the window was opened is exported then.
    }
    const QByteArray bytes = journal_csv(days);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // before that leaves an existing file at the path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A full disk is caught before the rename: what was written must be all of it.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.size() != bytes.size() || !file.commit()) {
        // The reason is copied before the writing is cancelled.
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void JournalWindow::_ask_export()
{
    const QString suggested = QDir::home().filePath(
        QStringLiteral("收益记录-%1.csv").arg(today_local().toString(QStringLiteral("yyyyMMdd"))));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出 CSV"), suggested, QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means the dialog was cancelled, which is no error and needs no message.
    if (path.isEmpty())
        return;
    QString error;
    if (!export_csv(path, &error))
        message_box::warning(this, QStringLiteral("导出 CSV"), QStringLiteral("无法保存 CSV：") + error);
}

}  // namespace zorvane

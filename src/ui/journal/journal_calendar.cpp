/*
 * Keeps the journal's days in one sorted list with a date index beside it, and paints either one
 * month by days or one year by months. Callers hand over the days with set_days and choose a view
 * with show_month or show_year; these store state and ask for a repaint. Painting and mouse clicks
 * both take their rectangles from day_rect and month_rect, so the cell that is drawn is the cell
 * that can be clicked. Colours are read from the current theme during each paint, so a theme
 * change needs just an update().
 */
#include "ui/journal/journal_calendar.h"

#include "journal/journal_rules.h"
#include "models/clock.h"
#include "models/formatting.h"
#include "ui/common/styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvane {
namespace {

const QStringList WEEKDAYS{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                           QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};

// Blends each channel linearly from base to over, rounding to the nearest step. The amount is
// clamped, so 1.4 gives plain over and a negative amount plain base; alpha is dropped and the
// result is opaque.
QColor mix(const QColor& base, const QColor& over, double amount)
{
    const double a = std::clamp(amount, 0.0, 1.0);
    return QColor(int(std::lround(base.red() + (over.red() - base.red()) * a)),
                  int(std::lround(base.green() + (over.green() - base.green()) * a)),
                  int(std::lround(base.blue() + (over.blue() - base.blue()) * a)));
}

// Dark text on a pale cell, white on a strong one.
QColor text_on(const QColor& fill, const QColor& normal)
{
    // Lightness alone would miss vivid fills: pure red has lightness 0.5 and fails the first test,
    // but its saturation and value of 1 satisfy the second, and it gets white text.
    return fill.lightnessF() < 0.45 || (fill.saturationF() > 0.5 && fill.valueF() > 0.5 && fill.lightnessF() < 0.6)
               ? QColor(Qt::white)
               : normal;
}

QString pct_text(std::optional<double> pct)
{
    return pct ? format_pct(*pct) : QStringLiteral("—");
}

}  // namespace

QString calendar_figure(double pnl, std::optional<double> pct)
{
    if (amounts_hidden())
        return pct_text(pct);
    char buffer[64];
    // The amount is rounded before grouping, so 1234.6 becomes +1235 and then +1,235. A loss of
    // 0.3 prints as -0, which the last line turns into +0.
    std::snprintf(buffer, sizeof buffer, "%+.0f", pnl);
    QString text = group_thousands(QString::fromLatin1(buffer));
    return text == u"-0" ? QStringLiteral("+0") : text;
}

JournalCalendar::JournalCalendar(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(420, 300);
    const QDate today = today_local();
    m_year = today.year();
    m_month = today.month();
}

// The list must arrive sorted by ISO date, because the period queries search it by bisection. The
// index holds positions in m_days and is rebuilt with it; when a date occurs twice, the later
// entry wins in day_at.
void JournalCalendar::set_days(const QList<JournalDay>& days)
{
    m_days = days;
    m_index.clear();
    m_index.reserve(days.size());
    for (qsizetype i = 0; i < m_days.size(); ++i)
        m_index.insert(m_days.at(i).date, i);
    update();
}

void JournalCalendar::show_month(int year, int month)
{
    m_mode = Mode::Month;
    m_year = year;
    m_month = std::clamp(month, 1, 12);
    update();
}

void JournalCalendar::show_year(int year)
{
    m_mode = Mode::Year;
    m_year = year;
    update();
}

void JournalCalendar::select(const QDate& date)
{
    m_selected = date;
    update();
}

// The pointer leads into m_days, so it must not be kept beyond the next set_days. Null means the
// journal has no entry for that date.
const JournalDay* JournalCalendar::day_at(const QDate& date) const
{
    const auto it = m_index.constFind(date.toString(Qt::ISODate));
    return it == m_index.constEnd() ? nullptr : &m_days.at(*it);
}

QList<JournalDay> JournalCalendar::days_of_month(int year, int month) const
{
    // For March 2024 the prefix is 2024-03-, which sorts after the February dates and before
    // 2024-03-01. Zero padding keeps text order equal to date order.
    const QString prefix =
        QStringLiteral("%1-%2-").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
    QList<JournalDay> out;
    // Days are sorted: find the first of the month, take while the prefix holds.
    auto it = std::lower_bound(m_days.cbegin(), m_days.cend(), prefix,
                               [](const JournalDay& d, const QString& key) { return d.date < key; });
    for (; it != m_days.cend() && it->date.startsWith(prefix); ++it)
        out.append(*it);
    return out;
}

QList<JournalDay> JournalCalendar::days_of_year(int year) const
{
    const QString prefix = QStringLiteral("%1-").arg(year, 4, 10, QLatin1Char('0'));
    QList<JournalDay> out;
    auto it = std::lower_bound(m_days.cbegin(), m_days.cend(), prefix,
                               [](const JournalDay& d, const QString& key) { return d.date < key; });
    for (; it != m_days.cend() && it->date.startsWith(prefix); ++it)
        out.append(*it);
    return out;
}

QColor JournalCalendar::cell_colour(double pnl, std::optional<double> pct, double full_pct, const QColor& base)
{
    if (pnl == 0.0 && (!pct || *pct == 0.0))
        return mix(base, QColor(COLOR_FLAT), 0.25);
    // Without a percentage the strength is a fixed middle value. A day of 1.5 % against a full 3 %
    // gives 0.5 and a blend of 0.22 + 0.39 = 0.61; from 3 % upwards the blend stays at 1. The
    // floor of 0.22 keeps even a tiny move visibly tinted.
    const double size = pct ? std::fabs(*pct) / full_pct : 0.5;
    return mix(base, QColor(pnl_color(pnl)), 0.22 + 0.78 * std::min(1.0, size));
}

// Monday on or before the first of the month: Qt numbers Monday 1, so a month starting on
// Wednesday goes back two days.
QDate JournalCalendar::first_shown() const
{
    const QDate first(m_year, m_month, 1);
    return first.addDays(-(first.dayOfWeek() - 1));
}

QRect JournalCalendar::day_rect(const QDate& date) const
{
    if (m_mode != Mode::Month || date.year() != m_year || date.month() != m_month)
        return {};
    const qint64 offset = first_shown().daysTo(date);
    const int row = int(offset / 7);
    const int column = int(offset % 7);
    const int cell_w = (width() - GAP * 8) / 7;
    // As many rows as the month spans (four to six).
    const QDate first(m_year, m_month, 1);
    // Adding 6 before dividing rounds up. A February of 28 days starting on Monday gives 34 / 7 =
    // 4 rows, a 31-day month starting on Sunday (6 + 31 + 6) / 7 = 6.
    const int rows = int((first_shown().daysTo(first) + first.daysInMonth() + 6) / 7);
    const int cell_h = (height() - HEADER_H - GAP * (rows + 1)) / rows;
    return QRect(GAP + column * (cell_w + GAP), HEADER_H + GAP + row * (cell_h + GAP), cell_w, cell_h);
}

QRect JournalCalendar::month_rect(int month) const
{
    if (m_mode != Mode::Year || month < 1 || month > 12)
        return {};
    // Three rows of four: month 7 lands in row 1, column 2, both counted from zero.
    const int row = (month - 1) / 4;
    const int column = (month - 1) % 4;
    const int cell_w = (width() - GAP * 5) / 4;
    const int cell_h = (height() - GAP * 4) / 3;
    return QRect(GAP + column * (cell_w + GAP), GAP + row * (cell_h + GAP), cell_w, cell_h);
}

void JournalCalendar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(current_theme().panel));
    if (m_mode == Mode::Month)
        paint_month(p);
    else
        paint_year(p);
}

void JournalCalendar::paint_month(QPainter& p)
{
    const ThemeColors& theme = current_theme();
    const QColor base(theme.btn_bg);
    const QColor text(theme.text);
    const QColor muted(theme.muted);
    const int cell_w = (width() - GAP * 8) / 7;
    p.setPen(muted);
    for (int c = 0; c < 7; ++c)
        p.drawText(QRect(GAP + c * (cell_w + GAP), 0, cell_w, HEADER_H), Qt::AlignCenter, WEEKDAYS.at(c));

    QFont small = font();
    small.setPointSizeF(std::max(7.0, font().pointSizeF() * 0.85));
    QFont bold = font();
    bold.setBold(true);
    const QDate first = first_shown();
    const QDate today = today_local();
    // Six weeks cover the longest case, 6 leading days plus 31. Days of the neighbouring months
    // are skipped and leave their cells blank.
    for (int i = 0; i < 42; ++i) {
        const QDate date = first.addDays(i);
        if (date.month() != m_month)
            continue;
        const QRect r = day_rect(date);
        const JournalDay* day = day_at(date);
        const QColor fill = day ? cell_colour(day->today_pnl, day->today_pct, DAY_FULL_PCT, base) : QColor(theme.panel);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(date == m_selected ? QPen(QColor(theme.text), 2) : QPen(QColor(theme.border), 1));
        p.setBrush(fill);
        // The half-pixel inset centres the one-pixel border on pixels, which keeps it sharp under
        // antialiasing.
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        const QColor ink = day ? text_on(fill, text) : muted;
        p.setFont(small);
        p.setPen(date == today ? QColor(theme.text) : ink);
        p.drawText(r.adjusted(5, 3, -5, -3), Qt::AlignLeft | Qt::AlignTop, QString::number(date.day()));
        if (!day)
            continue;
        if (day->filled_in)
            p.drawText(r.adjusted(5, 3, -5, -3), Qt::AlignRight | Qt::AlignTop, QStringLiteral("补录"));
        p.setFont(bold);
        p.setPen(ink);
        const QRect figure = r.adjusted(2, r.height() / 3, -2, 0);
        if (amounts_hidden()) {
            p.drawText(figure, Qt::AlignHCenter | Qt::AlignTop, pct_text(day->today_pct));
        } else {
            p.drawText(figure, Qt::AlignHCenter | Qt::AlignTop, calendar_figure(day->today_pnl, day->today_pct));
            p.setFont(small);
            p.drawText(r.adjusted(2, 0, -2, -4), Qt::AlignHCenter | Qt::AlignBottom, pct_text(day->today_pct));
        }
    }
    p.setFont(font());
}

void JournalCalendar::paint_year(QPainter& p)
{
    const ThemeColors& theme = current_theme();
    const QColor base(theme.btn_bg);
    QFont bold = font();
    bold.setBold(true);
    for (int month = 1; month <= 12; ++month) {
        const QRect r = month_rect(month);
        const QList<JournalDay> days = days_of_month(m_year, month);
        const PeriodSummary s = summarize(days);
        const QColor fill = days.isEmpty() ? QColor(theme.panel) : cell_colour(s.pnl, s.pct, MONTH_FULL_PCT, base);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(theme.border), 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        const QColor ink = days.isEmpty() ? QColor(theme.muted) : text_on(fill, QColor(theme.text));
        p.setPen(ink);
        p.setFont(font());
        p.drawText(r.adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("%1月").arg(month));
        if (days.isEmpty())
            continue;
        p.setFont(bold);
        const QString figure = amounts_hidden() ? pct_text(s.pct) : calendar_figure(s.pnl, s.pct);
        p.drawText(r, Qt::AlignCenter, figure);
        p.setFont(font());
        // With amounts hidden the percentage already fills the middle, so the bottom line carries
        // just the number of days.
        const QString below = amounts_hidden() ? QStringLiteral("%1 个交易日").arg(s.days)
                                               : QStringLiteral("%1 · %2 天").arg(pct_text(s.pct)).arg(s.days);
        p.drawText(r.adjusted(6, 0, -6, -6), Qt::AlignHCenter | Qt::AlignBottom, below);
    }
}

void JournalCalendar::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (m_mode == Mode::Month) {
        const QDate first = first_shown();
        // Any mouse button counts, and days without an entry are reported too. The selection is
        // set before the signal, so a slot that reads selected() sees the new date.
        for (int i = 0; i < 42; ++i) {
            const QDate date = first.addDays(i);
            if (date.month() == m_month && day_rect(date).contains(at)) {
                select(date);
                emit day_clicked(date);
                return;
            }
        }
        return;
    }
    for (int month = 1; month <= 12; ++month) {
        if (month_rect(month).contains(at)) {
            emit month_clicked(m_year, month);
            return;
        }
    }
}

}  // namespace zorvane

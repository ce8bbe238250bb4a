#pragma once

// The month grid and the year grid of the 收益日历: each trading day (or month) is a cell
// coloured by its P&L, the up or down colour the stronger the larger the move, with the
// figure inside. Painted from scratch; a click on a day or month is reported.

#include "storage/journal_store.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

namespace zorvane {

class JournalCalendar : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Month, Year };

    static constexpr int HEADER_H = 24;
    static constexpr int GAP = 4;
    // A day's move of this size (percent) or more gets the full colour; a month's, MONTH_FULL_PCT.
    static constexpr double DAY_FULL_PCT = 3.0;
    static constexpr double MONTH_FULL_PCT = 10.0;

    explicit JournalCalendar(QWidget* parent = nullptr);

    // All days of the journal, oldest first.
    void set_days(const QList<JournalDay>& days);
    void show_month(int year, int month);
    void show_year(int year);

    Mode mode() const { return m_mode; }
    int year() const { return m_year; }
    int month() const { return m_month; }
    const JournalDay* day_at(const QDate& date) const;
    // The days of one month, oldest first.
    QList<JournalDay> days_of_month(int year, int month) const;
    QList<JournalDay> days_of_year(int year) const;
    QDate selected() const { return m_selected; }
    void select(const QDate& date);

    // Where a day's cell (month view) or a month's cell (year view) lies; empty when not shown.
    QRect day_rect(const QDate& date) const;
    QRect month_rect(int month) const;
    // The fill of a cell: the up or down colour over the window's colour, by size.
    static QColor cell_colour(double pnl, std::optional<double> pct, double full_pct, const QColor& base);

    QSize sizeHint() const override { return {560, 380}; }

signals:
    void day_clicked(const QDate& date);
    void month_clicked(int year, int month);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paint_month(QPainter& p);
    void paint_year(QPainter& p);
    QDate first_shown() const;

    QList<JournalDay> m_days;
    QHash<QString, qsizetype> m_index;
    Mode m_mode = Mode::Month;
    int m_year = 2000;
    int m_month = 1;
    QDate m_selected;
};

// The figure a cell shows: a rounded amount ("+1,235"), or in privacy mode the percentage.
QString calendar_figure(double pnl, std::optional<double> pct);

}  // namespace zorvane

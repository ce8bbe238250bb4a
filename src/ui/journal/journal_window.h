#pragma once

// The 收益日历 window: the journal's month grid (or the year's twelve months) with the
// month's total and percentage above it, a day's positions and intraday account curve
// below; a second tab with the cumulative P&L and the market value over the days; and
// "导出 CSV…". Reads the journal through its own read-only connection.

#include "storage/journal_store.h"

#include <QDate>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace zorvane {

class JournalCalendar;
class JournalCurve;

class JournalWindow : public QWidget {
    Q_OBJECT
public:
    explicit JournalWindow(QString db_path, QWidget* parent = nullptr);

    // Reads every day again (after a write) and redraws; keeps the month shown.
    void reload();
    void apply_theme();
    void apply_privacy_mode();

    void show_month(int year, int month);
    void show_year(int year);
    // Shows the positions and the intraday curve of a day below the grid.
    void show_day(const QDate& date);
    // Saves the CSV of all days to `path`; false (and the reason) on failure.
    bool export_csv(const QString& path, QString* error = nullptr) const;

    JournalCalendar* calendar() const { return m_calendar; }
    JournalCurve* day_curve() const { return m_day_curve; }
    JournalCurve* history_curve() const { return m_history_curve; }
    QTabWidget* tabs() const { return m_tabs; }
    QLabel* title_label() const { return m_title; }
    QLabel* summary_label() const { return m_summary; }
    QLabel* day_label() const { return m_day_title; }
    QTableWidget* positions_table() const { return m_positions; }
    QPushButton* export_button() const { return m_export; }
    QPushButton* previous_button() const { return m_previous; }
    QPushButton* next_button() const { return m_next; }
    QPushButton* month_button() const { return m_month_btn; }
    QPushButton* year_button() const { return m_year_btn; }
    const QList<JournalDay>& days() const { return m_days; }
    // Why the journal could not be read, if it could not.
    std::optional<QString> load_error() const { return m_load_error; }

private:
    void _step(int direction);
    void _update_summary();
    void _update_history_curve();
    void _ask_export();

    QString m_path;
    QList<JournalDay> m_days;
    std::optional<QString> m_load_error;
    QDate m_shown_day;

    QLabel* m_title = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_month_btn = nullptr;
    QPushButton* m_year_btn = nullptr;
    QPushButton* m_export = nullptr;
    QTabWidget* m_tabs = nullptr;
    JournalCalendar* m_calendar = nullptr;
    QLabel* m_day_title = nullptr;
    QTableWidget* m_positions = nullptr;
    JournalCurve* m_day_curve = nullptr;
    JournalCurve* m_history_curve = nullptr;
};

}  // namespace zorvane

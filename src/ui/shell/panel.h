#pragma once

// The compact list of the user's positions: a header line (total and today's P&L, four
// buttons) and a status line over a six-column table. A refresh changes the texts and colours of the cells
// it already has; the panel refits itself only when a column needs another width or the
// row count changed, and never while it is hidden (the fit waits until it is shown). It
// only reports what the user does; the controller acts on it.

#include "models/records.h"
#include "storage/display_prefs.h"
#include "ui/shell/watch_table.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPoint>
#include <QWidget>
#include <array>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace zorvane {

class WindowPlace;
class IndexLine;

class HoldingsPanel : public QWidget {
    Q_OBJECT
public:
    // The table's columns with no extra column chosen (the AI column last).
    static constexpr int COLUMN_COUNT = 6;
    static constexpr int AI_COLUMN = 5;
    static constexpr int CELL_PAD_X = 2;
    static constexpr int MAX_ROWS_NO_SCROLL = 12;
    static constexpr int MIN_PANEL_WIDTH = 0;
    static constexpr int DEFAULT_ROW_HEIGHT = 26;
    // From this size on a header figure no longer fits the reserved "+0000.00" width.
    static constexpr double PNL_EXPAND_THRESHOLD = 10000.0;
    // Minimum widths of the base columns; the two P&L columns (2 and 3) use a measured one.
    static constexpr int COLUMN_MIN_WIDTHS[COLUMN_COUNT] = {36, 40, 0, 0, 52, 44};
    // Minimum width of an extra column.
    static constexpr int EXTRA_COLUMN_MIN_WIDTH = 44;

    explicit HoldingsPanel(QWidget* parent = nullptr);

    // The one form in which the panel writes an amount: the header figures and the two
    // P&L columns ("-5,218,600.00"; "****" in privacy mode).
    static QString amount_text(double value);

    // Shows a snapshot; refits the panel when its content needs other sizes (at once when
    // shown, otherwise when it is shown next). The source name is kept, not shown.
    void update_snapshot(const AccountSnapshot& snapshot, const QString& source_name = QString());
    // Runs a fit that waited while the panel was hidden. Whoever places the panel calls
    // this first, as the panel's size may have changed meanwhile.
    void ensure_fitted();
    // Rebuilds the style sheet from the palette in force and renders the last snapshot anew.
    void apply_theme();

    // The extra columns shown between 涨跌幅 and AI (keys of PANEL_EXTRA_COLUMNS, shown in
    // that order); the panel refits to them.
    void set_extra_columns(const QStringList& columns);
    QStringList extra_columns() const;
    // The column keys in table order, without the AI column.
    const QStringList& column_keys() const { return m_columns; }
    int column_count() const { return int(m_columns.size()) + 1; }
    int ai_column() const { return int(m_columns.size()); }
    // The holdings' order: by a column (descending or ascending) or the file's (none).
    void set_sort(const std::optional<PanelSort>& sort);
    std::optional<PanelSort> sort() const { return m_sort; }
    // What 仓位 divides by: the total capital when one above 0 is set.
    void set_total_capital(std::optional<double> total_capital);
    // The index line under the header (hidden when empty) and the watchlist below the
    // holdings (hidden when empty).
    void update_indices(const QList<Quote>& quotes);
    void update_watchlist(const QList<WatchRow>& rows);
    IndexLine* index_line() const { return m_index_line; }
    WatchTable* watch_table() const { return m_watch; }
    // The menu of extra columns that a right click on the table's header opens.
    QMenu* build_column_menu();
    // Writes the amounts again after privacy mode was switched.
    void apply_privacy_mode();
    // The line under the header (when the figures were fetched, an outage, the market
    // closed); hidden while empty. Long texts wrap within the panel's width.
    void set_status_text(const QString& text);
    QString status_text() const { return m_status_text; }
    QLabel* status_label() const { return m_status; }
    // Height the status line adds to the panel (its spacing included); 0 while hidden.
    int status_line_height() const;
    // Whether the cursor lies inside the panel's rectangle.
    bool cursor_over_panel() const;
    // The panel's top-left corner on the screen as the window system has it (see
    // WindowPlace), and the one way to move it.
    QPoint place() const;
    void place_at(const QPoint& top_left);
    // Sizes columns, table and panel for `rows` rows (at most 12 visible before a
    // scroll bar appears); width not needed by the columns is shared out among them.
    void _fit_to_content(int rows);

    // Parts of the panel, for the controller's tests and screenshots.
    QTableWidget* table() const { return m_table; }
    QLabel* position_pnl_label() const { return m_position_pnl; }
    QLabel* today_pnl_label() const { return m_today_pnl; }
    QPushButton* portfolio_button() const { return m_portfolio_btn; }
    QPushButton* settings_button() const { return m_settings_btn; }
    QPushButton* journal_button() const { return m_journal_btn; }
    QPushButton* ball_button() const { return m_ball_btn; }
    QPushButton* close_button() const { return m_close_btn; }
    // The one line shown instead of the table when a snapshot has no positions.
    QPushButton* empty_hint_button() const { return m_empty_hint; }
    const QList<PositionPnL>& positions() const { return m_positions; }
    QString source_name() const { return m_source_name; }
    QVBoxLayout* root_layout() const { return m_root; }
    int header_line_height() const;
    int header_min_width() const;
    int pnl_column_min_width() const;
    // Width the vertical scroll bar takes from the table once there are more than 12 rows.
    int scroll_bar_width() const;
    // What each column needed in the last fit, before the spare width was shared out.
    QList<int> column_needs() const { return m_column_needs; }
    // How many times the panel has been fitted, and whether a fit waits for a show.
    int fit_count() const { return m_fit_count; }
    bool fit_pending() const { return m_fit_pending; }

    void setVisible(bool visible) override;

signals:
    void stock_clicked(const zorvane::PositionPnL& position);
    void ai_stock_requested(const zorvane::PositionPnL& position);
    void ai_portfolio_requested();
    void close_requested();
    void switch_to_ball();
    void config_requested();
    // The 收益日历 button.
    void journal_requested();
    void hover_entered();
    void hover_left();
    // The user changed the sort order or the extra columns (read sort() and
    // extra_columns() to store them).
    void sort_changed();
    void columns_changed();
    // A watched stock: its chart, or a pick analysis.
    void watch_stock_clicked(const zorvane::WatchRow& row);
    void watch_analyze_requested(const zorvane::WatchRow& row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // What decides the panel's size: when none of it changed, a refresh does not refit.
    struct FitKey {
        int rows = -1;
        bool empty_hint = false;
        QList<int> text_widths;
        int position_label = 0;
        int today_label = 0;
        int status_height = 0;
        friend bool operator==(const FitKey&, const FitKey&) = default;
    };

    void build();
    void render();
    void set_pnl_label_widths(double position_pnl, double today_pnl);
    void fill_row(int row, const PositionPnL& position, const QColor& text_color);
    void set_cell(int row, int column, const QString& text, const QColor& color);
    int label_reserve(const QLabel* label);
    FitKey current_fit_key() const;
    void refit();
    void on_cell_clicked(int row, int column);
    void on_ai_button(int row);
    void on_header_clicked(int column);
    // The snapshot's positions in the order of the sort in force.
    QList<PositionPnL> ordered_positions() const;
    QString cell_text(const QString& column, const PositionPnL& p) const;
    void rebuild_columns();
    void show_sort_indicator();

    QVBoxLayout* m_root = nullptr;
    QHBoxLayout* m_header = nullptr;
    QLabel* m_position_title = nullptr;
    QLabel* m_position_pnl = nullptr;
    QLabel* m_today_title = nullptr;
    QLabel* m_today_pnl = nullptr;
    QPushButton* m_portfolio_btn = nullptr;
    QPushButton* m_settings_btn = nullptr;
    QPushButton* m_journal_btn = nullptr;
    QPushButton* m_ball_btn = nullptr;
    QPushButton* m_close_btn = nullptr;
    QLabel* m_status = nullptr;
    QString m_status_text;
    QTableWidget* m_table = nullptr;
    QPushButton* m_empty_hint = nullptr;

    QList<PositionPnL> m_positions;
    // What each cell shows, mirrored so that a refresh compares plain values instead of
    // asking the items, and the painted width of its text while the panel is shown.
    struct CellState {
        QString text;
        QRgb color = 0;
        int width = 0;
    };
    QList<QList<CellState>> m_cells;
    // The table's font as the last fit measured it.
    QFontMetricsF m_metrics{QFont()};
    // Room for the header figures' reserve texts, for the font it was measured in.
    QFont m_reserve_font;
    int m_reserve_width = -1;
    FitKey m_fit_key;
    bool m_fit_pending = false;
    bool m_widths_stale = true;
    int m_fit_count = 0;
    QList<int> m_column_needs;
    std::optional<AccountSnapshot> m_snapshot;
    QStringList m_columns = PANEL_BASE_COLUMNS;
    std::optional<PanelSort> m_sort;
    std::optional<double> m_total_capital;
    IndexLine* m_index_line = nullptr;
    WatchTable* m_watch = nullptr;
    QStringList m_watch_names;  // what the last fit of the watchlist was made for
    QString m_source_name;
    WindowPlace* m_place = nullptr;
    // Where the cursor held the panel, in the panel.
    std::optional<QPointF> m_drag_offset;
    bool m_dragging = false;
};

}  // namespace zorvane

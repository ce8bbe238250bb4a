/*
 * Lays out the holdings panel, fills it from account snapshots and sizes the window to its
 * content. A new snapshot, sort, capital or column set recomputes the shown order in m_positions
 * and then calls render(), which writes cells through a cache of texts and colours. Clicks look up
 * their position in that same list by row. Fitting the window is costly, so it waits for a raised
 * flag or a changed fit key. A hidden panel only raises the flags, and setVisible() fits it before
 * it appears. Position and dragging go through m_place.
 */
#include "ui/shell/panel.h"

#include "holdings/pnl.h"

#include "holdings/position_columns.h"
#include "models/clock.h"
#include "ui/shell/index_line.h"

#include "ui/common/styles.h"
#include "ui/shell/window_place.h"

#include <QAbstractButton>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <numeric>
#include <cmath>

namespace zorvane {
namespace {

// Widths reserved for a header figure or a P&L column, so that the buttons and columns
// stay put while the figures move below 10000.
const QString PNL_RESERVE_UP = QStringLiteral("+0,000.00");
const QString PNL_RESERVE_DOWN = QStringLiteral("-0,000.00");
const QString DASH = QStringLiteral("—");

// The P&L colours as colours, parsed once per convention: a refresh compares and sets
// hundreds of them.
QColor pnl_qcolor(double value)
{
    // The statics survive a change of convention because only the choice between red and green
    // depends on it, and that is read on each call: +5 is red under RedUp and green otherwise.
    // Zero and NaN fail both comparisons and come out flat.
    static const QColor red(QString::fromLatin1(RED_HEX));
    static const QColor green(QString::fromLatin1(GREEN_HEX));
    static const QColor flat(COLOR_FLAT);
    const bool red_up = color_convention() == ColorConvention::RedUp;
    if (value > 0)
        return red_up ? red : green;
    if (value < 0)
        return red_up ? green : red;
    return flat;
}

QPushButton* action_button(const QString& text, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("ActionBtn"));
    button->setToolTip(tooltip);
    return button;
}

// The header text of a column key.
QString column_title(const QString& key)
{
    // A key without an entry gives an empty title, since value() falls back to a default QString.
    static const QHash<QString, QString> titles{{QStringLiteral("name"), QStringLiteral("名称")},
                                                {QStringLiteral("price"), QStringLiteral("现价")},
                                                {QStringLiteral("position_pnl"), QStringLiteral("持仓")},
                                                {QStringLiteral("today_pnl"), QStringLiteral("今日")},
                                                {QStringLiteral("change_pct"), QStringLiteral("涨跌幅")},
                                                {QStringLiteral("market_value"), QStringLiteral("市值")},
                                                {QStringLiteral("weight"), QStringLiteral("仓位")},
                                                {QStringLiteral("cost"), QStringLiteral("成本")},
                                                {QStringLiteral("shares"), QStringLiteral("股数")},
                                                {QStringLiteral("days"), QStringLiteral("持仓天数")}};
    return titles.value(key);
}

// The item has no owner until the caller puts it into a table with setItem().
QTableWidgetItem* cell(const QString& text, const QColor& color, Qt::Alignment horizontal)
{
    auto* item = new QTableWidgetItem(text);
    item->setForeground(color);
    item->setTextAlignment(horizontal | Qt::AlignVCenter);
    // Shown, clickable, never selected or edited.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

void set_text_color(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    // The colour alone is not enough. A label that merely inherits the wanted colour has no brush
    // of its own and would follow its parent's palette later, so it is still given one.
    if (palette.isBrushSet(QPalette::Active, QPalette::WindowText) && palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// Amounts go through shown_amount after formatting, as the market value and share cells do.
// Prices, costs and percentages bypass it.
QString HoldingsPanel::amount_text(double value)
{
    return shown_amount(format_pnl_grouped(value));
}

HoldingsPanel::HoldingsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HoldingsPanel"));
    // Without a frame there is no title bar to drag, which is why the mouse handlers below move
    // the panel themselves.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    // The panel's own rule (background, border, rounded corners) needs a styled background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(panel_style());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_place = new WindowPlace(this);
    // The widgets must exist before the two calls that follow, which measure them. Together those
    // give the panel a fixed size for an empty table before a snapshot comes.
    build();
    set_pnl_label_widths(0.0, 0.0);
    _fit_to_content(0);
}

void HoldingsPanel::build()
{
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(8, 8, 8, 8);
    m_root->setSpacing(6);

    m_position_title = new QLabel(QStringLiteral("总持仓"), this);
    m_position_title->setObjectName(QStringLiteral("PanelTitle"));
    m_position_pnl = new QLabel(DASH, this);
    m_position_pnl->setObjectName(QStringLiteral("PanelTotalPnl"));
    m_position_pnl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_today_title = new QLabel(QStringLiteral("今日"), this);
    m_today_title->setObjectName(QStringLiteral("PanelTitle"));
    m_today_pnl = new QLabel(DASH, this);
    m_today_pnl->setObjectName(QStringLiteral("PanelTotalPnl"));
    m_today_pnl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The figures are sized from their text's advance and the sheet's padding. Left to
    // itself a label whose sheet gives it a box indents its text by half an "x" more,
    // which cut the last digit of long totals.
    for (QLabel* figure : {m_position_pnl, m_today_pnl})
        figure->setIndent(0);

    m_portfolio_btn = action_button(QStringLiteral("整仓AI"), QStringLiteral("对全部持仓做 AI 总评"), this);
    m_settings_btn = action_button(QStringLiteral("设置"), QStringLiteral("打开设置"), this);
    m_journal_btn = action_button(QStringLiteral("日历"), QStringLiteral("收益日历"), this);
    m_ball_btn = action_button(QStringLiteral("悬浮球"), QStringLiteral("切回悬浮球"), this);
    m_close_btn = new QPushButton(QStringLiteral("✕"), this);
    m_close_btn->setObjectName(QStringLiteral("CloseBtn"));
    m_close_btn->setToolTip(QStringLiteral("关闭程序"));
    connect(m_portfolio_btn, &QPushButton::clicked, this, &HoldingsPanel::ai_portfolio_requested);
    connect(m_settings_btn, &QPushButton::clicked, this, &HoldingsPanel::config_requested);
    connect(m_journal_btn, &QPushButton::clicked, this, &HoldingsPanel::journal_requested);
    connect(m_ball_btn, &QPushButton::clicked, this, &HoldingsPanel::switch_to_ball);
    connect(m_close_btn, &QPushButton::clicked, this, &HoldingsPanel::close_requested);

    // header_min_width() adds up this row by hand, gaps of 12, 8, 6, 6 and 6 included. A widget or
    // gap changed here has to be changed there too, or the buttons no longer fit.
    m_header = new QHBoxLayout();
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(0);
    m_header->addWidget(m_position_title);
    m_header->addWidget(m_position_pnl);
    m_header->addSpacing(12);
    m_header->addWidget(m_today_title);
    m_header->addWidget(m_today_pnl);
    m_header->addSpacing(8);
    m_header->addWidget(m_portfolio_btn);
    m_header->addSpacing(6);
    m_header->addWidget(m_journal_btn);
    m_header->addSpacing(6);
    m_header->addWidget(m_settings_btn);
    m_header->addSpacing(6);
    m_header->addWidget(m_ball_btn);
    m_header->addWidget(m_close_btn);
    // Takes the spare width of a wide panel, so that titles, figures and buttons stay together at
    // the left.
    m_header->addStretch(1);
    m_root->addLayout(m_header);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("PanelStatus"));
    m_status->setTextFormat(Qt::PlainText);  // carries service text
    // Wrapping makes the line's height depend on the panel's width, so the fit asks
    // heightForWidth() and not the size hint.
    m_status->setWordWrap(true);
    m_status->hide();
    m_root->addWidget(m_status);

    m_index_line = new IndexLine(this);
    m_root->addWidget(m_index_line);

    m_table = new QTableWidget(0, COLUMN_COUNT, this);
    // Replaces the column count given above with one column per key in m_columns plus the AI
    // column, and sets the titles.
    rebuild_columns();
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setAlternatingRowColors(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->setDefaultSectionSize(DEFAULT_ROW_HEIGHT);
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->setWordWrap(false);
    QHeaderView* header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(28);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, &HoldingsPanel::on_header_clicked);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built anew for each request, so its check marks match the current columns.
    // popup() returns at once, so the menu has to delete itself when it closes.
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& at) {
        QMenu* menu = build_column_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(header->mapToGlobal(at));
    });
    connect(m_table, &QTableWidget::cellClicked, this, &HoldingsPanel::on_cell_clicked);
    m_root->addWidget(m_table);

    // First run: nothing to list yet, so say where holdings are added.
    m_empty_hint = new QPushButton(QStringLiteral("暂无持仓，点击「设置」添加"), this);
    m_empty_hint->setObjectName(QStringLiteral("EmptyHint"));
    m_empty_hint->setFlat(true);
    m_empty_hint->setCursor(Qt::PointingHandCursor);
    m_empty_hint->setToolTip(QStringLiteral("打开设置"));
    m_empty_hint->hide();
    connect(m_empty_hint, &QPushButton::clicked, this, &HoldingsPanel::config_requested);
    m_root->addWidget(m_empty_hint);

    m_watch = new WatchTable(this);
    connect(m_watch, &WatchTable::stock_clicked, this, &HoldingsPanel::watch_stock_clicked);
    connect(m_watch, &WatchTable::analyze_requested, this, &HoldingsPanel::watch_analyze_requested);
    m_root->addWidget(m_watch);
}

// Measures the widest of the two reserve figures and the dash, and keeps the result for one font.
// A negative width means that nothing has been measured yet. Both header figures share this cache,
// which is measured again whenever the label passed in has another font.
int HoldingsPanel::label_reserve(const QLabel* label)
{
    if (m_reserve_width < 0 || label->font() != m_reserve_font) {
        const QFontMetrics fm(label->font());
        m_reserve_font = label->font();
        m_reserve_width = std::max(
            {fm.horizontalAdvance(PNL_RESERVE_UP), fm.horizontalAdvance(PNL_RESERVE_DOWN), fm.horizontalAdvance(DASH)});
    }
    return m_reserve_width;
}

void HoldingsPanel::set_pnl_label_widths(double position_pnl, double today_pnl)
{
    const auto fit = [this](QLabel* label, double value) {
        // The label paints with the font of the panel's sheet (13 px bold), so it is
        // measured with that font, not with the one it had before the sheet reached it.
        label->ensurePolished();
        const int base = label_reserve(label);
        // Large figures widen the label. Below 10000 the reserve holds, and the text is
        // measured as well, so that a font whose digits differ in width never cuts one.
        int width = base;
        if (std::fabs(value) >= PNL_EXPAND_THRESHOLD || label->text() != DASH)
            width = std::max(base, QFontMetrics(label->font()).horizontalAdvance(label->text()));
        // A fixed width sets both limits, so both are compared, and an unchanged label is spared a
        // new layout. With a reserve of 62 and a text 70 wide, the label becomes 74. This width
        // enters header_min_width() and the fit key, so a label that grows makes a visible panel
        // fit again.
        if (label->minimumWidth() != width + 4 || label->maximumWidth() != width + 4)
            label->setFixedWidth(width + 4);
    };
    fit(m_position_pnl, position_pnl);
    fit(m_today_pnl, today_pnl);
}

// Order and snapshot stay as they are. A new render() passes the amounts through shown_amount
// again, and set_cell() rewrites only the texts that differ.
void HoldingsPanel::apply_privacy_mode()
{
    if (m_snapshot)
        render();
}

void HoldingsPanel::update_snapshot(const AccountSnapshot& snapshot, const QString& source_name)
{
    m_snapshot = snapshot;
    m_source_name = source_name;
    // The order is settled before render(), which reads m_positions and not the snapshot's own
    // list. The click handlers use the same list, so entry n must be what row n shows.
    m_positions = ordered_positions();
    render();
}

// Brings labels and cells up to date whether or not the panel is shown, then fits the window only
// if it is shown and something that bears on its size has changed.
void HoldingsPanel::render()
{
    const bool shown = isVisible();
    if (m_snapshot) {
        m_position_pnl->setText(amount_text(m_snapshot->position_pnl));
        set_text_color(m_position_pnl, pnl_qcolor(m_snapshot->position_pnl));
        m_today_pnl->setText(amount_text(m_snapshot->today_pnl));
        set_text_color(m_today_pnl, pnl_qcolor(m_snapshot->today_pnl));
    }

    const int rows = int(m_positions.size());
    // Rows are reused by index: after a new sort with the same count the texts are rewritten in
    // place and the buttons stay. A different count resizes the table and its cache together,
    // because set_cell() indexes m_cells by table row.
    if (m_table->rowCount() != rows) {
        m_table->setRowCount(rows);
        m_cells.resize(rows);
        m_widths_stale = true;
    }
    // New rows, and those following rebuild_columns(), start without any columns, so they get them
    // here before fill_row() writes into them.
    for (auto& row_cells : m_cells)
        row_cells.resize(column_count());
    // Hidden, the panel only keeps its cells current; measuring waits for the fit.
    if (!shown)
        m_widths_stale = true;
    const QColor text_color(current_theme().text);
    for (int row = 0; row < rows; ++row)
        fill_row(row, m_positions.at(row), text_color);

    // The hint needs a snapshot that lists no positions. Before the first snapshot the empty table
    // stays instead, since nothing is known about the holdings yet.
    const bool hint = m_snapshot.has_value() && rows == 0;
    m_table->setVisible(!hint);
    m_empty_hint->setVisible(hint);

    // The label widths are skipped here as well; ensure_fitted() sets them before it fits.
    if (!shown) {
        m_fit_pending = true;
        return;
    }
    // The label widths come before the comparison because the fit key contains them. A total going
    // from 9,999.00 to 10,000.00 can widen its label and so bring about a fit.
    if (m_snapshot)
        set_pnl_label_widths(m_snapshot->position_pnl, m_snapshot->today_pnl);
    if (m_fit_pending || m_widths_stale || current_fit_key() != m_fit_key)
        _fit_to_content(rows);
}

// An empty text hides the line and gives its height back to the panel. A text that wraps to two
// lines instead of one changes the height in the fit key, so a visible panel is fitted again.
void HoldingsPanel::set_status_text(const QString& text)
{
    if (text == m_status_text)
        return;
    m_status_text = text;
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    // Only the line's height matters to the panel's size: a new time keeps it.
    if (!isVisible())
        m_fit_pending = true;
    else if (current_fit_key() != m_fit_key)
        _fit_to_content(m_table->rowCount());
}

int HoldingsPanel::status_line_height() const
{
    // isHidden() tells whether the line itself was hidden. isVisible() would be false for every
    // child while the panel is hidden, and the line would be left out of the size although it
    // appears with the panel.
    if (m_status->isHidden())
        return 0;
    const QMargins margins = m_root->contentsMargins();
    // Uses the panel's current width, so inside a fit it gives the new height only after
    // setFixedSize(). The lower bound of 1 keeps the width positive in a very narrow panel.
    const int width = std::max(1, this->width() - margins.left() - margins.right());
    return m_status->heightForWidth(width) + m_root->spacing();
}

// Does the work that was put off while the panel was hidden, in the same order as render(): label
// widths first, because the fit reads them.
void HoldingsPanel::ensure_fitted()
{
    if (!m_fit_pending)
        return;
    if (m_snapshot)
        set_pnl_label_widths(m_snapshot->position_pnl, m_snapshot->today_pnl);
    _fit_to_content(m_table->rowCount());
}

// show() ends up in this virtual as well, so overriding it covers both ways of showing the panel.
void HoldingsPanel::setVisible(bool visible)
{
    // The size must be right before the window appears, not one frame later.
    if (visible)
        ensure_fitted();
    QWidget::setVisible(visible);
}

// The fixed indexes 0 to 4 must match the order at the start of PANEL_BASE_COLUMNS. The optional
// columns follow, and the AI column comes last. With five base keys and two extras, the extras
// take columns 5 and 6 and the button column 7.
void HoldingsPanel::fill_row(int row, const PositionPnL& p, const QColor& text_color)
{
    const bool has_quote = p.quote.has_value();
    const QColor day_color = pnl_qcolor(p.today_pnl);

    set_cell(row, 0, position_display_name(p), text_color);
    set_cell(row, 1, has_quote ? format_pnl(p.quote->price, false) : DASH, day_color);
    set_cell(row, 2, amount_text(p.position_pnl), pnl_qcolor(p.position_pnl));
    set_cell(row, 3, amount_text(p.today_pnl), day_color);
    set_cell(row, 4, has_quote ? format_pct(p.change_pct) : DASH, has_quote ? day_color : pnl_qcolor(0.0));
    for (int c = int(PANEL_BASE_COLUMNS.size()); c < ai_column(); ++c)
        set_cell(row, c, cell_text(m_columns.at(c), p), text_color);
    const int ai = ai_column();
    // A blank item lies under the button, so this column goes through the same cache as the others
    // and carries the flags set in cell().
    set_cell(row, ai, QString(), text_color);

    // A row keeps its button from one refresh to the next: the button only names its
    // row, and the position it reports is looked up when it is clicked.
    if (m_table->cellWidget(row, ai))
        return;
    auto* button = new QPushButton(QStringLiteral("分析"));
    button->setObjectName(QStringLiteral("AiBtn"));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("AI 分析本只个股"));
    connect(button, &QPushButton::clicked, this, [this, row] { on_ai_button(row); });
    // The table owns the button from here on. Removing the row, or all rows in rebuild_columns(),
    // deletes it, and the next fill makes a new one.
    m_table->setCellWidget(row, ai, button);
}

// Gives the text of one optional column. A value that cannot be worked out reads as a dash, so
// that it is not taken for zero. A key without a branch here gives an empty text.
QString HoldingsPanel::cell_text(const QString& column, const PositionPnL& p) const
{
    if (column == u"market_value") {
        const std::optional<double> value = position_market_value(p);
        return value ? shown_amount(format_pnl_grouped(*value, false)) : DASH;
    }
    if (column == u"weight") {
        // The weight depends on the account as a whole and not just on this position, so without a
        // snapshot there is none.
        const std::optional<double> pct =
            m_snapshot ? position_weight_pct(p, *m_snapshot, m_total_capital) : std::nullopt;
        return pct ? QString::number(*pct, 'f', 2) + u'%' : DASH;
    }
    if (column == u"cost")
        return QString::number(p.holding.cost_price, 'f', 3);
    if (column == u"shares")
        return shown_amount(QLocale::c().toString(p.holding.quantity));
    if (column == u"days") {
        const std::optional<int> days = holding_days(p.holding, today_local());
        return days ? QString::number(*days) : DASH;
    }
    return QString();
}

// Returns copies in display order and leaves the snapshot's list untouched, so clearing the sort
// brings the original order back.
QList<PositionPnL> HoldingsPanel::ordered_positions() const
{
    if (!m_snapshot)
        return {};
    if (!m_sort)
        return m_snapshot->positions;
    // The result holds indexes into the snapshot's list: an order of 2, 0, 1 puts the third
    // position in the first row.
    const QList<int> order = sorted_rows(m_snapshot->positions, m_sort->column, m_sort->descending, *m_snapshot,
                                         m_total_capital, today_local());
    QList<PositionPnL> out;
    out.reserve(order.size());
    for (int i : order)
        out.append(m_snapshot->positions.at(i));
    return out;
}

// Leaves the table without rows. A caller with positions to show has to call render() afterwards,
// as set_extra_columns() does.
void HoldingsPanel::rebuild_columns()
{
    QStringList titles;
    for (const QString& key : std::as_const(m_columns))
        titles.append(column_title(key));
    titles.append(QStringLiteral("AI"));
    // Rows are filled anew: cells and buttons belong to the old columns.
    m_table->setRowCount(0);
    // The cache goes with the rows. render() then finds a row count of 0, resizes both again, and
    // set_cell() creates the items anew.
    m_cells.clear();
    m_table->setColumnCount(int(titles.size()));
    m_table->setHorizontalHeaderLabels(titles);
    show_sort_indicator();
    m_widths_stale = true;
}

void HoldingsPanel::show_sort_indicator()
{
    QHeaderView* header = m_table->horizontalHeader();
    // indexOf() gives -1 for a column that is not shown, the same value as for no sort, so the
    // arrow is hidden in both cases.
    const int sorted = m_sort ? int(m_columns.indexOf(m_sort->column)) : -1;
    header->setSortIndicatorShown(sorted >= 0);
    if (sorted >= 0)
        header->setSortIndicator(sorted, m_sort->descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The order comes from PANEL_EXTRA_COLUMNS and not from the argument: cost, shares and shares,
// cost lead to the same columns. Unknown keys drop out and repeated ones count once, so the
// comparison below finds real changes only.
void HoldingsPanel::set_extra_columns(const QStringList& columns)
{
    QStringList keys = PANEL_BASE_COLUMNS;
    for (const QString& key : PANEL_EXTRA_COLUMNS) {
        if (columns.contains(key))
            keys.append(key);
    }
    if (keys == m_columns)
        return;
    m_columns = keys;
    // A sort by a column that has just gone is dropped first, because rebuilding the header and
    // ordering the positions both read m_sort.
    if (m_sort && !m_columns.contains(m_sort->column))
        m_sort.reset();
    rebuild_columns();
    m_positions = ordered_positions();
    m_fit_pending = true;
    render();
}

QStringList HoldingsPanel::extra_columns() const
{
    // Relies on the base keys standing first in m_columns, which set_extra_columns() sees to.
    return m_columns.mid(PANEL_BASE_COLUMNS.size());
}

// A sort by a column that is not shown counts as no sort. No signal is sent from here:
// sort_changed comes from header clicks alone, so code that sets a sort does not hear its own
// change.
void HoldingsPanel::set_sort(const std::optional<PanelSort>& sort)
{
    m_sort = sort && m_columns.contains(sort->column) ? sort : std::nullopt;
    show_sort_indicator();
    m_positions = ordered_positions();
    render();
}

void HoldingsPanel::on_header_clicked(int column)
{
    // The AI column has nothing to sort by, so clicks on its header are ignored.
    if (column < 0 || column >= ai_column())
        return;
    const QString key = m_columns.at(column);
    // Descending first, then ascending, then back to the file's order.
    if (!m_sort || m_sort->column != key)
        set_sort(PanelSort{key, true});
    else if (m_sort->descending)
        set_sort(PanelSort{key, false});
    else
        set_sort(std::nullopt);
    // Sent after the sort has been applied, so that a listener reads the new state.
    emit sort_changed();
}

QMenu* HoldingsPanel::build_column_menu()
{
    auto* menu = new QMenu(this);
    for (const QString& key : PANEL_EXTRA_COLUMNS) {
        QAction* action = menu->addAction(column_title(key));
        action->setCheckable(true);
        // Set before the connection is made; otherwise building the menu would itself trigger the
        // handler for each column already shown.
        action->setChecked(m_columns.contains(key));
        connect(action, &QAction::toggled, this, [this, key](bool on) {
            // Starts from the columns shown at the time of the toggle. Removing the key first
            // prevents a duplicate, and appending it at the end is enough because
            // set_extra_columns() restores the fixed order.
            QStringList chosen = extra_columns();
            chosen.removeAll(key);
            if (on)
                chosen.append(key);
            set_extra_columns(chosen);
            emit columns_changed();
        });
    }
    return menu;
}

// The capital bears on the weight column and is passed to the sorting too, so both order and texts
// are worked out again. Two empty values compare equal and change nothing.
void HoldingsPanel::set_total_capital(std::optional<double> total_capital)
{
    if (total_capital == m_total_capital)
        return;
    m_total_capital = total_capital;
    if (m_snapshot) {
        m_positions = ordered_positions();
        render();
    }
}

void HoldingsPanel::update_indices(const QList<Quote>& quotes)
{
    // Every refresh brings new levels; only a line that appears, goes or needs another
    // width makes the panel fit again.
    const bool was_visible = !m_index_line->isHidden();
    const int width_before = was_visible ? m_index_line->sizeHint().width() : 0;
    m_index_line->update_indices(quotes);
    const bool visible = !m_index_line->isHidden();
    if (was_visible != visible || (visible && m_index_line->sizeHint().width() != width_before))
        m_fit_pending = true;
    // While the panel is hidden the flag stays raised, and ensure_fitted() acts on it when the
    // panel is shown.
    if (isVisible() && m_fit_pending)
        _fit_to_content(m_table->rowCount());
}

void HoldingsPanel::update_watchlist(const QList<WatchRow>& rows)
{
    // Prices change every refresh; the fit follows the rows and their names only.
    QStringList names;
    for (const WatchRow& row : rows)
        names.append(row.display_name());
    const bool was_visible = !m_watch->isHidden();
    m_watch->update_rows(rows);
    // The names are compared in order, so a mere change of order also leads to a new fit.
    if (was_visible != !m_watch->isHidden() || names != m_watch_names)
        m_fit_pending = true;
    m_watch_names = names;
    if (isVisible() && m_fit_pending)
        _fit_to_content(m_table->rowCount());
}

// Writes only what differs from the cached state, which keeps a refresh cheap. render() must have
// sized m_cells for this row and column before the call.
void HoldingsPanel::set_cell(int row, int column, const QString& text, const QColor& color)
{
    CellState& state = m_cells[row][column];
    QTableWidgetItem* item = m_table->item(row, column);
    if (!item) {
        m_table->setItem(row, column, cell(text, color, column == 0 ? Qt::AlignLeft : Qt::AlignRight));
        // The width of 0 is provisional. The stale flag set next forces a fit, which measures
        // every cached text.
        state = CellState{text, color.rgb(), 0};
        m_widths_stale = true;
        return;
    }
    if (state.text != text) {
        item->setText(text);
        state.text = text;
        // With the flag raised the coming fit measures everything, and m_metrics may still belong
        // to an old font. Otherwise the width has to be kept current here, because the fit key is
        // built from it. Rounding up turns 41.2 into 42.
        if (!m_widths_stale)
            state.width = int(std::ceil(m_metrics.horizontalAdvance(text)));
    }
    if (state.color != color.rgb()) {
        item->setForeground(color);
        state.color = color.rgb();
    }
}

// Sums up what the last fit depended on, so that two keys can be compared instead of measuring the
// window again. The index line and the watch list are not part of it: their updates raise
// m_fit_pending instead.
HoldingsPanel::FitKey HoldingsPanel::current_fit_key() const
{
    FitKey key;
    key.rows = m_table->rowCount();
    key.empty_hint = !m_empty_hint->isHidden();
    key.text_widths = QList<int>(column_count(), 0);
    for (const auto& row : m_cells) {
        // Only the widest text of a column counts. Widths of 40, 52 and 47 give 52, so a cell
        // going from 40 to 50 leaves the key unchanged. The second condition allows for rows that
        // do not have all their columns yet.
        for (int c = 0; c < column_count() && c < row.size(); ++c)
            key.text_widths[c] = std::max(key.text_widths[c], row[c].width);
    }
    key.position_label = m_position_pnl->minimumWidth();
    key.today_label = m_today_pnl->minimumWidth();
    key.status_height = status_line_height();
    return key;
}

void HoldingsPanel::on_cell_clicked(int row, int column)
{
    // The AI column is left to its button, so a click beside the button does not open the stock.
    // The bounds keep the lookup in m_positions valid.
    if (column == ai_column() || row < 0 || row >= m_positions.size())
        return;
    emit stock_clicked(m_positions.at(row));
}

// The row was captured when the button was made. Reading m_positions now reports the position that
// the row currently shows, also after a new sort.
void HoldingsPanel::on_ai_button(int row)
{
    if (row < 0 || row >= m_positions.size())
        return;
    emit ai_stock_requested(m_positions.at(row));
}

void HoldingsPanel::apply_theme()
{
    // The sheet, the index line and the watch list change over before render(), because its fit
    // measures all of them.
    setStyleSheet(panel_style());
    m_index_line->apply_theme();
    m_watch->apply_theme();
    if (m_snapshot) {
        // Fonts and paddings may have changed with the sheet: measure and fit anew.
        m_widths_stale = true;
        m_fit_pending = true;
        render();
    } else {
        const QColor text(current_theme().text);
        for (int row = 0; row < m_table->rowCount(); ++row) {
            if (QTableWidgetItem* item = m_table->item(row, 0)) {
                item->setForeground(text);
                if (row < m_cells.size())
                    m_cells[row][0].color = text.rgb();
            }
        }
    }
    update();
}

bool HoldingsPanel::cursor_over_panel() const
{
    // Questions of position go to m_place and not to the widget's own geometry, as in place() and
    // while dragging, so that they share one idea of where the window is.
    return m_place->rect().contains(QCursor::pos());
}

QPoint HoldingsPanel::place() const
{
    return m_place->top_left();
}

void HoldingsPanel::place_at(const QPoint& top_left)
{
    m_place->move_to(top_left);
}

int HoldingsPanel::header_line_height() const
{
    // One title and one button are enough to measure: the other action buttons share the same
    // style name.
    return std::max(m_today_title->sizeHint().height(), m_settings_btn->sizeHint().height());
}

// Leaves room for either sign of the reserve figure and for the two titles, so that these columns
// hold still while amounts stay within the reserve.
int HoldingsPanel::pnl_column_min_width() const
{
    const QFontMetrics fm = m_table->fontMetrics();
    const int widest =
        std::max({fm.horizontalAdvance(PNL_RESERVE_UP), fm.horizontalAdvance(PNL_RESERVE_DOWN),
                  fm.horizontalAdvance(QStringLiteral("持仓")), fm.horizontalAdvance(QStringLiteral("今日"))});
    return widest + CELL_PAD_X + 8;
}

// Mirrors the header row made in build(). The two figures count with their actual width, which
// set_pnl_label_widths() has fixed, and the rest with their size hints. The final 16 equals the
// root layout's left and right margins, 8 + 8.
int HoldingsPanel::header_min_width() const
{
    const int needed =
        m_position_title->sizeHint().width() + m_position_pnl->width() + 12 + m_today_title->sizeHint().width() +
        m_today_pnl->width() + 8 + m_portfolio_btn->sizeHint().width() + 6 + m_journal_btn->sizeHint().width() + 6 +
        m_settings_btn->sizeHint().width() + 6 + m_ball_btn->sizeHint().width() + m_close_btn->sizeHint().width() + 16;
    return std::max(MIN_PANEL_WIDTH, needed);
}

// Works from widths to heights. It measures what each column needs, takes the widest part as the
// panel's width, hands spare width back to the columns and then adds up the heights, some of which
// depend on that width. Finally it records what the fit was based on.
void HoldingsPanel::_fit_to_content(int rows)
{
    // Measurements below must see the fonts and paddings of the style sheet.
    ensurePolished();
    const QMargins margins = m_root->contentsMargins();
    QHeaderView* header = m_table->horizontalHeader();

    const int header_line = header_line_height();
    const int pnl_min = pnl_column_min_width();

    // The previous fit left the columns fixed, so they are released here to be measured at their
    // natural width again.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->resizeColumnsToContents();
    if (rows > 0) {
        m_table->resizeRowsToContents();
        // Rows never shrink below the default height: the table's height below reserves
        // at least that much per row, and shorter rows would let a 13th row slip into
        // view without a scroll bar.
        for (int row = 0; row < m_table->rowCount(); ++row) {
            if (m_table->rowHeight(row) < DEFAULT_ROW_HEIGHT)
                m_table->setRowHeight(row, DEFAULT_ROW_HEIGHT);
        }
    }

    const int columns = column_count();
    QList<int> widths(columns, 0);
    int columns_width = 0;
    for (int c = 0; c < columns; ++c) {
        const int base = c < ai_column() ? int(c) : COLUMN_COUNT - 1;  // the AI column keeps its minimum
        const bool extra = c >= int(PANEL_BASE_COLUMNS.size()) && c < ai_column();
        // Optional columns share one minimum, the P&L columns 2 and 3 use the reserve, and the
        // rest have their own entry. With five base and two extra columns the AI column is number
        // 7, but still reads entry COLUMN_COUNT - 1.
        const int minimum = extra                      ? EXTRA_COLUMN_MIN_WIDTH
                            : (base == 2 || base == 3) ? pnl_min
                                                       : COLUMN_MIN_WIDTHS[base];
        widths[c] = std::max(m_table->columnWidth(c) + CELL_PAD_X, minimum);
        columns_width += widths[c];
    }

    // Kept before spare width is shared out, so it holds what each column needs and not what it
    // was given.
    m_column_needs = widths;

    // Past 12 rows the vertical scroll bar takes its width from the viewport; the table
    // grows by that much so that it never covers the last column's buttons.
    const bool scrolls = rows > MAX_ROWS_NO_SCROLL;
    const int scroll_bar = scrolls ? scroll_bar_width() : 0;
    const bool hint = !m_empty_hint->isHidden();

    // The widest part decides: the header row and the table here, then the hint, the index line
    // and the watch list where they are shown.
    int panel_width = std::max(header_min_width(), columns_width + scroll_bar + margins.left() + margins.right());
    if (hint)
        panel_width = std::max(panel_width, m_empty_hint->sizeHint().width() + margins.left() + margins.right());
    const bool indices = !m_index_line->isHidden();
    if (indices)
        panel_width = std::max(panel_width, m_index_line->sizeHint().width() + margins.left() + margins.right());
    const bool watching = !m_watch->isHidden();
    QList<int> watch_widths;
    if (watching) {
        watch_widths = m_watch->column_needs();
        // Gives the watch list's button column the same lower limit as the one in the holdings
        // table.
        watch_widths[WatchTable::AI_COLUMN] =
            std::max(watch_widths[WatchTable::AI_COLUMN], COLUMN_MIN_WIDTHS[AI_COLUMN]);
        const bool watch_scrolls = m_watch->rowCount() > WatchTable::MAX_ROWS_NO_SCROLL;
        const int watch_width =
            std::accumulate(watch_widths.cbegin(), watch_widths.cend(), 0) + (watch_scrolls ? scroll_bar_width() : 0);
        panel_width = std::max(panel_width, watch_width + margins.left() + margins.right());
    }
    const int content_width = panel_width - margins.left() - margins.right();

    // The leftover pixels go to the first columns, so that the sum fills the table exactly. With
    // 17 spare pixels and 6 columns each gets 2, and the first 5 get one more: 12 + 5 = 17.
    const int extra = content_width - scroll_bar - columns_width;
    if (extra > 0) {
        const int share = extra / columns;
        const int remainder = extra % columns;
        for (int c = 0; c < columns; ++c)
            widths[c] += share + (c < remainder ? 1 : 0);
    }

    // The mode has to be fixed before widths are set; when sizing to contents the header would
    // override them.
    header->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < columns; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->setFixedWidth(content_width);

    int watch_height = 0;
    if (watching) {
        const bool watch_scrolls = m_watch->rowCount() > WatchTable::MAX_ROWS_NO_SCROLL;
        const int watch_content = content_width - (watch_scrolls ? scroll_bar_width() : 0);
        const int needed = std::accumulate(watch_widths.cbegin(), watch_widths.cend(), 0);
        // The needs were already counted in panel_width, so spare width arises when another part
        // is wider. It is shared as above: 10 pixels over 4 columns become 3, 3, 2 and 2.
        const int spare = std::max(0, watch_content - needed);
        m_watch->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        for (int c = 0; c < watch_widths.size(); ++c)
            m_watch->setColumnWidth(c, watch_widths[c] + spare / int(watch_widths.size()) +
                                           (c < spare % int(watch_widths.size()) ? 1 : 0));
        m_watch->setVerticalScrollBarPolicy(watch_scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        m_watch->setFixedWidth(content_width);
        watch_height = m_watch->fitted_height();
        m_watch->setFixedHeight(watch_height);
    }

    const int visible_rows = std::min(rows, MAX_ROWS_NO_SCROLL);
    // The bar stays off while all rows fit, because it would take width that was not set aside for
    // it above.
    m_table->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);

    // The header's laid-out height is its size hint; a panel that was never shown has
    // not laid its header out yet, so the hint is read directly.
    const int header_height = std::max(header->sizeHint().height(), 24);
    const int frame = m_table->frameWidth();
    int table_height = header_height + 2 * frame;
    // Each visible row is counted at the height of the first one. With 20 rows only 12 are
    // counted, and the rest are reached by scrolling.
    if (rows > 0)
        table_height += std::max(m_table->rowHeight(0), DEFAULT_ROW_HEIGHT) * visible_rows;
    m_table->setFixedHeight(table_height);

    const int body_height = hint ? m_empty_hint->sizeHint().height() : table_height;
    // The width comes from this fit and not from status_line_height(), which would still see the
    // panel's old width at this point.
    const int status_height = m_status->isHidden() ? 0 : m_status->heightForWidth(content_width) + m_root->spacing();
    // Header and body are there in any case, so their one gap is counted here, while each optional
    // part brings its own. With margins of 8 and a spacing of 6, that is 22 pixels on top of the
    // parts' own heights.
    int panel_height = margins.top() + margins.bottom() + m_root->spacing() + header_line + status_height + body_height;
    if (indices)
        panel_height += m_root->spacing() + m_index_line->sizeHint().height();
    if (watching)
        panel_height += m_root->spacing() + watch_height;
    setFixedSize(panel_width, panel_height);

    // What this fit was made for: a refresh that changes none of it keeps the sizes.
    m_metrics = QFontMetricsF(m_table->font());
    // The cached widths are measured again with the table's current font, so later changes in
    // set_cell() are compared on the same basis.
    m_cells.resize(m_table->rowCount());
    for (auto& row : m_cells) {
        for (CellState& state : row)
            state.width = int(std::ceil(m_metrics.horizontalAdvance(state.text)));
    }
    m_widths_stale = false;
    m_fit_pending = false;
    // Taken last, because it reads the cached widths just measured and the panel's new width, on
    // which the status line's wrapping depends.
    m_fit_key = current_fit_key();
    ++m_fit_count;
}

int HoldingsPanel::scroll_bar_width() const
{
    // The style knows the thickness even while the bar is not shown, so it can be planned for in
    // advance. The watch list uses the same figure.
    return m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_table->verticalScrollBar());
}

void HoldingsPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWidget* child = childAt(event->position().toPoint());
    // childAt() returns the innermost widget, which inside the table is its viewport or a header,
    // hence the check for the table as an ancestor.
    const bool owned_by_child =
        child && (qobject_cast<QAbstractButton*>(child) || child == m_table || m_table->isAncestorOf(child));
    if (owned_by_child) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_drag_offset = event->position();
    // Both points belong to the same event, so their difference is the window's top left corner on
    // the screen.
    m_place->learn(event->globalPosition(), event->position());
    // Stays paused for as long as the button is held; mouseReleaseEvent() lifts it.
    m_place->set_paused(true);
    event->accept();
}

void HoldingsPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !m_drag_offset) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Subtracting the offset keeps the grabbed point under the cursor: pressed at (20, 10) inside
    // the panel, a cursor at (520, 310) on the screen puts the corner at (500, 300).
    m_place->move_to((event->globalPosition() - *m_drag_offset).toPoint());
    event->accept();
}

void HoldingsPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Lifts the pause only if a drag set it; a press on a button or in the table does not.
    if (m_dragging)
        m_place->set_paused(false);
    m_dragging = false;
    m_drag_offset.reset();
    event->accept();
}

void HoldingsPanel::enterEvent(QEnterEvent* event)
{
    // Comes before the signal, so that a listener asking for the panel's place gets the answer
    // after this update.
    m_place->learn(event->globalPosition(), event->position());
    emit hover_entered();
    QWidget::enterEvent(event);
}

void HoldingsPanel::leaveEvent(QEvent* event)
{
    emit hover_left();
    QWidget::leaveEvent(event);
}

}  // namespace zorvane

/*
 * Shows an account's holdings in a frameless window that stays on top, with two profit totals
 * above a table of one row per position. The constructor builds the widgets once; after that each
 * snapshot is stored, written into the labels and rows, and followed by a fresh size computation,
 * because the window has a fixed size that follows its content. Clicks are answered from the
 * stored positions by row index and leave as signals, so the panel itself opens nothing. A theme
 * change replays the stored snapshot, and the mouse handlers move the window, which has no title
 * bar to drag.
 */
#include "ui/panel.h"

#include "ui/styles.h"

#include <QAbstractButton>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <cmath>

namespace zorvane {
namespace {

// These two strings are measured, not shown. They reserve room for a sign and four integer digits,
// so ordinary changes of a total do not make the panel change its width. Both signs are kept
// because their glyphs can differ in width.
const QString PNL_RESERVE_UP = QStringLiteral("+0000.00");
const QString PNL_RESERVE_DOWN = QStringLiteral("-0000.00");
const QString DASH = QStringLiteral("—");

QPushButton* action_button(const QString& text, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("ActionBtn"));
    button->setToolTip(tooltip);
    return button;
}

// The returned item belongs to nobody until setItem() hands it to the table. The caller gives just
// the horizontal alignment; vertical centring is added here.
QTableWidgetItem* cell(const QString& text, const QString& color, Qt::Alignment horizontal)
{
    auto* item = new QTableWidgetItem(text);
    item->setForeground(QColor(color));
    item->setTextAlignment(horizontal | Qt::AlignVCenter);
    // Shown, clickable, never selected or edited.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

}  // namespace

// The order matters: the style sheet comes before any measuring, build() creates the widgets, and
// the profit labels get their widths before _fit_to_content(), because header_min_width() reads
// those widths back.
HoldingsPanel::HoldingsPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HoldingsPanel"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    // The panel's own rule (background, border, rounded corners) needs a styled background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(panel_style());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    build();
    // Zero values keep both labels at the reserved width while they still show the dash.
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

    m_portfolio_btn = action_button(QStringLiteral("整仓AI"), QStringLiteral("对全部持仓做 AI 总评"), this);
    m_settings_btn = action_button(QStringLiteral("设置"), QStringLiteral("打开设置"), this);
    m_ball_btn = action_button(QStringLiteral("悬浮球"), QStringLiteral("切回悬浮球"), this);
    m_close_btn = new QPushButton(QStringLiteral("✕"), this);
    m_close_btn->setObjectName(QStringLiteral("CloseBtn"));
    m_close_btn->setToolTip(QStringLiteral("关闭程序"));
    connect(m_portfolio_btn, &QPushButton::clicked, this, &HoldingsPanel::ai_portfolio_requested);
    connect(m_settings_btn, &QPushButton::clicked, this, &HoldingsPanel::config_requested);
    connect(m_ball_btn, &QPushButton::clicked, this, &HoldingsPanel::switch_to_ball);
    connect(m_close_btn, &QPushButton::clicked, this, &HoldingsPanel::close_requested);

    // Created without a parent; addLayout() below hands it to the root layout. The fixed gaps of
    // 12, 8, 6 and 6 are added up again in header_min_width(), so a change here must be made there
    // too.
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
    m_header->addWidget(m_settings_btn);
    m_header->addSpacing(6);
    m_header->addWidget(m_ball_btn);
    m_header->addWidget(m_close_btn);
    // Takes up whatever width the table needs beyond the header, so the labels and buttons stay
    // together on the left.
    m_header->addStretch(1);
    m_root->addLayout(m_header);

    m_table = new QTableWidget(0, COLUMN_COUNT, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("现价"), QStringLiteral("持仓"),
                                        QStringLiteral("今日"), QStringLiteral("涨跌幅"), QStringLiteral("AI")});
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setAlternatingRowColors(false);
    // _fit_to_content() makes the table exactly as wide as its columns, so a horizontal bar has
    // nothing to scroll and would only take height from the rows.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->setDefaultSectionSize(DEFAULT_ROW_HEIGHT);
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->setWordWrap(false);
    QHeaderView* header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(28);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(m_table, &QTableWidget::cellClicked, this, &HoldingsPanel::on_cell_clicked);
    m_root->addWidget(m_table);
}

// The values only decide whether a label may grow; the text measured is the one already in the
// label, so set the text first. Below PNL_EXPAND_THRESHOLD the width is the reserve plus 4 pixels,
// whatever the text.
void HoldingsPanel::set_pnl_label_widths(double position_pnl, double today_pnl)
{
    const auto fit = [](QLabel* label, double value) {
        // Applies pending style sheet changes first, otherwise the metrics could come from the
        // font the label had before.
        label->ensurePolished();
        const QFontMetrics fm = label->fontMetrics();
        const int base = std::max({fm.horizontalAdvance(PNL_RESERVE_UP), fm.horizontalAdvance(PNL_RESERVE_DOWN),
                                   fm.horizontalAdvance(DASH)});
        int width = base + 4;
        if (std::fabs(value) >= PNL_EXPAND_THRESHOLD)
            width = std::max(base, fm.horizontalAdvance(label->text())) + 4;
        // For example, with a reserve of 60 and a large total whose text takes 75, the label
        // becomes 79 wide; a text of 50 would still get 64.
        label->setFixedWidth(width);
    };
    fit(m_position_pnl, position_pnl);
    fit(m_today_pnl, today_pnl);
}

// The positions are stored before the rows are filled, so that a click finds the data on display.
// Label widths are settled before the final fit, which adds them into the panel's minimum width.
void HoldingsPanel::update_snapshot(const AccountSnapshot& snapshot, const QString& source_name)
{
    m_snapshot = snapshot;
    m_source_name = source_name;
    m_positions = snapshot.positions;

    m_position_pnl->setText(format_pnl(snapshot.position_pnl));
    m_position_pnl->setStyleSheet(QStringLiteral("color: %1;").arg(pnl_color(snapshot.position_pnl)));
    m_today_pnl->setText(format_pnl(snapshot.today_pnl));
    m_today_pnl->setStyleSheet(QStringLiteral("color: %1;").arg(pnl_color(snapshot.today_pnl)));
    set_pnl_label_widths(snapshot.position_pnl, snapshot.today_pnl);

    const int rows = int(m_positions.size());
    // Rows are added or dropped at the end, so the remaining rows keep their index and the AI
    // buttons, which captured that index, still name the right row.
    m_table->setRowCount(rows);
    for (int row = 0; row < rows; ++row)
        fill_row(row, m_positions.at(row));
    _fit_to_content(rows);
}

void HoldingsPanel::fill_row(int row, const PositionPnL& p)
{
    const ThemeColors& theme = current_theme();
    const bool has_quote = p.quote.has_value();
    const QString day_color = pnl_color(p.today_pnl);
    // A holding without a stored name is shown by its code, so the first column still identifies
    // the row.
    const QString name = p.holding.name.isEmpty() ? p.holding.code : p.holding.name;

    m_table->setItem(row, 0, cell(name, theme.text, Qt::AlignLeft));
    // Replacing an item deletes the previous one. Price and percentage turn into a dash without a
    // quote, while the two profit columns print the figures of the position in either case.
    m_table->setItem(row, 1, cell(has_quote ? format_pnl(p.quote->price, false) : DASH, day_color, Qt::AlignRight));
    m_table->setItem(row, 2, cell(format_pnl(p.position_pnl), pnl_color(p.position_pnl), Qt::AlignRight));
    m_table->setItem(row, 3, cell(format_pnl(p.today_pnl), day_color, Qt::AlignRight));
    m_table->setItem(row, 4, cell(has_quote ? format_pct(p.change_pct) : DASH,
                                  has_quote ? day_color : COLOR_FLAT, Qt::AlignRight));
    m_table->setItem(row, AI_COLUMN, cell(QString(), theme.text, Qt::AlignRight));

    // A row keeps its button from one refresh to the next: the button only names its
    // row, and the position it reports is looked up when it is clicked. Building 50 new
    // buttons every few seconds would cost more than the rest of the refresh together.
    if (m_table->cellWidget(row, AI_COLUMN))
        return;
    auto* button = new QPushButton(QStringLiteral("分析"));
    button->setObjectName(QStringLiteral("AiBtn"));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("AI 分析本只个股"));
    // Captures the row number and not the position, since the position at that row may be replaced
    // by the next snapshot while the button stays.
    connect(button, &QPushButton::clicked, this, [this, row] { on_ai_button(row); });
    m_table->setCellWidget(row, AI_COLUMN, button);
}

void HoldingsPanel::on_cell_clicked(int row, int column)
{
    // The AI column reports through its own button, so a click there must not also emit
    // stock_clicked. The range check covers a row that no longer has a position behind it.
    if (column == AI_COLUMN || row < 0 || row >= m_positions.size())
        return;
    emit stock_clicked(m_positions.at(row));
}

void HoldingsPanel::on_ai_button(int row)
{
    if (row < 0 || row >= m_positions.size())
        return;
    emit ai_stock_requested(m_positions.at(row));
}

// Colours are stored in the items and in the labels' own sheets, so a new panel sheet alone would
// not change them; replaying the snapshot writes them again.
void HoldingsPanel::apply_theme()
{
    setStyleSheet(panel_style());
    if (m_snapshot) {
        // Copies: update_snapshot replaces both members.
        const AccountSnapshot snapshot = *m_snapshot;
        const QString source = m_source_name;
        update_snapshot(snapshot, source);
    } else {
        const QColor text(current_theme().text);
        for (int row = 0; row < m_table->rowCount(); ++row) {
            if (QTableWidgetItem* item = m_table->item(row, 0))
                item->setForeground(text);
        }
    }
    update();
}

bool HoldingsPanel::cursor_over_panel() const
{
    // Asks for the cursor's present position instead of relying on enter and leave events, and
    // counts child widgets as part of the panel.
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

int HoldingsPanel::header_line_height() const
{
    return std::max(m_today_title->sizeHint().height(), m_settings_btn->sizeHint().height());
}

// Gives the two profit columns the same kind of reserve as the header totals, taking the headings
// into account, so the columns hold their width while the figures move.
int HoldingsPanel::pnl_column_min_width() const
{
    const QFontMetrics fm = m_table->fontMetrics();
    const int widest = std::max({fm.horizontalAdvance(PNL_RESERVE_UP), fm.horizontalAdvance(PNL_RESERVE_DOWN),
                                 fm.horizontalAdvance(QStringLiteral("持仓")), fm.horizontalAdvance(QStringLiteral("今日"))});
    return widest + CELL_PAD_X + 8;
}

// Adds up the header row as build() lays it out, the final 16 being the left and right margins of
// 8 each. The profit labels count with their actual width, since set_pnl_label_widths() fixes it,
// and the others with their size hint.
int HoldingsPanel::header_min_width() const
{
    const int needed = m_position_title->sizeHint().width() + m_position_pnl->width() + 12 +
                       m_today_title->sizeHint().width() + m_today_pnl->width() + 8 +
                       m_portfolio_btn->sizeHint().width() + 6 + m_settings_btn->sizeHint().width() + 6 +
                       m_ball_btn->sizeHint().width() + m_close_btn->sizeHint().width() + 16;
    return std::max(MIN_PANEL_WIDTH, needed);
}

void HoldingsPanel::_fit_to_content(int rows)
{
    // Measurements below must see the fonts and paddings of the style sheet.
    ensurePolished();
    const QMargins margins = m_root->contentsMargins();
    QHeaderView* header = m_table->horizontalHeader();

    const int header_line = header_line_height();
    const int pnl_min = pnl_column_min_width();

    // The previous call left the sections Fixed; they go back to content sizing so that the
    // columns are measured afresh.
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

    int widths[COLUMN_COUNT];
    int columns_width = 0;
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        const int minimum = (c == 2 || c == 3) ? pnl_min : COLUMN_MIN_WIDTHS[c];
        widths[c] = std::max(m_table->columnWidth(c) + CELL_PAD_X, minimum);
        columns_width += widths[c];
    }

    // Keeps what each column needs by itself, before spare width is shared out below.
    m_column_needs = QList<int>(std::begin(widths), std::end(widths));

    const int panel_width = std::max(header_min_width(), columns_width + margins.left() + margins.right());
    const int content_width = panel_width - margins.left() - margins.right();

    const int extra = content_width - columns_width;
    if (extra > 0) {
        // Whole pixels are dealt out without losing any: with six columns and 14 spare pixels,
        // each column gets 2 and the first two get one more.
        const int share = extra / COLUMN_COUNT;
        const int remainder = extra % COLUMN_COUNT;
        for (int c = 0; c < COLUMN_COUNT; ++c)
            widths[c] += share + (c < remainder ? 1 : 0);
    }

    header->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < COLUMN_COUNT; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->setFixedWidth(content_width);

    // Height is reserved for at most MAX_ROWS_NO_SCROLL rows; beyond that the table stops growing
    // and the vertical bar may appear.
    const int visible_rows = std::min(rows, MAX_ROWS_NO_SCROLL);
    m_table->setVerticalScrollBarPolicy(rows > MAX_ROWS_NO_SCROLL ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);

    // The header's laid-out height is its size hint; a panel that was never shown has
    // not laid its header out yet, so the hint is read directly.
    const int header_height = std::max(header->sizeHint().height(), 24);
    const int frame = m_table->frameWidth();
    int table_height = header_height + 2 * frame;
    if (rows > 0)
        table_height += std::max(m_table->rowHeight(0), DEFAULT_ROW_HEIGHT) * visible_rows;
    m_table->setFixedHeight(table_height);

    // One layout spacing is counted, for the single gap between the header row and the table.
    const int panel_height = margins.top() + margins.bottom() + m_root->spacing() + header_line + table_height;
    setFixedSize(panel_width, panel_height);
}

void HoldingsPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A drag starts from the background or a label. Buttons and the table, including the widgets
    // inside it, keep their clicks, or pressing them would pick up the window.
    QWidget* child = childAt(event->position().toPoint());
    const bool owned_by_child = child && (qobject_cast<QAbstractButton*>(child) || child == m_table ||
                                          m_table->isAncestorOf(child));
    if (owned_by_child) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Remembers where inside the window it was grabbed. Pressed at (500, 300) with the window at
    // (480, 290), the offset is (20, 10); a move to (530, 310) then puts the window at (510, 300).
    m_drag_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void HoldingsPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !m_drag_offset) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - *m_drag_offset);
    event->accept();
}

void HoldingsPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    // Clearing the offset with the flag makes later moves without a new press fall through to the
    // base class.
    m_drag_offset.reset();
    event->accept();
}

void HoldingsPanel::enterEvent(QEnterEvent* event)
{
    emit hover_entered();
    QWidget::enterEvent(event);
}

void HoldingsPanel::leaveEvent(QEvent* event)
{
    emit hover_left();
    QWidget::leaveEvent(event);
}

}  // namespace zorvane

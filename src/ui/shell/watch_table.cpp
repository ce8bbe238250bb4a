/*
 * Lists watched stocks in a four-column table and turns clicks into signals that carry a WatchRow.
 * update_rows() keeps the caller's rows in m_rows; render() copies them in sorted order to m_shown
 * and fills the cells from that copy. Table row r therefore stands for m_shown[r], and every click
 * looks its stock up there, so the two must change together. Sorting leaves m_rows alone, which
 * lets a third click on a header bring the stored order back.
 */
#include "ui/shell/watch_table.h"

#include "models/formatting.h"
#include "ui/common/styles.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <numeric>

namespace zorvane {
namespace {

const QString DASH = QStringLiteral("—");

// The table takes ownership of the item in setItem(). With ItemIsEnabled as its one flag a cell
// can be clicked but neither selected nor edited.
QTableWidgetItem* make_item(const QString& text, const QColor& color, Qt::Alignment horizontal)
{
    auto* item = new QTableWidgetItem(text);
    item->setForeground(color);
    item->setTextAlignment(horizontal | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// Sorting and cell texts share this test, so the rows that show a dash are the ones sorted last.
bool priced(const WatchRow& row)
{
    return row.quote && row.quote->price > 0;
}

}  // namespace

QString WatchRow::display_name() const
{
    if (quote && !quote->name.isEmpty())
        return quote->name;
    return name.isEmpty() ? code : name;
}

WatchTable::WatchTable(QWidget* parent) : QTableWidget(0, 4, parent)
{
    setObjectName(QStringLiteral("WatchTable"));
    setHorizontalHeaderLabels(
        {QStringLiteral("自选"), QStringLiteral("现价"), QStringLiteral("涨跌幅"), QStringLiteral("AI")});
    verticalHeader()->setVisible(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(28);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &WatchTable::on_header_clicked);
    // Clicks beside the button in the AI column are ignored; elsewhere the row is checked against
    // m_shown before it is read.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != AI_COLUMN && row >= 0 && row < m_shown.size())
            emit stock_clicked(m_shown.at(row));
    });
    hide();
}

void WatchTable::update_rows(const QList<WatchRow>& rows)
{
    m_rows = rows;
    render();
    setVisible(!rows.isEmpty());
}

void WatchTable::apply_theme()
{
    render();
}

void WatchTable::sort_by(int column, bool descending)
{
    // A column outside 0 to 2 means the stored order: sort_by(3, true) sets -1.
    m_sort_column = column >= 0 && column < AI_COLUMN ? column : -1;
    m_descending = descending;
    render();
}

void WatchTable::on_header_clicked(int column)
{
    if (column < 0 || column >= AI_COLUMN)
        return;
    if (m_sort_column != column)
        sort_by(column, true);
    else if (m_descending)
        sort_by(column, false);
    else
        sort_by(-1, true);
}

void WatchTable::render()
{
    // Sorts indices instead of rows; the stable sort leaves equal rows in their stored order.
    QList<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (m_sort_column >= 0) {
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            const WatchRow& ra = m_rows.at(a);
            const WatchRow& rb = m_rows.at(b);
            if (m_sort_column == 0) {
                const int c = ra.display_name().compare(rb.display_name());
                return m_descending ? c > 0 : c < 0;
            }
            // Must come before the quotes are read, as either may be absent. Rows without a price
            // go last in both directions: prices 5, none, 9 give 9, 5, none descending and 5, 9,
            // none ascending.
            if (!priced(ra) || !priced(rb))
                return priced(ra) && !priced(rb);
            const double va = m_sort_column == 1 ? ra.quote->price : ra.quote->change_pct();
            const double vb = m_sort_column == 1 ? rb.quote->price : rb.quote->change_pct();
            return m_descending ? va > vb : va < vb;
        });
    }
    m_shown.clear();
    for (int i : order)
        m_shown.append(m_rows.at(i));

    horizontalHeader()->setSortIndicatorShown(m_sort_column >= 0);
    if (m_sort_column >= 0)
        horizontalHeader()->setSortIndicator(m_sort_column, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);

    const QColor text(current_theme().text);
    setRowCount(int(m_shown.size()));
    for (int r = 0; r < m_shown.size(); ++r) {
        const WatchRow& row = m_shown.at(r);
        const bool has_price = priced(row);
        const QColor color(has_price ? pnl_color(row.quote->change()) : COLOR_FLAT);
        setItem(r, 0, make_item(row.display_name(), text, Qt::AlignLeft));
        setItem(r, 1, make_item(has_price ? format_pnl(row.quote->price, false) : DASH, color, Qt::AlignRight));
        setItem(r, 2, make_item(has_price ? format_pct(row.quote->change_pct()) : DASH, color, Qt::AlignRight));
        setItem(r, AI_COLUMN, make_item(QString(), text, Qt::AlignRight));
        // A button outlives refreshes while its row exists. It therefore captures the row number,
        // not the stock, and reports whatever m_shown holds there when clicked.
        if (!cellWidget(r, AI_COLUMN)) {
            auto* button = new QPushButton(QStringLiteral("分析"));
            button->setObjectName(QStringLiteral("AiBtn"));
            button->setCursor(Qt::PointingHandCursor);
            button->setToolTip(QStringLiteral("AI 评估这只股票能否买入"));
            connect(button, &QPushButton::clicked, this, [this, r] {
                if (r < m_shown.size())
                    emit analyze_requested(m_shown.at(r));
            });
            setCellWidget(r, AI_COLUMN, button);
        }
    }
}

// Measuring needs the const_cast because it changes the table: afterwards the header is still in
// ResizeToContents mode and the columns have their measured widths. Each need includes 2 spare
// pixels.
QList<int> WatchTable::column_needs() const
{
    auto* self = const_cast<WatchTable*>(this);
    self->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    self->resizeColumnsToContents();
    QList<int> needs;
    for (int c = 0; c < columnCount(); ++c)
        needs.append(columnWidth(c) + 2);
    return needs;
}

// Rows beyond the eighth add no height. With a 24-pixel header and a 1-pixel frame, 10 rows give
// 24 + 2 + 8 * 26 = 234.
int WatchTable::fitted_height() const
{
    const int rows = rowCount();
    const int visible = std::min(rows, MAX_ROWS_NO_SCROLL);
    const int header = std::max(horizontalHeader()->sizeHint().height(), 24);
    return header + 2 * frameWidth() + visible * ROW_HEIGHT;
}

}  // namespace zorvane

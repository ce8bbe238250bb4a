/*
 * Edits the account's total capital and its holdings in a table, and offers a separate field for
 * analysing a stock that is not saved. Rows come from the provider at construction, and cell edits
 * pass through one change handler that keeps hints, colours and the computed amount in step.
 * Saving or picking checks the capital first, then looks up stocks asynchronously while the inputs
 * are disabled, and continues in the matching finish method. The state in m_pending tells which of
 * the two is waiting. A save writes nothing until the capital and all filled rows have parsed; any
 * error leaves the table open for correction.
 */
#include "ui/settings/config_dialog.h"

#include "holdings/holding_rows.h"
#include "holdings/local.h"
#include "models/clock.h"
#include "models/errors.h"
#include "models/formatting.h"
#include "market/lookup_batch.h"
#include "ui/settings/cell_delegates.h"
#include "ui/settings/stock_editor.h"
#include "ui/settings/stock_choice.h"
#include "ui/common/message_box.h"
#include "ui/common/row_table.h"
#include "ui/common/styles.h"

#include <QDoubleValidator>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zorvane {
namespace {

// A code cell whose stock is known (loaded from the file, or looked up before): its code
// and name, and the text the cell showed then. Edited to another text, it is looked up again.
constexpr int CODE_ROLE = Qt::UserRole + 1;
// These roles start one above Qt::UserRole because that value itself is PLACEHOLDER_ROLE, which
// the same cells carry too.
constexpr int NAME_ROLE = Qt::UserRole + 2;
// Holds the trimmed text, because _known_stock() compares it with the trimmed text of the cell.
constexpr int SHOWN_ROLE = Qt::UserRole + 3;

const QString AMOUNT_PLACEHOLDER = QStringLiteral("—");

// One placeholder per column, in column order.
const QStringList& placeholders()
{
    // The list is indexed by column number throughout, so its order has to match the COL_
    // constants and the header labels.
    static const QStringList texts{QStringLiteral("代码/名称"), QStringLiteral("股数"), QStringLiteral("成本"),
                                   DATE_PLACEHOLDER, AMOUNT_PLACEHOLDER};
    return texts;
}

const QString DATE_TIP = QStringLiteral(
    "点击编辑：默认今日，格式固定 0000-00-00（中间“-”不可改）；未填完或非法日期不生效，保留原日期；"
    "删去全部数字可清空；仅当天按成本计今日盈亏");
const QString AMOUNT_TIP = QStringLiteral("由股数×成本自动计算，不可编辑");

// A position bought today has its day's profit counted from its cost price, so its date
// is shown in the "up" red to make that visible.
const QString TODAY_COLOR = QString::fromLatin1(RED_HEX);  // a mark, not a direction
const QString SELECTED_COLOR = QStringLiteral("#FFFFFF");

// 200000 → "200000", 150000.5 → "150000.5", 1723.456 → "1723.456": no exponent, no
// trailing zeros, and just the digits that read back to the stored value.
QString plain_number(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

bool is_today(const QString& date_text)
{
    // Compares text, not dates, so only a date already written as yyyy-MM-dd can match. The date
    // is asked for on each call, which keeps the answer right when the widget stays open past
    // midnight.
    return date_text == today_local().toString(QStringLiteral("yyyy-MM-dd"));
}

// On an item that is already in the table these writes can each emit itemChanged, with flag and
// text briefly out of step. Callers therefore block the table's signals or raise
// m_updating_placeholder around the call.
void set_cell(QTableWidgetItem* item, const QString& text, bool placeholder, const QString& colour)
{
    item->setData(PLACEHOLDER_ROLE, placeholder);
    item->setText(text);
    item->setForeground(QColor(colour));
}

// The item is filled before it enters the table, so nothing is signalled here. The caller must
// pass it to setItem(), which takes ownership.
QTableWidgetItem* new_cell(const QString& text, bool placeholder, const QString& colour)
{
    auto* item = new QTableWidgetItem;
    item->setTextAlignment(Qt::AlignCenter);
    set_cell(item, text, placeholder, colour);
    return item;
}

}  // namespace

// _load() writes into widgets that _build() creates, so the order is fixed. The provider is kept
// as a pointer and used again during a save, so it has to outlive this widget.
AccountConfigWidget::AccountConfigWidget(LocalHoldingsProvider* provider, QWidget* parent)
    : QWidget(parent), m_provider(provider)
{
    _build();
    _load();
}

void AccountConfigWidget::_build()
{
    // The fields and buttons take exactly the heights the size fitting reckons with
    // (top row + spacing = TOP_EXTRA_H, button row 28), whatever the dialog sheet says.
    setStyleSheet(
        QStringLiteral("QLineEdit#CapitalEdit, QLineEdit#PickEdit"
                       " { min-height: 18px; max-height: 18px; padding: 3px 6px; }"
                       " QPushButton { min-height: 20px; max-height: 20px; }"
                       " QPushButton#PickBtn { min-height: 18px; max-height: 18px; }"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(6);

    // Top row: capital on the left, pick field on the right.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    auto* left = new QHBoxLayout;
    left->setSpacing(6);
    left->addWidget(new QLabel(QStringLiteral("总仓资金"), this));
    m_capital = new QLineEdit(this);
    m_capital->setObjectName(QStringLiteral("CapitalEdit"));
    // The validator limits typing only; setText() in _load() bypasses it. The check that counts is
    // _parse_total_capital(), run before a lookup and again before the value is used.
    auto* validator = new QDoubleValidator(0.0, 1000000000000.0, 2, m_capital);
    m_capital->setValidator(validator);
    m_capital->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Measured in the font the dialog's style sheet gives the field; a sheet sets it in
    // pixels, and then a 12-point copy stands in.
    m_capital->ensurePolished();
    QFont font = m_capital->font();
    if (font.pointSize() <= 0)
        font.setPointSize(12);
    const int text_w = QFontMetrics(font).boundingRect(QStringLiteral("用于AI分析仓位")).width();
    // Half of the padded text width, but at least 56: a text of 100 pixels gives (100 + 36) / 2 =
    // 68, while one of 60 would give 48 and so becomes 56.
    m_capital->setFixedWidth(std::max(56, (text_w + 36) / 2));
    // Wide enough for a capital in the tens of millions with its cents: a field that
    // scrolls hides the leading digit, and "10000000" would read as "l0000000".
    QStyleOptionFrame frame;
    frame.initFrom(m_capital);
    frame.lineWidth = m_capital->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, m_capital);
    const int room = m_capital->style()->subElementRect(QStyle::SE_LineEditContents, &frame, m_capital).width() -
                     2 * 2 - 1;  // the line edit's own margins and the caret
    const int needed = m_capital->fontMetrics().horizontalAdvance(QStringLiteral("99999999.99"));
    // Widens by exactly the shortfall. With 50 pixels of room, 72 needed and a field 68 wide, the
    // new width is 68 + 72 - 50 = 90.
    if (needed > room)
        m_capital->setFixedWidth(m_capital->width() + needed - room);
    left->addWidget(m_capital);
    left->addWidget(new QLabel(QStringLiteral("元"), this));
    top->addLayout(left);

    top->addStretch(1);

    auto* right = new QHBoxLayout;
    right->setSpacing(6);
    right->addWidget(new QLabel(QStringLiteral("选股建议"), this));
    m_pick = new QLineEdit(this);
    m_pick->setObjectName(QStringLiteral("PickEdit"));
    m_pick->setPlaceholderText(QStringLiteral("代码或名称"));
    m_pick->setMaxLength(20);
    m_pick->setFixedWidth(88);
    m_pick->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    right->addWidget(m_pick);
    auto* pick_btn = new QPushButton(QStringLiteral("AI分析"), this);
    m_pick_btn = pick_btn;
    pick_btn->setObjectName(QStringLiteral("PickBtn"));
    pick_btn->setFixedWidth(64);
    pick_btn->setToolTip(QStringLiteral("支持股票代码或名称，做选股向 AI 分析（不写入持仓）"));
    right->addWidget(pick_btn);
    top->addLayout(right);
    root->addLayout(top);

    // The table.
    m_table = new QTableWidget(0, COLUMN_COUNT, this);
    m_table->setObjectName(QStringLiteral("HoldingsTable"));
    // The amount column holds a grouped eight-digit amount whole ("12,345,678.90"); the
    // date column gives up what a ten-character date does not need.
    static const int widths[COLUMN_COUNT] = {86, 52, 56, 82, 92};
    m_table->setHorizontalHeaderLabels({QStringLiteral("代码/名称"), QStringLiteral("股数"), QStringLiteral("成本"),
                                        QStringLiteral("买入日期"), QStringLiteral("金额")});
    QHeaderView* header = m_table->horizontalHeader();
    // The user cannot drag the columns. Their widths add up to 368 pixels, and with no horizontal
    // bar, widening one means taking the space from another or from the page.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    for (int c = 0; c < COLUMN_COUNT; ++c)
        header->resizeSection(c, widths[c]);
    header->setFixedHeight(HEADER_H);
    QHeaderView* rows = m_table->verticalHeader();
    rows->setVisible(true);
    rows->setFixedWidth(22);
    // Minimum, default and Fixed mode together pin each row to ROW_H, the same figure
    // _fit_height() uses to compute the table's height.
    rows->setMinimumSectionSize(ROW_H);
    rows->setDefaultSectionSize(ROW_H);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultAlignment(Qt::AlignCenter);
    m_table->setShowGrid(true);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setFocusPolicy(Qt::StrongFocus);
    // The columns fill the page's width; a horizontal bar would only hide the last row.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Setting a delegate does not pass ownership to the table, so the table is made its parent.
    // One instance serves three columns, and the amount column needs none because its cells are
    // not editable.
    auto* compact = new detail::CompactTextDelegate(m_table);
    for (int c : {COL_CODE, COL_SHARES, COL_COST})
        m_table->setItemDelegateForColumn(c, compact);
    m_table->setItemDelegateForColumn(COL_DATE, new detail::FixedDateDelegate(m_table));
    root->addWidget(m_table);

    // Button row.
    const EditorButtons buttons = make_editor_buttons(this, QStringLiteral("停止查询，表格保持不变"));
    QPushButton* add_btn = buttons.add;
    add_btn->setObjectName(QStringLiteral("AddRowBtn"));
    add_btn->setToolTip(QStringLiteral("新增一行"));
    QPushButton* remove_btn = buttons.remove;
    remove_btn->setObjectName(QStringLiteral("RemoveRowBtn"));
    remove_btn->setToolTip(QStringLiteral("删除当前行"));
    QPushButton* save_btn = buttons.save;
    save_btn->setObjectName(QStringLiteral("SaveBtn"));
    m_add_btn = add_btn;
    m_remove_btn = remove_btn;
    m_save_btn = save_btn;
    // This widget is shown only while lookups run; _set_busy() switches it.
    m_busy = buttons.busy;
    QPushButton* cancel_btn = buttons.cancel;
    root->addLayout(buttons.row);

    m_lookups = new StockLookupBatch(this);
    connect(m_lookups, &StockLookupBatch::finished, this, &AccountConfigWidget::_on_lookups_finished);
    connect(cancel_btn, &QPushButton::clicked, this, &AccountConfigWidget::_cancel_lookups);

    // Inside a dialog, Enter in the capital or pick field would also "press" whichever
    // button the dialog made its default (a second pick analysis, a stray new row).
    for (QPushButton* button : {pick_btn, cancel_btn}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // These connections are live before _load() runs, which is why the loading code blocks the
    // table's signals wherever it writes cells.
    connect(m_table, &QTableWidget::itemChanged, this, &AccountConfigWidget::_on_item_changed);
    connect(m_table, &QTableWidget::cellClicked, this, &AccountConfigWidget::_on_cell_clicked);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &AccountConfigWidget::_refresh_row_colors);
    // The lambda drops the bool that clicked() carries, so _add_row() runs with its default
    // arguments.
    connect(add_btn, &QPushButton::clicked, this, [this] { _add_row(); });
    connect(remove_btn, &QPushButton::clicked, this, &AccountConfigWidget::_remove_selected);
    connect(save_btn, &QPushButton::clicked, this, &AccountConfigWidget::_save);
    connect(pick_btn, &QPushButton::clicked, this, &AccountConfigWidget::_on_pick_analyze);
    connect(m_pick, &QLineEdit::returnPressed, this, &AccountConfigWidget::_on_pick_analyze);
}

// Fills the widget from the provider. Rows are added without focus, so no editor opens, and each
// loaded stock is remembered so that saving it unchanged can skip the lookup.
void AccountConfigWidget::_load()
{
    const std::optional<double> capital = m_provider->get_total_capital();
    m_capital->setText(capital ? plain_number(*capital) : QString());

    {
        const QSignalBlocker block(m_table);
        m_table->setRowCount(0);
    }
    const QList<Holding> holdings = m_provider->get_holdings();
    if (holdings.isEmpty()) {
        // With no holdings a blank row is still added, so there is something to type into;
        // _parse_rows() skips it if it stays blank.
        _add_row({}, {}, {}, {}, false);
        return;
    }
    for (const Holding& h : holdings) {
        _add_row(h.name.isEmpty() ? h.code : h.name, QString::number(h.quantity), plain_number(h.cost_price),
                 h.bought_date.value_or(QString()), false);
        const QSignalBlocker block(m_table);
        // The row just added is the last one. Its three role writes would otherwise run the change
        // handler once each.
        remember_stock(m_table->item(m_table->rowCount() - 1, COL_CODE), StockHit{h.code, h.name, {}});
    }
}

// Call this after the cell has its final text, because that text becomes the reference for later
// comparisons, and with the table's signals blocked.
void AccountConfigWidget::remember_stock(QTableWidgetItem* item, const StockHit& hit)
{
    item->setData(CODE_ROLE, hit.code);
    item->setData(NAME_ROLE, hit.name);
    item->setData(SHOWN_ROLE, item->text().trimmed());
}

// Answers from the cell's roles, without a lookup, and only while the text is what it was when the
// stock was remembered. A cell remembered as 123456 and edited to 654321 gives nothing; typed back
// to 123456 it is known again, since the roles stay in place.
std::optional<StockHit> AccountConfigWidget::_known_stock(int row) const
{
    const QTableWidgetItem* item = m_table->item(row, COL_CODE);
    if (!item || item->data(PLACEHOLDER_ROLE).toBool())
        return std::nullopt;
    const QString code = item->data(CODE_ROLE).toString();
    if (code.isEmpty() || item->text().trimmed() != item->data(SHOWN_ROLE).toString())
        return std::nullopt;
    return StockHit{code, item->data(NAME_ROLE).toString(), {}};
}

void AccountConfigWidget::apply_theme()
{
    // The items hold fixed colours taken from the earlier palette, so they have to be written
    // again.
    _refresh_row_colors();
}

int AccountConfigWidget::preferred_height()
{
    // Passes false so that asking for the height does not itself emit size_changed().
    _fit_height(false);
    // Adds the layout of _build() from top to bottom: the top row with its spacing, the table, a
    // gap of 6 and the button row of 28. A change to those sizes must be repeated here.
    return TOP_EXTRA_H + m_table->minimumHeight() + 6 + 28;
}

// Appends a row; an empty argument becomes the column's hint, flagged as a placeholder. With focus
// set, the new row is also selected and its code cell opened for editing.
void AccountConfigWidget::_add_row(const QString& code, const QString& quantity, const QString& cost_price,
                                   const QString& bought_date, bool focus)
{
    const ThemeColors& t = current_theme();
    const int row = m_table->rowCount();
    {
        // Silences the table widget's own signals but not its model's, so the view still learns of
        // the new row while _on_item_changed() never sees it half built.
        const QSignalBlocker block(m_table);
        m_table->insertRow(row);
        // Indexed directly by column number, so the code, shares and cost columns must stay the
        // first three, in this order.
        const QString values[3] = {code, quantity, cost_price};
        for (int c = COL_CODE; c <= COL_COST; ++c) {
            const bool empty = values[c].isEmpty();
            m_table->setItem(row, c,
                             new_cell(empty ? placeholders().at(c) : values[c], empty, empty ? t.muted : t.text));
        }

        QTableWidgetItem* date = bought_date.isEmpty()
                                     ? new_cell(DATE_PLACEHOLDER, true, t.muted)
                                     : new_cell(bought_date, false, is_today(bought_date) ? TODAY_COLOR : t.text);
        date->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        date->setToolTip(DATE_TIP);
        m_table->setItem(row, COL_DATE, date);

        QTableWidgetItem* amount = new_cell(AMOUNT_PLACEHOLDER, true, t.muted);
        // Leaving out ItemIsEditable keeps the amount read-only; it is only ever computed.
        amount->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        amount->setToolTip(AMOUNT_TIP);
        m_table->setItem(row, COL_AMOUNT, amount);

        auto* number = new QTableWidgetItem(QString::number(row + 1));
        number->setTextAlignment(Qt::AlignCenter);
        m_table->setVerticalHeaderItem(row, number);
    }
    // Runs once all the cells exist, because it reads shares and cost and writes the amount.
    _update_amount(row);
    _fit_height();

    if (!focus) {
        _refresh_row_colors();
        return;
    }
    m_table->selectRow(row);
    QTableWidgetItem* code_item = m_table->item(row, COL_CODE);
    // The hint is ordinary cell text, so it is removed before editing; otherwise the editor would
    // open with the hint in it as if it had been typed.
    if (code_item->data(PLACEHOLDER_ROLE).toBool()) {
        const QSignalBlocker block(m_table);
        set_cell(code_item, QString(), false, t.text);
    }
    m_table->scrollToItem(code_item);
    m_table->setCurrentCell(row, COL_CODE);
    _refresh_row_colors();
    m_table->editItem(code_item);
}

// Brings an edited cell to one of two states: a real value with the flag off, or the column's hint
// with the flag on. Other code relies on that flag to tell the two apart.
void AccountConfigWidget::_on_item_changed(QTableWidgetItem* item)
{
    // Writing to the item here emits itemChanged again, and the flag ends that nested call at
    // once. Amount cells are ignored because they are results, not input.
    if (m_updating_placeholder || !item || item->column() == COL_AMOUNT)
        return;
    const ThemeColors& t = current_theme();
    const QString text = item->text().trimmed();
    const int column = item->column();

    m_updating_placeholder = true;
    if (column == COL_DATE) {
        // The date editor writes the flag and the text separately. When a date replaces the hint,
        // the first call still sees the hint and restores the flag; the second sees the date and
        // settles both.
        const std::optional<QString> date =
            (text.isEmpty() || text == DATE_PLACEHOLDER) ? std::nullopt : normalize_bought_date(text);
        if (date)
            set_cell(item, *date, false, is_today(*date) ? TODAY_COLOR : t.text);
        else
            set_cell(item, DATE_PLACEHOLDER, true, t.muted);
        m_updating_placeholder = false;
        _refresh_row_colors();
        return;
    }

    const QString& placeholder = placeholders().at(column);
    // A cell that is flagged and still shows its own hint is left alone. Otherwise emptied text
    // brings the hint back, and any other text turns the cell into a value.
    if (!(item->data(PLACEHOLDER_ROLE).toBool() && text == placeholder)) {
        if (text.isEmpty()) {
            set_cell(item, placeholder, true, t.muted);
        } else {
            item->setData(PLACEHOLDER_ROLE, false);
            item->setForeground(QColor(t.text));
        }
    }
    m_updating_placeholder = false;
    // Only shares and cost enter the amount, so edits to the code column skip the calculation.
    if (column == COL_SHARES || column == COL_COST)
        _update_amount(item->row());
    _refresh_row_colors();
}

void AccountConfigWidget::_on_cell_clicked(int row, int column)
{
    // Gives the date column editing on a single click; the other columns keep the table's usual
    // edit triggers.
    if (column != COL_DATE)
        return;
    if (QTableWidgetItem* item = m_table->item(row, column))
        m_table->editItem(item);
}

// This is the way to read a cell as input: a hint comes back as an empty string, whether it is
// recognised by the flag or by its text, so it can never be parsed as data.
QString AccountConfigWidget::_cell_text(int row, int column) const
{
    const QTableWidgetItem* item = m_table->item(row, column);
    if (!item || item->data(PLACEHOLDER_ROLE).toBool())
        return QString();
    const QString text = item->text().trimmed();
    return text == placeholders().at(column) ? QString() : text;
}

// Works from the cell texts each time. A missing or unreadable number becomes NaN, and NaN times
// anything stays NaN, so one test covers both cells.
void AccountConfigWidget::_update_amount(int row)
{
    QTableWidgetItem* amount = m_table->item(row, COL_AMOUNT);
    if (!amount)
        return;
    const ThemeColors& t = current_theme();
    const QString shares_text = _cell_text(row, COL_SHARES);
    const QString cost_text = _cell_text(row, COL_COST);
    // parse_decimal() of an empty text is nothing, so both cells must hold a number.
    const double value = parse_decimal(shares_text).value_or(NAN) * parse_decimal(cost_text).value_or(NAN);

    const QSignalBlocker block(m_table);
    // With 100 shares at 12.5 the product 1250 is formatted as 1250.00 and then grouped. A product
    // too large for a double is infinite and shows the dash as well.
    if (std::isfinite(value))
        set_cell(amount, group_thousands(QString::number(value, 'f', 2)), false, t.text);
    else
        set_cell(amount, AMOUNT_PLACEHOLDER, true, t.muted);
}

// Recomputes the colour of each cell and row number from the present selection and palette, so it
// can be called at any time and repeating it is harmless. It changes no text and no flag.
void AccountConfigWidget::_refresh_row_colors()
{
    const ThemeColors& t = current_theme();
    // Setting a foreground counts as an item change, and _on_item_changed() ends by calling this
    // method, so without the blocker the two would call each other.
    const QSignalBlocker block(m_table);
    const QItemSelectionModel* selection = m_table->selectionModel();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const bool selected = selection && selection->isRowSelected(row, QModelIndex());
        if (QTableWidgetItem* number = m_table->verticalHeaderItem(row))
            number->setForeground(QColor(selected ? SELECTED_COLOR : t.text));
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            QTableWidgetItem* item = m_table->item(row, column);
            if (!item)
                continue;
            const bool flagged = item->data(PLACEHOLDER_ROLE).toBool();
            const QString text = item->text().trimmed();
            // The first matching case wins: selection overrides everything, then the date and
            // amount columns apply their own rules, and the remaining columns are muted when they
            // show a hint.
            QString colour = t.text;
            if (selected)
                colour = SELECTED_COLOR;
            else if (column == COL_DATE)
                colour = (flagged || text.isEmpty() || text == DATE_PLACEHOLDER) ? t.muted
                         : is_today(text)                                        ? TODAY_COLOR
                                                                                 : t.text;
            else if (column == COL_AMOUNT)
                colour = (flagged || text.isEmpty() || text == AMOUNT_PLACEHOLDER) ? t.muted : t.text;
            else if (flagged || placeholders().contains(text))
                colour = t.muted;
            item->setForeground(QColor(colour));
        }
    }
}

void AccountConfigWidget::_fit_height(bool notify)
{
    fit_table_to_rows(m_table, HEADER_H, ROW_H, MAX_VISIBLE_ROWS);
    updateGeometry();
    // Tells the surroundings that the preferred height may have changed, once the table already
    // has its new size.
    if (notify)
        emit size_changed();
}

void AccountConfigWidget::_renumber_rows()
{
    number_table_rows(m_table);
}

void AccountConfigWidget::_remove_selected()
{
    // currentRow() is -1 when no cell is current, and then there is nothing to remove.
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    m_table->removeRow(row);
    // Header numbers move with their rows: after removing the second of three rows, the labels
    // would read 1 and 3.
    _renumber_rows();
    // The table is never left without a row. _add_row() fits the height itself, so only the other
    // branch has to do it.
    if (m_table->rowCount() == 0)
        _add_row({}, {}, {}, {}, false);
    else
        _fit_height();
    _refresh_row_colors();
}

std::optional<double> AccountConfigWidget::_parse_total_capital() const
{
    // Bad input is reported by throwing Error, so callers need a try block; an empty optional is a
    // valid result and is passed on as such.
    return parse_total_capital(m_capital->text());
}

bool AccountConfigWidget::is_looking_up() const
{
    // The pending purpose doubles as the busy state, so it has to be reset on each way out of a
    // lookup.
    return m_pending != Pending::None;
}

void AccountConfigWidget::_set_busy(bool busy)
{
    // While lookups run the rows must stay as they were read: the answers are applied
    // to them by position.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_table, m_capital, m_pick, m_pick_btn, m_add_btn, m_remove_btn, m_save_btn})
        w->setEnabled(!busy);
    m_busy->setVisible(busy);
    if (busy)
        m_busy->findChild<QPushButton*>(QStringLiteral("LookupCancelBtn"))->setFocus();
}

// Abandons the batch and forgets what it was for. The cells were not touched while it ran, so the
// user gets the table back just as it was.
void AccountConfigWidget::_cancel_lookups()
{
    m_lookups->cancel();
    m_pending = Pending::None;
    m_pending_rows.clear();
    _set_busy(false);
}

void AccountConfigWidget::_on_lookups_finished(const QList<LookupOutcome>& outcomes)
{
    const Pending pending = m_pending;
    // Cleared and unlocked before the finish method runs, because that may show message boxes or
    // return early, and the inputs must not stay disabled then. The local copy still says which
    // method to call; with None the outcomes are dropped.
    m_pending = Pending::None;
    _set_busy(false);
    if (pending == Pending::Save)
        _finish_save(outcomes);
    else if (pending == Pending::Pick)
        _finish_pick(outcomes);
}

void AccountConfigWidget::_on_pick_analyze()
{
    // Both the button and Enter in the field lead here, and a second start would overwrite the
    // purpose of the lookup in progress.
    if (is_looking_up())
        return;
    const QString title = QStringLiteral("选股建议");
    const QString text = m_pick->text().trimmed();
    if (text.isEmpty()) {
        message_box::warning(this, title, QStringLiteral("请输入股票代码或名称。"));
        return;
    }
    try {
        // The capital first: a bad capital stops before any lookup.
        (void)_parse_total_capital();
    } catch (const Error& e) {
        message_box::warning(this, title, e.message());
        return;
    }
    // Purpose and busy state are set before the start, so they are already in place whenever the
    // batch reports back.
    m_pending = Pending::Pick;
    _set_busy(true);
    m_lookups->start({text});
}

// Parses the capital again, this time for its value; the earlier call in _on_pick_analyze() only
// checked it.
void AccountConfigWidget::_finish_pick(const QList<LookupOutcome>& outcomes)
{
    const QString title = QStringLiteral("选股建议");
    std::optional<double> capital;
    try {
        capital = _parse_total_capital();
    } catch (const Error& e) {
        message_box::warning(this, title, e.message());
        return;
    }
    // One query was sent, so exactly one outcome is expected; any other number is replaced by a
    // default-constructed outcome.
    LookupOutcome outcome = outcomes.size() == 1 ? outcomes.first() : LookupOutcome{};
    // A false result ends the pick without a message. The hit is examined only afterwards, since
    // the outcome may have been settled by the choice.
    if (!choose_among_candidates(this, QString(), m_pick->text().trimmed(), outcome))
        return;
    if (!outcome.hit) {
        message_box::warning(this, title, lookup_error_for_user(outcome.error));
        return;
    }
    const StockHit hit = *outcome.hit;
    // Replaces what was typed with the stock that was found, so the user can see what the analysis
    // is about.
    m_pick->setText(hit.name.isEmpty() ? hit.code : hit.name);
    emit pick_analyze_requested(hit.code, capital, hit.name);
}

HoldingRowText AccountConfigWidget::_row_text(int row) const
{
    // The amount is left out because it is derived from shares and cost and is not stored with the
    // holding.
    return {_cell_text(row, COL_CODE), _cell_text(row, COL_SHARES), _cell_text(row, COL_COST),
            _cell_text(row, COL_DATE)};
}

// A stock known since the file was read, or since its lookup, needs no service; one known
// by its code alone is asked for its name (a code lookup never fails).
QList<int> AccountConfigWidget::_rows_to_resolve() const
{
    // The two lists run in parallel, one entry per table row, blank rows included, so an index in
    // them is a table row. For a fully known stock, one known by code alone and an unknown one,
    // the flags are false, true, true.
    QList<HoldingRowText> rows;
    QList<bool> needs_lookup;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        rows.append(_row_text(row));
        const std::optional<StockHit> known = _known_stock(row);
        needs_lookup.append(!known || known->name.isEmpty());
    }
    return rows_to_look_up(rows, needs_lookup);
}

// Turns the filled rows into holdings in table order and throws at the first bad one. Rows before
// it keep their refreshed names and remembered stocks, although nothing has been saved.
QList<Holding> AccountConfigWidget::_parse_rows(const QHash<int, LookupOutcome>& resolved)
{
    QHash<QString, QString> known_names;
    for (const Holding& h : m_provider->get_holdings())
        known_names.insert(h.code, h.name);

    const ThemeColors& t = current_theme();
    QList<Holding> holdings;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const HoldingRowText text = _row_text(row);
        // Blank rows are skipped, not reported, so an unused row does not prevent a save.
        if (is_blank_row(text))
            continue;
        // The result is not a return value: an incomplete row has to stop the loop by throwing,
        // before its stock is determined.
        check_row_filled(row, text);

        // Rows that needed no lookup have no entry here; they pass a null pointer and rely on what
        // _known_stock() gives.
        const auto found = resolved.constFind(row);
        const StockHit hit = stock_of_row(row, _known_stock(row), found != resolved.cend() ? &*found : nullptr);

        // Show the stock's own name, so the user sees what each row was taken for, even
        // when a later row stops the save.
        const QString display = hit.name.isEmpty() ? hit.code : hit.name;
        QTableWidgetItem* code_item = m_table->item(row, COL_CODE);
        if (code_item->text().trimmed() != display) {
            {
                const QSignalBlocker block(m_table);
                set_cell(code_item, display, false, t.text);
            }
            _refresh_row_colors();  // white again if the row is selected
        }
        {
            const QSignalBlocker block(m_table);
            // Runs after the text was replaced, so the displayed name becomes the new reference.
            // If a later row fails, the next save can reuse this stock without looking it up
            // again, provided it has a name.
            remember_stock(code_item, hit);
        }
        holdings.append(holding_of_row(row, text, hit, known_names));
    }
    return holdings;
}

void AccountConfigWidget::_save()
{
    if (is_looking_up())
        return;
    try {
        (void)_parse_total_capital();
    } catch (const Error& e) {
        message_box::warning(this, QStringLiteral("校验失败"), e.message());
        return;
    }
    // The row numbers are kept in a member because the answers arrive later and carry only their
    // position in the batch.
    m_pending_rows = _rows_to_resolve();
    if (m_pending_rows.isEmpty()) {
        // With nothing to look up, the save continues directly and the widget never enters the
        // busy state.
        _finish_save({});
        return;
    }
    QStringList queries;
    for (int row : std::as_const(m_pending_rows))
        queries.append(_cell_text(row, COL_CODE));
    // The queries were built in the order of m_pending_rows, which is what lets _finish_save()
    // match answers to rows.
    m_pending = Pending::Save;
    _set_busy(true);
    m_lookups->start(queries);
}

void AccountConfigWidget::_finish_save(const QList<LookupOutcome>& outcomes)
{
    QHash<int, LookupOutcome> resolved;
    // Pairs by position: pending rows 0 and 3 with two outcomes give row 0 the first and row 3 the
    // second. The double bound stops at the shorter list.
    for (qsizetype i = 0; i < outcomes.size() && i < m_pending_rows.size(); ++i)
        resolved.insert(m_pending_rows.at(i), outcomes.at(i));
    // Copied and cleared at once, so that none of the early returns below leaves old row numbers
    // for the next save.
    const QList<int> rows = m_pending_rows;
    m_pending_rows.clear();

    // A name part that fits several stocks is the user's to choose, row by row; giving
    // up a choice gives up the save.
    for (int row : rows) {
        // A non-const lookup, so the user's choice can be written into the stored outcome that
        // _parse_rows() reads next.
        const auto found = resolved.find(row);
        if (found != resolved.end() &&
            !choose_among_candidates(this, row_prefix(row), _cell_text(row, COL_CODE), *found))
            return;
    }

    std::optional<double> capital;
    QList<Holding> holdings;
    try {
        // Capital and rows are both parsed completely before the provider is called, so a
        // validation error never leads to a partial save.
        capital = _parse_total_capital();
        holdings = _parse_rows(resolved);
    } catch (const Error& e) {
        message_box::warning(this, QStringLiteral("校验失败"), e.message());
        return;
    }
    try {
        // Catches std::exception, wider than the Error of the parsing step, so that other failures
        // while writing are also shown to the user and saved() is not emitted.
        m_provider->save_holdings(holdings, capital);
    } catch (const std::exception& e) {
        message_box::warning(this, QStringLiteral("保存失败"), error_text(e));
        return;
    }
    // Emitted only after the provider returned without throwing, and before the confirmation, so
    // listeners do not wait for the message box.
    emit saved();
    message_box::information(this, QStringLiteral("已保存"), QStringLiteral("账户持仓已保存。"));
}

}  // namespace zorvane

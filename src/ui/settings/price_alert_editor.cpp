/*
 * Edits the price alerts as a table with a stock, a condition and a threshold per row, and stores
 * them as one list. A save checks the typed text of the rows, then sends the stocks not yet known
 * to a batch lookup; the batch's answer, or an empty one when nothing needs looking up, goes to
 * _finish_save, which completes the alerts and writes them. Between the two steps the thresholds
 * and looked-up rows are kept by table row number, so the table is disabled while lookups run.
 */
#include "ui/settings/price_alert_editor.h"

#include "models/errors.h"
#include "storage/ui_settings.h"
#include "ui/settings/cell_delegates.h"
#include "market/lookup_batch.h"
#include "ui/settings/stock_editor.h"
#include "ui/settings/stock_choice.h"
#include "ui/common/message_box.h"
#include "ui/common/row_table.h"
#include "ui/common/styles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

namespace zorvane {
namespace {

const QString TITLE = QStringLiteral("价格提醒");

// The order of the entries in the condition list. Each entry carries its key as data and is found
// again by that key, so the order has no effect on what is stored. The first entry is what a new
// row starts with.
const PriceAlert::Condition CONDITIONS[] = {PriceAlert::Condition::PriceAtLeast, PriceAlert::Condition::PriceAtMost,
                                            PriceAlert::Condition::RiseAtLeast, PriceAlert::Condition::FallAtLeast};

bool is_change_condition(PriceAlert::Condition condition)
{
    return condition == PriceAlert::Condition::RiseAtLeast || condition == PriceAlert::Condition::FallAtLeast;
}

// Gives the fewest digits that read back as the same double, without an exponent: 5.0 becomes "5"
// and 12.35 stays "12.35".
QString plain_number(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// The threshold typed into a row; a change may carry its "%".
std::optional<double> parse_threshold(QString text, PriceAlert::Condition condition)
{
    text = text.trimmed();
    // "5 %" becomes 5 for a rise or fall. For a price condition the sign is left in place, so the
    // conversion below fails and the row is refused.
    if (is_change_condition(condition) && text.endsWith(u'%'))
        text = text.chopped(1).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The condition list fills its cell exactly, like the table's text editors.
QString condition_box_sheet()
{
    // The colours are written into the sheet as fixed values, so boxes already made keep the old
    // ones until apply_theme() sets a new sheet.
    const ThemeColors& t = current_theme();
    return QStringLiteral(
               "QComboBox { background-color: %1; color: %2; border: 0px; border-radius: 0px;"
               " padding: 0px 4px; min-height: 0px; font-size: 12px; }"
               " QComboBox QAbstractItemView { background-color: %1; color: %2;"
               " selection-background-color: %3; }")
        .arg(t.input_bg, t.text, t.sel_bg);
}

}  // namespace

PriceAlertEditor::PriceAlertEditor(const QString& settings_path, QWidget* parent)
    : QWidget(parent), m_settings_path(settings_path)
{
    // The table must exist before rows are added. If nothing is stored, one blank row is added so
    // that there is something to type into.
    _build();
    const QList<PriceAlert> alerts =
        m_settings_path.isEmpty() ? QList<PriceAlert>() : get_price_alerts(m_settings_path);
    for (const PriceAlert& alert : alerts)
        _add_row(&alert, false);
    if (alerts.isEmpty())
        _add_row(nullptr, false);
}

void PriceAlertEditor::_build()
{
    // The buttons take exactly the height the size fitting reckons with.
    setStyleSheet(QStringLiteral("QPushButton { min-height: 20px; max-height: 20px; }"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(SPACING);

    m_hint = new QLabel(QStringLiteral("行情刷新时检查，条件成立时在托盘提醒一次，不再成立后重新生效。\n"
                                       "股票填代码或名称；涨幅、跌幅按百分数填写，如 5 即 5%。"),
                        this);
    m_hint->setObjectName(QStringLiteral("AlertHint"));
    m_hint->setTextFormat(Qt::PlainText);
    root->addWidget(m_hint);

    m_table = new QTableWidget(0, COLUMN_COUNT, this);
    m_table->setObjectName(QStringLiteral("AlertTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("股票"), QStringLiteral("条件"), QStringLiteral("数值")});
    QHeaderView* header = m_table->horizontalHeader();
    header->setFixedHeight(HEADER_H);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(COL_STOCK, QHeaderView::Stretch);
    header->resizeSection(COL_CONDITION, 104);
    header->resizeSection(COL_VALUE, 96);
    QHeaderView* rows = m_table->verticalHeader();
    rows->setVisible(true);
    rows->setFixedWidth(22);
    rows->setMinimumSectionSize(ROW_H);
    rows->setDefaultSectionSize(ROW_H);
    // Fixed rows cannot be dragged to another height, which _fit_height() relies on when it
    // reckons with ROW_H for each row.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultAlignment(Qt::AlignCenter);
    m_table->setShowGrid(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One delegate serves both text columns; the condition column has a combo box in each cell
    // instead. The view does not take ownership of a delegate, so the table is made its parent.
    auto* compact = new detail::CompactTextDelegate(m_table);
    m_table->setItemDelegateForColumn(COL_STOCK, compact);
    m_table->setItemDelegateForColumn(COL_VALUE, compact);
    root->addWidget(m_table);

    const EditorButtons buttons = make_editor_buttons(this, QStringLiteral("停止查询，提醒保持不变"));
    m_add_btn = buttons.add;
    m_add_btn->setObjectName(QStringLiteral("AlertAddBtn"));
    m_add_btn->setToolTip(QStringLiteral("新增一条提醒"));
    m_remove_btn = buttons.remove;
    m_remove_btn->setObjectName(QStringLiteral("AlertRemoveBtn"));
    m_remove_btn->setToolTip(QStringLiteral("删除当前行"));
    m_save_btn = buttons.save;
    m_save_btn->setObjectName(QStringLiteral("AlertSaveBtn"));
    m_busy = buttons.busy;
    root->addLayout(buttons.row);
    root->addStretch(1);

    m_lookups = new StockLookupBatch(this);
    // The busy state ends before _finish_save(), which can return early at several points and
    // would otherwise leave the editor disabled.
    connect(m_lookups, &StockLookupBatch::finished, this, [this](const QList<LookupOutcome>& outcomes) {
        m_saving = false;
        _set_busy(false);
        _finish_save(outcomes);
    });
    connect(buttons.cancel, &QPushButton::clicked, this, &PriceAlertEditor::_cancel_lookups);
    // The lambda lets the default arguments apply; the bool that clicked() carries does not fit
    // the first parameter.
    connect(m_add_btn, &QPushButton::clicked, this, [this] { _add_row(); });
    connect(m_remove_btn, &QPushButton::clicked, this, &PriceAlertEditor::_remove_selected);
    connect(m_save_btn, &QPushButton::clicked, this, &PriceAlertEditor::_save);
}

void PriceAlertEditor::_add_row(const PriceAlert* alert, bool focus)
{
    const int row = m_table->rowCount();
    {
        // Silences the table's own signals while the row is half built. The model is a separate
        // object and still tells the view about the new row.
        const QSignalBlocker block(m_table);
        m_table->insertRow(row);
        auto* stock = new QTableWidgetItem;
        stock->setTextAlignment(Qt::AlignCenter);
        if (alert)
            remember_stock_cell(stock, alert->code, alert->name);
        m_table->setItem(row, COL_STOCK, stock);
        auto* value = new QTableWidgetItem(alert ? plain_number(alert->threshold) : QString());
        value->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(row, COL_VALUE, value);
        // The cell under the list is never edited itself.
        auto* under = new QTableWidgetItem;
        under->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_table->setItem(row, COL_CONDITION, under);
    }
    auto* box = new QComboBox(m_table);
    box->setObjectName(QStringLiteral("AlertCondition"));
    box->setStyleSheet(condition_box_sheet());
    for (const PriceAlert::Condition condition : CONDITIONS)
        box->addItem(condition_label(condition), condition_key(condition));
    if (alert)
        box->setCurrentIndex(box->findData(condition_key(alert->condition)));
    // Hands the box to the table, which places it over the cell.
    m_table->setCellWidget(row, COL_CONDITION, box);
    _renumber_rows();
    _fit_height();

    // Rows that are loaded, or put in for the last one removed, stop here; a row the user asked
    // for is selected and opens its stock cell for typing.
    if (!focus)
        return;
    m_table->selectRow(row);
    m_table->setCurrentCell(row, COL_STOCK);
    m_table->scrollToItem(m_table->item(row, COL_STOCK));
    m_table->editItem(m_table->item(row, COL_STOCK));
}

void PriceAlertEditor::_remove_selected()
{
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    m_table->removeRow(row);
    // The table is not left without a row. _add_row() numbers and fits the table itself, so
    // nothing more is needed here.
    if (m_table->rowCount() == 0) {
        _add_row(nullptr, false);
        return;
    }
    _renumber_rows();
    _fit_height();
}

void PriceAlertEditor::_renumber_rows()
{
    number_table_rows(m_table);
}

// With notify off the table is refitted silently. preferred_height() needs this: a size_changed
// handler that asks for the height would otherwise set off the signal again without end.
void PriceAlertEditor::_fit_height(bool notify)
{
    fit_table_to_rows(m_table, HEADER_H, ROW_H, MAX_VISIBLE_ROWS);
    updateGeometry();
    if (notify)
        emit size_changed();
}

int PriceAlertEditor::preferred_height()
{
    _fit_height(false);
    // Adds up hint, gap, table, gap and buttons. The table counts by its minimum height, read
    // after the refit above, and the buttons by the constant BUTTONS_H.
    return m_hint->sizeHint().height() + SPACING + m_table->minimumHeight() + SPACING + BUTTONS_H;
}

void PriceAlertEditor::apply_theme()
{
    for (QComboBox* box : m_table->findChildren<QComboBox*>())
        box->setStyleSheet(condition_box_sheet());
}

bool PriceAlertEditor::is_looking_up() const
{
    // True from the start of the lookups until they finish or are cancelled. A save that needs no
    // lookup does not set it.
    return m_saving;
}

QString PriceAlertEditor::_cell_text(int row, int column) const
{
    const QTableWidgetItem* item = m_table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

QComboBox* PriceAlertEditor::_condition_box(int row) const
{
    return qobject_cast<QComboBox*>(m_table->cellWidget(row, COL_CONDITION));
}

bool PriceAlertEditor::_row_is_empty(int row) const
{
    // The condition is left out because its list has an entry selected even in an untouched row. A
    // row with nothing but a condition chosen therefore counts as blank.
    return _cell_text(row, COL_STOCK).isEmpty() && _cell_text(row, COL_VALUE).isEmpty();
}

// Fills in just the code and name. A caller that wants a complete alert must set the condition and
// threshold, as _finish_save() does; _save() uses the result merely as a yes or no.
std::optional<PriceAlert> PriceAlertEditor::_known_stock(int row) const
{
    const std::optional<StockHit> hit = known_stock_cell(m_table->item(row, COL_STOCK));
    if (!hit)
        return std::nullopt;
    PriceAlert alert;
    alert.code = hit->code;
    alert.name = hit->name;
    return alert;
}

void PriceAlertEditor::_warn(const QString& text)
{
    message_box::warning(this, TITLE, text);
}

void PriceAlertEditor::_set_busy(bool busy)
{
    // While lookups run the rows must stay as they were read: the answers are applied to
    // them by position.
    for (QWidget* w : std::initializer_list<QWidget*>{m_table, m_add_btn, m_remove_btn, m_save_btn})
        w->setEnabled(!busy);
    m_busy->setVisible(busy);
    // The button just pressed is now disabled, so the keyboard focus moves to the one that can
    // still be used. It is found by object name, so the strip must contain a button of that name.
    if (busy)
        m_busy->findChild<QPushButton*>(QStringLiteral("LookupCancelBtn"))->setFocus();
}

void PriceAlertEditor::_cancel_lookups()
{
    // Stops the batch first, then drops what was kept for its answer. The cells are not touched,
    // so the user can go on from the typed text.
    m_lookups->cancel();
    m_saving = false;
    m_pending_rows.clear();
    m_pending_values.clear();
    _set_busy(false);
}

void PriceAlertEditor::_save()
{
    if (m_saving)
        return;
    if (m_settings_path.isEmpty()) {
        _warn(QStringLiteral("未找到本地设置文件，无法保存。"));
        return;
    }
    // Every row's own checks come first: a typing slip stops the save before any lookup.
    QMap<int, double> values;
    // These two lists grow in step: if rows 0 and 2 need a lookup, to_look_up is {0, 2}, and the
    // second outcome belongs to row 2.
    QList<int> to_look_up;
    QStringList queries;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // Blank rows are passed over without a warning and so do not reach the stored list.
        if (_row_is_empty(row))
            continue;
        const QString prefix = row_prefix(row);
        const QString stock = _cell_text(row, COL_STOCK);
        const QString value_text = _cell_text(row, COL_VALUE);
        if (stock.isEmpty()) {
            _warn(prefix + QStringLiteral("请填股票代码或名称"));
            return;
        }
        if (value_text.isEmpty()) {
            _warn(prefix + QStringLiteral("请填提醒数值"));
            return;
        }
        // The condition is needed before the number can be read, since it decides whether a "%" is
        // allowed.
        const auto condition = condition_from_key(_condition_box(row)->currentData().toString());
        const auto value = parse_threshold(value_text, condition.value_or(PriceAlert::Condition::PriceAtLeast));
        if (!value) {
            _warn(prefix + QStringLiteral("数值“%1”不是有效的数字").arg(value_text));
            return;
        }
        // A fall is entered as a positive number too: 5 under the fall condition, not -5.
        if (*value <= 0) {
            _warn(prefix + QStringLiteral("数值须大于 0"));
            return;
        }
        values.insert(row, *value);
        if (!_known_stock(row)) {
            to_look_up.append(row);
            queries.append(stock);
        }
    }
    // Set even when no lookup is needed, because _finish_save() takes its rows and thresholds from
    // here in both cases.
    m_pending_values = values;
    m_pending_rows = to_look_up;
    if (queries.isEmpty()) {
        _finish_save({});
        return;
    }
    // Both are set before start(), so that the finished handler has the busy state to undo however
    // soon it runs.
    m_saving = true;
    _set_busy(true);
    m_lookups->start(queries);
}

void PriceAlertEditor::_finish_save(const QList<LookupOutcome>& outcomes)
{
    QHash<int, LookupOutcome> resolved;
    // Pairs each outcome with its row by position, stopping at the shorter list. The direct call
    // from _save() passes no outcomes, so the map stays empty.
    for (qsizetype i = 0; i < outcomes.size() && i < m_pending_rows.size(); ++i)
        resolved.insert(m_pending_rows.at(i), outcomes.at(i));
    // Copied and cleared at once, so none of the early returns below leaves old rows behind for
    // the next save.
    const QMap<int, double> values = m_pending_values;
    m_pending_rows.clear();
    m_pending_values.clear();

    QList<PriceAlert> alerts;
    // The map is sorted by row, so warnings and the stored list follow the order of the table. The
    // first row that fails ends the save.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int row = it.key();
        std::optional<PriceAlert> alert = _known_stock(row);
        if (!alert) {
            const QString prefix = row_prefix(row);
            const auto found = resolved.find(row);
            // A name part that fits several stocks is the user's to choose; giving up the
            // choice gives up the save.
            if (found != resolved.end() && !choose_among_candidates(this, prefix, _cell_text(row, COL_STOCK), *found))
                return;
            // Covers both a row with no outcome at all and a lookup that found no stock; just the
            // second has an error text of its own.
            if (found == resolved.end() || !found->hit) {
                const QString error = found == resolved.cend() ? QStringLiteral("查询失败：未知错误") : found->error;
                _warn(prefix + lookup_error_for_user(error));
                return;
            }
            // Show the stock's own name, so the user sees what each row was taken for, even
            // when a later row stops the save.
            const QSignalBlocker block(m_table);
            remember_stock_cell(m_table->item(row, COL_STOCK), found->hit->code, found->hit->name);
            // Reads the stock back from the cell, so a looked-up row continues exactly like one
            // known from the start. The lines below dereference the result, so the cell must be
            // recognised as known once it has been filled.
            alert = _known_stock(row);
        }
        alert->condition = condition_from_key(_condition_box(row)->currentData().toString())
                               .value_or(PriceAlert::Condition::PriceAtLeast);
        alert->threshold = it.value();
        alerts.append(*alert);
    }
    // The list is written in one call after the last row is settled, so a row that fails leaves
    // the stored alerts as they were. If all rows are blank, an empty list is written.
    try {
        set_price_alerts(m_settings_path, alerts);
    } catch (const std::exception& e) {
        message_box::warning(this, QStringLiteral("保存失败"), QStringLiteral("价格提醒未能保存：\n") + error_text(e));
        return;
    }
    // Emitted before the confirmation box, so listeners need not wait for the user to close it.
    emit saved();
    message_box::information(this, TITLE, QStringLiteral("价格提醒已保存。"));
}

}  // namespace zorvane

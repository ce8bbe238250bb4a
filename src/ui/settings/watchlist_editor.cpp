/*
 * Edits the watchlist as a one-column table and stores it in two steps. save() gathers the rows
 * whose stock is not known yet and hands their texts to the lookup batch, whose finished signal
 * leads to finish_save(). That method writes each hit into its cell, then reads all rows back
 * through known_stock() and stores the result. m_pending_rows links the two steps by holding the
 * table row of each query.
 */
#include "ui/settings/watchlist_editor.h"

#include "market/lookup_batch.h"
#include "models/errors.h"
#include "ui/common/message_box.h"
#include "ui/settings/stock_editor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zorvane {
namespace {

const QString TITLE = QStringLiteral("自选");

}  // namespace

WatchlistEditor::WatchlistEditor(const QString& settings_path, QWidget* parent)
    : QWidget(parent), m_settings_path(settings_path)
{
    setObjectName(QStringLiteral("WatchlistEditor"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(6);
    auto* hint = new QLabel(QStringLiteral("关注但未持有的股票，显示在持仓面板下方。股票填代码或名称。"), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    root->addWidget(hint);

    m_table = new QTableWidget(0, 1, this);
    m_table->setObjectName(QStringLiteral("WatchlistTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("股票代码或名称")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setFixedHeight(24);
    m_table->verticalHeader()->setDefaultSectionSize(ROW_H);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(m_table);

    const EditorButtons buttons = make_editor_buttons(this, QStringLiteral("停止查询，自选保持不变"));
    m_add_btn = buttons.add;
    m_remove_btn = buttons.remove;
    m_save_btn = buttons.save;
    m_save_btn->setObjectName(QStringLiteral("WatchlistSaveBtn"));
    m_busy = buttons.busy;
    root->addLayout(buttons.row);
    root->addStretch(1);

    m_lookups = new StockLookupBatch(this);
    connect(m_lookups, &StockLookupBatch::finished, this, &WatchlistEditor::finish_save);
    // Cancelling undoes what save() set up: the pending rows are forgotten and the table and save
    // button are usable again. Nothing is written to the file, and the typed texts stay in their
    // cells.
    connect(buttons.cancel, &QPushButton::clicked, this, [this] {
        m_lookups->cancel();
        m_pending_rows.clear();
        m_busy->hide();
        m_save_btn->setEnabled(true);
        m_table->setEnabled(true);
    });
    connect(m_add_btn, &QPushButton::clicked, this, [this] { add_row(); });
    connect(m_remove_btn, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        // currentRow() is -1 while no row is current, as in an empty table.
        if (row >= 0) {
            m_table->removeRow(row);
            emit size_changed();
        }
    });
    connect(m_save_btn, &QPushButton::clicked, this, &WatchlistEditor::save);

    if (!settings_path.isEmpty()) {
        for (const WatchItem& item : get_watchlist(settings_path)) {
            add_row();
            // add_row() appends at the end, so the last row is the one just created. Remembering
            // code and name here lets an unedited row be saved without a lookup.
            remember_stock_cell(m_table->item(m_table->rowCount() - 1, 0), item.code, item.name);
        }
    }
}

void WatchlistEditor::add_row(const QString& text)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, new QTableWidgetItem(text));
    emit size_changed();
}

// Replaces the table's own size hint in the layout's height with what the rows need: 24 for the
// header, the frame on both sides, and 26 per row. An empty table counts as one row (26), three
// rows give 78, and twelve are capped at eight (208), beyond which the table scrolls.
int WatchlistEditor::preferred_height() const
{
    const int rows = std::max(1, std::min(int(m_table->rowCount()), MAX_VISIBLE_ROWS));
    return layout()->sizeHint().height() - m_table->sizeHint().height() + 24 + 2 * m_table->frameWidth() + rows * ROW_H;
}

bool WatchlistEditor::is_looking_up() const
{
    return m_lookups->is_running();
}

std::optional<WatchItem> WatchlistEditor::known_stock(int row) const
{
    const std::optional<StockHit> hit = known_stock_cell(m_table->item(row, 0));
    if (!hit)
        return std::nullopt;
    return WatchItem{hit->code, hit->name};
}

void WatchlistEditor::warn(const QString& text)
{
    message_box::warning(this, TITLE, text);
}

void WatchlistEditor::save()
{
    // A second start would overwrite m_pending_rows while the results of the first are still
    // expected.
    if (m_lookups->is_running())
        return;
    if (m_settings_path.isEmpty()) {
        warn(QStringLiteral("未找到本地设置文件，无法保存。"));
        return;
    }
    QStringList queries;
    m_pending_rows.clear();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, 0);
        const QString text = item ? item->text().trimmed() : QString();
        // Blank rows are not looked up and drop out of the saved list later, as their text matches
        // no remembered stock.
        if (text.isEmpty() || known_stock(row))
            continue;
        // Both lists grow together, so query i belongs to row m_pending_rows[i]. If row 0 is
        // known, row 1 blank and rows 2 and 3 newly typed, the pending rows are 2 and 3, and the
        // second outcome goes to row 3.
        m_pending_rows.append(row);
        queries.append(text);
    }
    // With nothing to look up, the list is stored at once; the empty outcome list skips the loop
    // that fills in hits.
    if (queries.isEmpty()) {
        finish_save({});
        return;
    }
    m_busy->show();
    m_save_btn->setEnabled(false);
    m_table->setEnabled(false);
    m_lookups->start(queries);
}

void WatchlistEditor::finish_save(const QList<LookupOutcome>& outcomes)
{
    m_busy->hide();
    m_save_btn->setEnabled(true);
    m_table->setEnabled(true);
    for (qsizetype i = 0; i < outcomes.size() && i < m_pending_rows.size(); ++i) {
        const int row = m_pending_rows.at(i);
        const LookupOutcome& outcome = outcomes.at(i);
        // The first row without a hit ends the save before anything is written. Rows resolved
        // ahead of it already remember their stock, so the next attempt does not look them up
        // again.
        if (!outcome.hit) {
            warn(row_prefix(row) + lookup_error_for_user(outcome.error));
            m_pending_rows.clear();
            return;
        }
        remember_stock_cell(m_table->item(row, 0), outcome.hit->code, outcome.hit->name);
    }
    m_pending_rows.clear();
    // The list is built from the whole table, in row order, since it must hold the rows known
    // beforehand as well as those just resolved. Of equal entries only the first is kept.
    QList<WatchItem> items;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const std::optional<WatchItem> item = known_stock(row);
        if (item && !items.contains(*item))
            items.append(*item);
    }
    // A failed write is reported and ends here, so saved() is emitted only after set_watchlist()
    // returned normally. The table keeps its rows for another try.
    try {
        set_watchlist(m_settings_path, items);
    } catch (const std::exception& e) {
        warn(QStringLiteral("自选未能保存：\n") + error_text(e));
        return;
    }
    emit saved();
    message_box::information(this, TITLE, QStringLiteral("自选已保存。"));
}

}  // namespace zorvane

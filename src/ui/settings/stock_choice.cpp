/*
 * Asks the user to pick one stock when a lookup matched several. The constructor lists the
 * candidates, choose_stock() runs the dialog modally, and chosen() maps the selected row back to
 * its candidate. choose_among_candidates() wraps this for an editor's lookup result, writing the
 * choice into the outcome it was given.
 */
#include "ui/settings/stock_choice.h"

#include "ui/common/styles.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvane {

// The dialog keeps its own copy of the candidates, and chosen() indexes that copy by row, so the
// list must show them in this order, unsorted and unfiltered.
StockChoiceDialog::StockChoiceDialog(QWidget* parent, const QString& prompt, const QList<StockHit>& candidates)
    : QDialog(parent), m_candidates(candidates)
{
    setObjectName(QStringLiteral("StockChoiceDialog"));
    setWindowTitle(QStringLiteral("选择股票"));
    setStyleSheet(dialog_style());
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(prompt, this);
    text->setObjectName(QStringLiteral("StockChoicePrompt"));
    text->setTextFormat(Qt::PlainText);  // holds what the user typed
    text->setWordWrap(true);
    layout->addWidget(text);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("StockChoiceList"));
    for (const StockHit& hit : candidates) {
        // A stock without a name shows its code in both places, as in "600000（600000）", rather
        // than an empty name.
        const QString name = hit.name.isEmpty() ? hit.code : hit.name;
        m_list->addItem(QStringLiteral("%1（%2）").arg(name, hit.code));
    }
    if (!candidates.isEmpty())
        m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("StockChoiceOkBtn"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("StockChoiceCancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(320, 260);
}

std::optional<StockHit> StockChoiceDialog::chosen() const
{
    // Without a selection currentRow() is -1, which happens with an empty candidate list, where
    // "确定" can still be pressed.
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_candidates.size())
        return std::nullopt;
    return m_candidates.at(row);
}

std::optional<StockHit> choose_stock(QWidget* parent, const QString& prompt, const QList<StockHit>& candidates)
{
    StockChoiceDialog dialog(parent, prompt, candidates);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

bool choose_among_candidates(QWidget* parent, const QString& prefix, const QString& query, LookupOutcome& outcome)
{
    // True means only that the user did not cancel. An outcome with neither hit nor candidates
    // also passes, so the caller must still check the hit.
    if (outcome.hit || outcome.candidates.isEmpty())
        return true;
    // Both values go into one arg() call, so a "%1" typed in the query stays literal text.
    const QString prompt = QStringLiteral("%1“%2”对应多只股票，请选择：").arg(prefix, query);
    outcome.hit = choose_stock(parent, prompt, outcome.candidates);
    return outcome.hit.has_value();
}

}  // namespace zorvane

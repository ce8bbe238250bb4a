#pragma once

// The choice an editor offers when a typed name part fits several stocks ("平安":
// 平安银行, 中国平安…): a list of "name（code）", the first one selected, "确定" and "取消".

#include "market/lookup_batch.h"
#include "models/stock_hit.h"

#include <QDialog>
#include <QList>
#include <optional>

class QListWidget;

namespace zorvane {

class StockChoiceDialog : public QDialog {
    Q_OBJECT
public:
    StockChoiceDialog(QWidget* parent, const QString& prompt, const QList<StockHit>& candidates);

    QListWidget* list() const { return m_list; }
    // The candidate selected now; none when nothing is.
    std::optional<StockHit> chosen() const;

private:
    QListWidget* m_list = nullptr;
    QList<StockHit> m_candidates;
};

// Shows the choice modally; the stock chosen, or none when the user cancels.
std::optional<StockHit> choose_stock(QWidget* parent, const QString& prompt, const QList<StockHit>& candidates);

// Where a lookup found several candidates, asks the user which one the row (named by
// `prefix`, "第 2 行") means and takes it as the hit. False when the user cancels.
bool choose_among_candidates(QWidget* parent, const QString& prefix, const QString& query, LookupOutcome& outcome);

}  // namespace zorvane

#pragma once

// The panel's line of market indices under its header: each index's name, level and
// change in percent, coloured by the sign of the change. Names come from the quote
// service and are shown as plain text. Hidden when there is nothing to show.

#include "models/records.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace zorvane {

class IndexLine : public QWidget {
    Q_OBJECT
public:
    explicit IndexLine(QWidget* parent = nullptr);

    // One entry per quote, in the order given; an empty list hides the line.
    void update_indices(const QList<Quote>& quotes);
    // Recolours the entries after a theme or colour-convention change.
    void apply_theme();
    // What each entry reads ("上证指数 3,050.12 +0.52%"), for tests and the tooltip.
    QStringList texts() const;
    QList<QColor> colors() const;

private:
    void render();

    QHBoxLayout* m_layout = nullptr;
    QList<QLabel*> m_labels;
    QList<Quote> m_quotes;
};

// "上证指数 3,050.12 +0.52%": the one form of an index entry (panel and tray tooltip); an
// index without a level reads "—".
QString index_entry_text(const Quote& quote);

}  // namespace zorvane

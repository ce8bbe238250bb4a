/*
 * Keeps one plain text label per market index in a horizontal row and rewrites the labels in place
 * as quotes arrive. The quotes are stored first, the label list is then grown or cut to the same
 * length, and one pass sets texts and colours. A theme change repeats only that last pass over the
 * stored quotes. The row hides itself for an empty list, and the panel reads that state when it
 * works out its own size.
 */
#include "ui/shell/index_line.h"

#include "models/formatting.h"
#include "ui/common/styles.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zorvane {

QString index_entry_text(const Quote& quote)
{
    const QString name = quote.name.isEmpty() ? quote.code : quote.name;
    // Written as a negation so that a NaN price gets the dash too, like zero and negative prices.
    if (!(quote.price > 0))
        return QStringLiteral("%1 —").arg(name);
    const QString level = format_pnl_grouped(quote.price, false);
    return QStringLiteral("%1 %2 %3").arg(name, level, format_pct(quote.change_pct()));
}

IndexLine::IndexLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IndexLine"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    m_layout->addStretch(1);
    hide();
}

void IndexLine::update_indices(const QList<Quote>& quotes)
{
    m_quotes = quotes;
    // Both lists must have equal length before render(), which looks up m_quotes by label index.
    while (m_labels.size() > quotes.size())
        delete m_labels.takeLast();
    while (m_labels.size() < quotes.size()) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("IndexEntry"));
        // A name from the service is text, never markup.
        label->setTextFormat(Qt::PlainText);
        // Inserting at the current count keeps the labels ahead of the trailing stretch: the third
        // label goes to index 2 and the stretch moves to 3.
        m_layout->insertWidget(int(m_labels.size()), label);
        m_labels.append(label);
    }
    render();
    setVisible(!quotes.isEmpty());
}

void IndexLine::apply_theme()
{
    render();
}

void IndexLine::render()
{
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        const Quote& q = m_quotes.at(i);
        QLabel* label = m_labels.at(i);
        const QString text = index_entry_text(q);
        if (label->text() != text)
            label->setText(text);
        // An entry showing the dash has no usable change, so it stays flat.
        const QColor color(q.price > 0 ? pnl_color(q.change()) : COLOR_FLAT);
        QPalette palette = label->palette();
        if (palette.color(QPalette::WindowText) != color) {
            palette.setColor(QPalette::WindowText, color);
            label->setPalette(palette);
        }
    }
}

QStringList IndexLine::texts() const
{
    QStringList out;
    for (const QLabel* label : m_labels)
        out.append(label->text());
    return out;
}

QList<QColor> IndexLine::colors() const
{
    QList<QColor> out;
    for (const QLabel* label : m_labels)
        out.append(label->palette().color(QPalette::WindowText));
    return out;
}

}  // namespace zorvane

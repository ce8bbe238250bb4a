#pragma once

// Answers the stock choice an editor opens when a name part fits several stocks, so a
// GUI test never blocks in its modal exec(): picks a row (or cancels, for -1) and notes
// the prompt and the rows offered. Header-only, as it needs the widgets library.

#include "ui/settings/stock_choice.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace zorvane::test {

class ChoiceAnswerer : public QObject {
public:
    explicit ChoiceAnswerer(int pick) : m_pick(pick)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    QStringList prompts;
    QList<QStringList> offered;
    QString screenshot;  // a path: the dialog is saved there before it is answered

private:
    void poll()
    {
        auto* dialog = qobject_cast<StockChoiceDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        prompts << dialog->findChild<QLabel*>(QStringLiteral("StockChoicePrompt"))->text();
        QStringList rows;
        for (int i = 0; i < dialog->list()->count(); ++i)
            rows << dialog->list()->item(i)->text();
        offered << rows;
        if (!screenshot.isEmpty())
            dialog->grab().save(screenshot);
        if (m_pick < 0) {
            dialog->findChild<QPushButton*>(QStringLiteral("StockChoiceCancelBtn"))->click();
            return;
        }
        dialog->list()->setCurrentRow(m_pick);
        dialog->findChild<QPushButton*>(QStringLiteral("StockChoiceOkBtn"))->click();
    }

    int m_pick;
    QTimer m_timer;
};

}  // namespace zorvane::test

#pragma once

// Answers every message box the code under test opens, so a GUI test never blocks in a
// modal exec(): each box is recorded (title, text, whether a wait cursor was still up)
// and closed with OK. Header-only because it needs the widgets library, which the core
// test support does not link.

#include "ui/common/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace zorvane::test {

struct ShownMessage {
    QString title;
    QString text;
    bool wait_cursor = false;  // an override cursor was set while the box was shown
};

class MessageCatcher : public QObject {
public:
    MessageCatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    QList<ShownMessage> shown;

    QStringList texts() const
    {
        QStringList out;
        for (const ShownMessage& m : shown)
            out.append(m.text);
        return out;
    }

    QStringList titles() const
    {
        QStringList out;
        for (const ShownMessage& m : shown)
            out.append(m.title);
        return out;
    }

private:
    void poll()
    {
        auto* dialog = qobject_cast<detail::CenterMessageDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        ShownMessage message;
        message.title = dialog->windowTitle();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->pixmap().isNull())
                message.text = label->text();
        }
        message.wait_cursor = QApplication::overrideCursor() != nullptr;
        shown.append(message);
        dialog->accept();
    }

    QTimer m_timer;
};

}  // namespace zorvane::test

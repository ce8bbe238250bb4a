/*
 * Gives a window two keyboard shortcuts that close it through QWidget::close, so its closeEvent
 * can still decline.
 */
#include "ui/common/window_keys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace zorvane {

void close_on_escape_and_ctrl_w(QWidget* window)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // The window is the shortcut's parent and deletes it.
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

}  // namespace zorvane

#pragma once

// Watching a real copy of the program from outside, on the test's X display: its visible
// windows (through xdotool) and its end.

#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace zorvane::test {

// Runs a helper program and returns its standard output (empty when it hangs).
QString run(const QString& program, const QStringList& arguments);

// Sizes of the visible top-level windows that belong to the process.
QList<QSize> visible_window_sizes(qint64 pid);

// Places of the visible top-level windows of the process on the screen, in device pixels,
// as the X server has them.
QList<QRect> visible_window_rects(qint64 pid);

// Whether the process shows its 76 × 76 ball.
bool ball_visible(qint64 pid);

// Whether a visible window has exactly this title.
bool window_titled(const QString& title);

// Asks the program to end, then kills it when it does not.
void end(QProcess& program);

}  // namespace zorvane::test

/*
 * Looks at a running program from outside by starting short-lived xdotool processes and parsing
 * what they print. The window queries all go through run(): one search lists window ids by
 * process, a geometry call per id gives the rectangles, and the size and ball checks are drawn
 * from those. Nothing is cached, so a caller waiting for a window has to ask again.
 */
#include "program_windows.h"

namespace zorvane::test {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // False also when the helper could not be started, so a missing xdotool reads like "no
    // windows" after this branch. The second wait reaps the killed child before p is destroyed.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QList<QSize> visible_window_sizes(qint64 pid)
{
    QList<QSize> sizes;
    for (const QRect& rect : visible_window_rects(pid))
        sizes.append(rect.size());
    return sizes;
}

QList<QRect> visible_window_rects(qint64 pid)
{
    QList<QRect> rects;
    const QStringList ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--pid"), QString::number(pid)})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString shell = run(QStringLiteral("xdotool"),
                                  {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()});
        int x = 0;
        int y = 0;
        // A window that closes between the two xdotool calls prints no geometry; its rectangle
        // then keeps the size -1 × -1, which matches no real window.
        int w = -1;
        int h = -1;
        for (const QString& line : shell.split(u'\n')) {
            if (line.startsWith(QStringLiteral("X=")))
                x = line.mid(2).toInt();
            if (line.startsWith(QStringLiteral("Y=")))
                y = line.mid(2).toInt();
            if (line.startsWith(QStringLiteral("WIDTH=")))
                w = line.mid(6).toInt();
            if (line.startsWith(QStringLiteral("HEIGHT=")))
                h = line.mid(7).toInt();
        }
        rects.append(QRect(x, y, w, h));
    }
    return rects;
}

bool ball_visible(qint64 pid)
{
    return visible_window_sizes(pid).contains(QSize(76, 76));
}

bool window_titled(const QString& title)
{
    // xdotool takes the name as a regular expression; the anchors stop a longer title from
    // matching.
    return !run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^") + title + u'$'})
                .trimmed()
                .isEmpty();
}

void end(QProcess& program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(2000);
    }
}

}  // namespace zorvane::test

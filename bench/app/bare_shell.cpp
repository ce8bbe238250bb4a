// The yardstick of the start-up benchmark: the least a program of our shape does on this
// desktop. A round frameless ball of the same size in the same place with a figure on it,
// a tray icon with a small menu and a hidden text browser; no files, no network, no
// theme. bench_startup starts it side by side with the real program.

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QWidget>

namespace {

class Ball : public QWidget {
public:
    Ball()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(76, 76);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x3A, 0x3F, 0x4B), 2));
        p.setBrush(QColor(0x1E, 0x22, 0x2A));
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
        QFont font = p.font();
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0xE6, 0xE6, 0xE6));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("0.00"));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QTextBrowser browser;
    browser.hide();

    QMenu menu;
    menu.addAction(QStringLiteral("显示悬浮球"));
    menu.addAction(QStringLiteral("退出"), &app, &QCoreApplication::quit);
    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("bare"));
    tray.show();

    Ball ball;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint centre = screen->availableGeometry().center();
        ball.move(centre.x() - ball.width() / 2, centre.y() - ball.height() / 2);
    }
    ball.show();
    return app.exec();
}

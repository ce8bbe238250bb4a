/*
 * Drives the modal message dialog as a user would and checks its result code, layout, painting and
 * window icon. The message_box functions block until the dialog closes, so tests that call them
 * first arm when_shown(), whose timer fires inside the dialog's own event loop and hands the live
 * dialog to a callback that closes it. The other tests build a CenterMessageDialog on the stack
 * and read or show it without blocking, so they can measure its widgets directly. The theme is
 * process-wide state: a test that needs a given theme sets it before the dialog is built, and
 * cleanup() puts the dark one back afterwards.
 */
#include "ui/common/message_box.h"
#include "picture.h"
#include "test_env.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

using namespace zorvane;
using detail::CenterMessageDialog;

namespace {

// Holds no line break, so every line after the first in the label comes from word wrapping.
const QString LONG_TEXT = QStringLiteral(
    "持仓配置文件格式错误：第 3 行第 17 列附近缺少逗号。请用文本编辑器打开 config/holdings.json，"
    "修正后重新启动程序；如果不确定如何修改，可以删除该文件，程序下次启动时会重新创建一个空的持仓配置。");

// One flat colour makes icons comparable pixel by pixel at whatever size they are asked for. The
// fill is needed because a new QPixmap starts with undefined contents.
QIcon solid_icon(const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Calls `act` with the message box once it is on screen. `act` must close the dialog; a
// watchdog closes it anyway so a failed check can never leave the test blocked in exec().
void when_shown(std::function<void(CenterMessageDialog*)> act)
{
    // The timer has no parent and frees itself once a dialog turns up. Arm it before the blocking
    // call: nothing after that call runs until the dialog is closed.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<CenterMessageDialog*>(QApplication::activeModalWidget());
        // No modal dialog yet, or one still hidden, means trying again at the next 20 ms tick.
        if (!dialog || !dialog->isVisible())
            return;
        // Stop before waiting for exposure: the wait processes events, so a running timer would
        // enter this lambda again and call `act` twice.
        poll->stop();
        poll->deleteLater();
        // With the dialog as context object, the watchdog is dropped when the dialog is destroyed
        // first. Its -1 differs from both real results, 0 and 1, so a forced close shows up as a
        // failed comparison.
        QTimer::singleShot(10000, dialog, [dialog] { dialog->done(-1); });
        if (QTest::qWaitForWindowExposed(dialog))
            act(dialog);
        else
            dialog->done(-1);
    });
    poll->start();
}

// Creates the directory when needed, since QImage::save() does not create missing folders and
// would just return false.
QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// The icon is a QLabel too, so the message is told apart by having no pixmap. Returns null when no
// such label exists, which callers have to check.
QLabel* message_label(QDialog* dialog)
{
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->pixmap().isNull())
            return label;
    }
    return nullptr;
}

}  // namespace

class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    // Gives the application an icon of a known colour, which the window icon test expects for a
    // parent without one.
    void initTestCase() { QApplication::setWindowIcon(solid_icon(Qt::darkCyan)); }

    // Runs after each test function and data row, failed ones included. The theme is set first
    // because the apply step works from the current theme.
    void cleanup()
    {
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
    }

    // The expected numbers are QDialog's own codes: 1 for accepted, by button or either Enter key,
    // and 0 for rejected, by Escape or closing the window.
    void result_follows_how_it_was_closed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << "ok" << 1;
        QTest::newRow("Enter") << "enter" << 1;
        QTest::newRow("Return") << "return" << 1;
        QTest::newRow("Escape") << "escape" << 0;
        QTest::newRow("title bar close") << "close" << 0;
    }

    void result_follows_how_it_was_closed()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        when_shown([how](CenterMessageDialog* dialog) {
            if (how == u"ok")
                QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
            else if (how == u"enter")
                QTest::keyClick(dialog, Qt::Key_Enter);
            else if (how == u"return")
                QTest::keyClick(dialog, Qt::Key_Return);
            else if (how == u"escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        });
        // Blocks here while the callback above closes the dialog, then returns the code that the
        // closing action produced.
        QCOMPARE(message_box::information(nullptr, QStringLiteral("模型配置"), QStringLiteral("模型配置已保存。")),
                 result);
    }

    void dialog_is_built_as_a_centred_message()
    {
        // The theme has to be chosen before construction, because the dialog's sheet is compared
        // with dialog_style() for the current theme.
        set_theme(QStringLiteral("light"));
        CenterMessageDialog dialog(nullptr, QStringLiteral("模型配置"), QStringLiteral("<b>未找到</b>本地设置文件"),
                                   QStyle::SP_MessageBoxWarning);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("模型配置"));
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(dialog.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
        QVERIFY(dialog.windowFlags().testFlag(Qt::Dialog));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog.styleSheet(), dialog_style());
        QCOMPARE(dialog.minimumSize(), QSize(280, 140));

        auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(20, 16, 20, 12));
        QCOMPARE(layout->spacing(), 10);
        QCOMPARE(layout->count(), 5);  // stretch, icon, text, stretch, buttons
        // Equal stretches above and below share spare height evenly, which keeps the icon and text
        // centred in the space over the button.
        QCOMPARE(layout->stretch(0), 1);
        QCOMPARE(layout->stretch(3), 1);

        QLabel* icon = qobject_cast<QLabel*>(layout->itemAt(1)->widget());
        QVERIFY(icon);
        // The size is compared in logical pixels. On a screen with scale factor 2 the same 28 x 28
        // icon holds 56 x 56 device pixels.
        QCOMPARE(icon->pixmap().deviceIndependentSize().toSize(), QSize(28, 28));
        QCOMPARE(layout->itemAt(1)->alignment(), Qt::AlignHCenter);

        QLabel* text = qobject_cast<QLabel*>(layout->itemAt(2)->widget());
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("<b>未找到</b>本地设置文件"));
        QCOMPARE(text->textFormat(), Qt::PlainText);  // shown as typed, never as markup
        QVERIFY(text->wordWrap());
        QCOMPARE(text->alignment(), Qt::AlignCenter);
        QCOMPARE(text->textInteractionFlags(), Qt::TextSelectableByMouse);

        const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
        // Stop here unless there is exactly one button, as the checks below index the first entry.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("确定"));
        QVERIFY(buttons[0]->isDefault());
        QCOMPARE(buttons[0]->minimumWidth(), 72);
        QCOMPARE(buttons[0]->maximumWidth(), 72);

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Positions are read only after showing, when the layout has placed the children. One
        // pixel of slack covers integer rounding: in a dialog 280 wide the centre is 140, while a
        // 72-wide button at x = 104 spans 104 to 175 and reports its centre as 139.
        const int centre = dialog.width() / 2;
        QVERIFY(qAbs(icon->geometry().center().x() - centre) <= 1);
        QVERIFY(qAbs(text->geometry().center().x() - centre) <= 1);
        QVERIFY(qAbs(buttons[0]->geometry().center().x() - centre) <= 1);
        // The light sheet is in force: the dialog is painted in the light panel colour.
        QCOMPARE(dialog.grab().toImage().pixelColor(2, 2), QColor(LIGHT.panel));
    }

    void long_message_wraps_and_grows_in_height()
    {
        CenterMessageDialog dialog(nullptr, QStringLiteral("Zorvane"), LONG_TEXT, QStyle::SP_MessageBoxCritical);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLabel* text = message_label(&dialog);
        QVERIFY(text);
        const int line = text->fontMetrics().lineSpacing();
        QVERIFY2(text->height() >= 3 * line, qPrintable(QStringLiteral("%1 px").arg(text->height())));
        // Every wrapped line fits: nothing of the message is cut off.
        QVERIFY2(text->heightForWidth(text->width()) <= text->height(),
                 qPrintable(QStringLiteral("needs %1 px, has %2 px")
                                .arg(text->heightForWidth(text->width()))
                                .arg(text->height())));
        // 140 is the minimum height, so a taller dialog proves that the text pushed it beyond its
        // floor.
        QVERIFY(dialog.height() > 140);
        // QRect::right() is the last pixel inside the rectangle. In a dialog 400 wide, a margin of
        // 20 puts it at 379 at most, under the limit of 381.
        QVERIFY(text->geometry().right() < dialog.width() - 19);
        QVERIFY(text->geometry().left() >= 20);
        QVERIFY(qAbs(text->geometry().center().x() - dialog.width() / 2) <= 1);
        const QImage image = test::picture_of(dialog);
        QVERIFY(image.save(screenshot_path(QStringLiteral("message_box_long_dark"))));
        // Every wrapped line is painted: ink in each line's band of the label.
        const QRect label = test::rect_in(text, &dialog);
        const QColor background(current_theme().panel);
        // Confirms that the picture really has the panel colour behind the text before ink is
        // measured against that colour.
        QVERIFY(test::near_colour(image.pixelColor(2, 2), background));
        // Only whole bands are checked. With top 60, height 50 and line spacing 16 the bands start
        // at 60, 76 and 92; a fourth would end past the label, so the last 2 pixels are left out.
        for (int top = label.top(); top + line <= label.bottom() + 1; top += line)
            QVERIFY2(test::ink_in(image, QRect(label.left(), top, label.width(), line), background) >= 20,
                     qPrintable(QStringLiteral("line at %1").arg(top)));
    }

    void empty_text_leaves_icon_and_ok()
    {
        CenterMessageDialog dialog(nullptr, QStringLiteral("Zorvane"), QString(), QStyle::SP_MessageBoxInformation);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // expandedTo() takes the larger value per dimension, so equality means neither is below
        // the minimum: 280 x 139 would grow to 280 x 140 and fail.
        QCOMPARE(dialog.size().expandedTo(QSize(280, 140)), dialog.size());
        QVERIFY(dialog.findChild<QPushButton*>()->isVisible());
    }

    void window_icon_comes_from_parent_or_application()
    {
        // The parent is declared before its dialog so that the dialog is destroyed first; a parent
        // widget deletes the children it still has, which must not happen to one on the stack.
        QWidget bare;
        CenterMessageDialog plain(&bare, QStringLiteral("t"), QStringLiteral("m"), QStyle::SP_MessageBoxInformation);
        QCOMPARE(plain.windowIcon().pixmap(16, 16).toImage(), QApplication::windowIcon().pixmap(16, 16).toImage());

        QWidget owner;
        // Magenta differs from the application's dark cyan, so falling back to the application
        // icon would fail here.
        owner.setWindowIcon(solid_icon(Qt::magenta));
        CenterMessageDialog child(&owner, QStringLiteral("t"), QStringLiteral("m"), QStyle::SP_MessageBoxInformation);
        QCOMPARE(child.windowIcon().pixmap(16, 16).toImage(), owner.windowIcon().pixmap(16, 16).toImage());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("theme");
        for (const char* theme : {"light", "dark"}) {
            for (const char* kind : {"information", "warning", "critical"})
                QTest::addRow("%s %s", kind, theme) << kind << theme;
        }
    }

    // One picture of each kind in each theme, as the user sees it.
    void screenshots()
    {
        QFETCH(QString, kind);
        QFETCH(QString, theme);
        set_theme(theme);
        apply_application_theme();
        const QString name = QStringLiteral("message_box_%1_%2").arg(kind, theme);
        // The callback fills these by reference while the call below blocks, so they are still
        // alive then. Their starting values fail the final checks if the callback never runs.
        bool saved = false;
        QColor background;
        int text_ink = 0;
        when_shown([&](CenterMessageDialog* dialog) {
            // The picture is taken and measured before the Return key closes the dialog.
            const QImage image = test::picture_of(*dialog);
            background = image.pixelColor(2, 2);
            saved = image.save(screenshot_path(name));
            if (QLabel* text = message_label(dialog))
                text_ink = test::ink_in(image, test::rect_in(text, dialog), QColor(current_theme().panel));
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        int result = -1;
        if (kind == u"information")
            result = message_box::information(nullptr, QStringLiteral("模型配置"), QStringLiteral("模型配置已保存。"));
        else if (kind == u"warning")
            result = message_box::warning(nullptr, QStringLiteral("模型配置"),
                                          QStringLiteral("未找到本地设置文件，无法保存。"));
        else
            result = message_box::critical(nullptr, QStringLiteral("Zorvane"),
                                           QStringLiteral("持仓配置文件格式错误：第 3 行第 17 列\n"
                                                          "/home/user/zorvane/config/holdings.json"));
        QCOMPARE(result, 1);
        QVERIFY(saved);
        QCOMPARE(background, QColor(current_theme().panel));
        QVERIFY2(text_ink >= 100, qPrintable(QString::number(text_ink)));  // the message is painted
    }
};

// The .moc include that follows holds the meta-object code for the Q_OBJECT class in this source
// file; without it the program would not link.
QTEST_MAIN(TestMessageBox)
#include "tst_message_box.moc"

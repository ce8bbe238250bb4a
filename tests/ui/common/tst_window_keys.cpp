// Esc and Ctrl+W close the chart and the AI window, wherever the focus is inside them.

#include "ui/ai/ai_dialog.h"
#include "ui/chart/chart.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zorvane;

// Sends real key events to freshly built windows and checks whether they stay visible. A data
// table drives the closing cases, and a separate test covers keys that must do nothing.
class TestWindowKeys : public QObject {
    Q_OBJECT

private slots:
    // QtTest matches this to close_keys() by the _data suffix; two windows times two keys give
    // four rows, such as "chart Esc".
    void close_keys_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QKeySequence>("keys");
        for (const char* window : {"chart", "ai"}) {
            QTest::addRow("%s Esc", window) << window << QKeySequence(Qt::Key_Escape);
            QTest::addRow("%s Ctrl+W", window) << window << QKeySequence(Qt::CTRL | Qt::Key_W);
        }
    }

    void close_keys()
    {
        QFETCH(QString, window);
        QFETCH(QKeySequence, keys);
        // Owning the window here also destroys it when a failed QVERIFY returns early.
        std::unique_ptr<QWidget> shown;
        if (window == u"chart")
            shown = std::make_unique<ChartWindow>(nullptr, std::nullopt);
        else
            shown = std::make_unique<AiAnalysisWindow>(std::nullopt);
        shown->show();
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown.get()));
        QVERIFY(shown->isVisible());
        // Keys go to the focused child if there is one, so a child that swallows them fails the
        // test.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shown.get();
        QTest::keySequence(target, keys);
        QTRY_VERIFY(!shown->isVisible());
    }

    // Other keys leave the window open.
    void other_keys_keep_the_window()
    {
        AiAnalysisWindow ai(std::nullopt);
        ai.show();
        ai.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ai));
        QTest::keySequence(&ai, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTest::keyClick(&ai, Qt::Key_W);
        // Runs the event loop so that a delayed close would show up before the check.
        QTest::qWait(100);
        QVERIFY(ai.isVisible());
    }
};

QTEST_MAIN(TestWindowKeys)
#include "tst_window_keys.moc"

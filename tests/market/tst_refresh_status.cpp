// The status line under the panel's header, from the state of the refreshes.

#include "market/refresh_status.h"

#include <QTimeZone>
#include <QtTest>

using namespace zorvane;

namespace {

// The explicit zone fixes the instant whatever zone the computer runs in, and the day number
// chooses between a trading weekday and the weekend.
QDateTime beijing(int day, int hh, int mm)
{
    // 2026-11-23 is a Monday, 2026-11-28 a Saturday.
    return QDateTime(QDate(2026, 11, day), QTime(hh, mm), QTimeZone("Asia/Shanghai"));
}

}  // namespace

class TestRefreshStatus : public QObject {
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<QString>("updated_at");
        // The marker leaves RefreshState::error untouched in the test, so a row without an error
        // runs on the field's default, not on an empty string.
        QTest::addColumn<QString>("error");  // "-": none
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");

        const QString none = QStringLiteral("-");
        // In session the line repeats updated_at, here 10:00:03, and not the moment of 10:00. With
        // no figures yet it stays empty.
        QTest::newRow("in session") << "10:00:03" << none << beijing(23, 10, 0) << "更新于 10:00:03";
        QTest::newRow("auction") << "09:15:00" << none << beijing(23, 9, 15) << "更新于 09:15:00";
        QTest::newRow("before the first figures") << "" << none << beijing(23, 10, 0) << "";
        QTest::newRow("midday break") << "11:29:58" << none << beijing(23, 12, 0) << "休市";
        QTest::newRow("before the open") << "" << none << beijing(23, 8, 0) << "休市";
        // 15:00 sharp already counts as closed, although the last figures are from 14:59:59.
        QTest::newRow("the close") << "14:59:59" << none << beijing(23, 15, 0) << "已收盘";
        QTest::newRow("evening") << "15:00:02" << none << beijing(23, 22, 0) << "已收盘";
        // The weekend wins over the hour: the same 16:00 on a weekday would read as closed for the
        // day.
        QTest::newRow("Saturday afternoon") << "16:00:00" << none << beijing(28, 16, 0) << "休市";
        QTest::newRow("outage") << "10:00:03"
                                << "服务器返回错误 500" << beijing(23, 10, 1)
                                << "刷新失败：服务器返回错误 500（数据更新于 10:00:03）";
        QTest::newRow("outage before the first success") << ""
                                                         << "连接超时" << beijing(23, 10, 1) << "刷新失败：连接超时";
        QTest::newRow("outage outside the sessions")
            << "14:59:59"
            << "连接超时" << beijing(23, 16, 0) << "刷新失败：连接超时（数据更新于 14:59:59）";
        // Newline plus tab becomes one space, the escape character and U+2028 become a space each,
        // and the trailing space goes. The printable rest of the escape sequence, [31m, stays.
        QTest::newRow("reason of several lines and controls")
            << "10:00:03"
            << "第一行\n\t第二行\x1b[31m\u2028末尾 " << beijing(23, 10, 1)
            << "刷新失败：第一行 第二行 [31m 末尾（数据更新于 10:00:03）";
        // An invalid moment gives the same text as one in session, so the time of the figures
        // still shows.
        QTest::newRow("no moment known") << "10:00:03" << none << QDateTime() << "更新于 10:00:03";
    }

    // While a fall-back quote source serves, the line says so after the time; an outage
    // speaks for itself.
    void source_note_data()
    {
        QTest::addColumn<QString>("error");  // "-": none
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        const QString note = QStringLiteral("行情源：腾讯（新浪不可用：服务器返回错误 403）");
        QTest::newRow("in session") << "-" << beijing(23, 10, 0) << QStringLiteral("更新于 10:00:03，") + note;
        // After the close the note follows the state word and no time is given.
        QTest::newRow("the close") << "-" << beijing(23, 15, 30) << QStringLiteral("已收盘，") + note;
        QTest::newRow("outage") << "连接超时" << beijing(23, 10, 1)
                                << QStringLiteral("刷新失败：连接超时（数据更新于 10:00:03）");
    }

    void source_note()
    {
        QFETCH(QString, error);
        QFETCH(QDateTime, moment);
        RefreshState state;
        state.updated_at = QStringLiteral("10:00:03");
        state.source_note = QStringLiteral("行情源：腾讯（新浪不可用：服务器返回错误 403）");
        if (error != u"-")
            state.error = error;
        state.moment = moment;
        // QTEST compares with the current row's text column by itself, so that column is not
        // fetched above.
        QTEST(refresh_status_text(state), "text");
    }

    void text()
    {
        QFETCH(QString, updated_at);
        QFETCH(QString, error);
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        RefreshState state;
        state.updated_at = updated_at;
        if (error != u"-")
            state.error = error;
        state.moment = moment;
        QCOMPARE(refresh_status_text(state), text);
        // The same on a computer in another zone: the sessions follow Beijing time.
        state.moment = moment.toTimeZone(QTimeZone("America/New_York"));
        // Only the wall clock differs now: Monday 10:00 in Beijing is Sunday 21:00 in New York.
        // Reading the hour or weekday without converting back would give the wrong text.
        QCOMPARE(refresh_status_text(state), text);
    }
};

QTEST_GUILESS_MAIN(TestRefreshStatus)
#include "tst_refresh_status.moc"

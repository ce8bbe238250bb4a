/*
 * Drives the display options box and the watchlist editor through their widgets and checks what
 * reaches the preferences file. Input goes in through the widgets' accessors, and results are read
 * back with the storage getters, so a value that only changed on screen would not pass. Stock
 * lookups go to a local fake server whose address is placed in the global endpoints, and that
 * global state has to be put back after each test.
 */
#include "fake_server.h"
#include "message_catcher.h"
#include "test_env.h"

#include "net/endpoints.h"
#include "storage/display_prefs.h"
#include "ui/settings/display_options_box.h"
#include "ui/settings/watchlist_editor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::MessageCatcher;
using zorvane::test::Reply;

class TestDisplayOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The counter rises before each test function, so the functions share one temporary directory
    // but not a file: ui_settings_1.json, then ui_settings_2.json. Each test therefore starts with
    // nothing stored.
    void init() { m_path = m_dir.filePath(QStringLiteral("ui_settings_%1.json").arg(++m_n)); }
    void cleanup()
    {
        set_endpoints(Endpoints::defaults());
        set_color_convention(ColorConvention::RedUp);
    }

    void each_choice_is_stored_at_once()
    {
        DisplayOptionsBox box(m_path);
        QSignalSpy changed(&box, &DisplayOptionsBox::changed);
        QVERIFY(box.red_up_button()->isChecked());
        QVERIFY(box.size_button(1)->isChecked());
        QCOMPARE(box.opacity_slider()->value(), 100);

        // setChecked() emits toggled but not clicked, so the box has to store its choice on the
        // change of state, not on a mouse click.
        box.green_up_button()->setChecked(true);
        QCOMPARE(get_color_convention(m_path), ColorConvention::GreenUp);
        box.size_button(2)->setChecked(true);
        box.opacity_slider()->setValue(60);
        box.shows_box()->setCurrentIndex(2);
        QCOMPARE(get_ball_options(m_path), (BallOptions{BallSize::Large, 60, BallShows::PositionPnl}));
        // The input mixes upper case with a full-width comma; the stored list is lower case and
        // split into two codes.
        box.indices_edit()->setText(QStringLiteral("SH000001，sz399006"));
        // setText() does not emit editingFinished, which normally comes from Enter or loss of
        // focus, so it is raised by hand.
        emit box.indices_edit()->editingFinished();
        QCOMPARE(get_indices(m_path), (QStringList{"sh000001", "sz399006"}));
        // One signal for each of the five edits. The radio button that is switched off by its
        // neighbour must not add another.
        QCOMPARE(changed.count(), 5);

        // A second box reads what the first stored.
        DisplayOptionsBox again(m_path);
        QVERIFY(again.green_up_button()->isChecked());
        QVERIFY(again.size_button(2)->isChecked());
        QCOMPARE(again.opacity_slider()->value(), 60);
        QCOMPARE(again.shows_box()->currentIndex(), 2);
        QCOMPARE(again.indices_edit()->text(), QStringLiteral("sh000001, sz399006"));
    }

    void bad_index_codes_are_refused()
    {
        DisplayOptionsBox box(m_path);
        QSignalSpy changed(&box, &DisplayOptionsBox::changed);
        MessageCatcher messages;
        // The second code lacks its exchange prefix. One bad entry refuses the whole list, so the
        // valid sh000001 is not stored either and the defaults still apply.
        box.indices_edit()->setText(QStringLiteral("sh000001, 000001"));
        emit box.indices_edit()->editingFinished();
        QTRY_COMPARE(messages.shown.size(), 1);
        QVERIFY(messages.texts().at(0).contains(QStringLiteral("000001")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(get_indices(m_path), DEFAULT_INDICES);
        // An empty field turns the line off.
        box.indices_edit()->clear();
        emit box.indices_edit()->editingFinished();
        QCOMPARE(get_indices(m_path), QStringList());
    }

    void watchlist_resolves_only_typed_rows()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        server.route("GET", "/suggest/*",
                     Reply::gbk(QStringLiteral(
                         "var suggestvalue=\"宁德时代,11,300750,sz300750,宁德时代,,宁德时代,99,1,ESG,,\";")));
        set_watchlist(m_path, {{"600519", "贵州茅台"}});
        WatchlistEditor editor(m_path);
        QCOMPARE(editor.table()->rowCount(), 1);
        QCOMPARE(editor.table()->item(0, 0)->text(), QStringLiteral("贵州茅台"));
        editor.add_row(QStringLiteral("宁德时代"));
        QSignalSpy saved(&editor, &WatchlistEditor::saved);
        MessageCatcher messages;
        editor.save_button()->click();
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(get_watchlist(m_path), (QList<WatchItem>{{"600519", "贵州茅台"}, {"300750", "宁德时代"}}));
        // Only the typed row went to the lookup service.
        QCOMPARE(server.requests_to("/suggest/").size(), size_t(1));
        QTRY_COMPARE(messages.texts(), QStringList{QStringLiteral("自选已保存。")});

        // A failed lookup names the row and writes nothing.
        server.route("GET", "/suggest/*", Reply::text("oops", 500));
        // Two rows are already in the table, so this becomes row 3, the number the message has to
        // give.
        editor.add_row(QStringLiteral("某某股份"));
        editor.save_button()->click();
        QTRY_COMPARE(messages.shown.size(), 2);
        QVERIFY(messages.texts().at(1).startsWith(QStringLiteral("第 3 行")));
        QCOMPARE(get_watchlist(m_path).size(), 2);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_n = 0;
};

QTEST_MAIN(TestDisplayOptions)
#include "tst_display_options.moc"

/*
 * Runs the settings dialog against a temporary config folder, an in-memory credential store and a
 * fake stock lookup server, and checks its pages, their heights, their messages and what they
 * store. A Setup object holds the folder, store, provider and dialog; the dialog is built on first
 * use, so a test prepares theme, files and key before it touches a widget. Actions go in through
 * widgets, and results are read from the files, the store, the signals and the caught messages.
 * Theme and endpoints are global to the process and are reset after each test.
 */
#include "fake_credential_store.h"
#include "fake_server.h"
#include "choice_answerer.h"
#include "message_catcher.h"
#include "small_fs.h"
#include "picture.h"
#include "test_env.h"

#include "holdings/local.h"
#include "net/endpoints.h"
#include "models/errors.h"
#include "storage/ui_settings.h"
#include "ui/settings/config_dialog.h"
#include "ui/settings/price_alert_editor.h"
#include "ui/settings/settings_dialog.h"
#include "ui/common/styles.h"

#include "platform/atomic_file.h"
#include "platform/autostart.h"
#include "platform/executable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::MemoryCredentialStore;
using zorvane::test::MessageCatcher;
using zorvane::test::Reply;
using zorvane::test::ScopedCredentialStore;

namespace {

const QString STORE_ERROR = QStringLiteral("无法保存 API Key：无法使用系统凭据存储。API Key 未保存。");

// A credential store that refuses to write and, carelessly, repeats what it was given.
class EchoingStore : public CredentialStore {
public:
    std::optional<QString> read_api_key() override { return std::nullopt; }
    // The exception text contains the key itself, so masking is left entirely to the code that
    // shows the message.
    void write_api_key(const QString& key) override { throw Error(QStringLiteral("写入失败：") + key); }
    void delete_api_key() override {}
    std::optional<QString> read_key_origin() override { return std::nullopt; }
    void write_key_origin(const QString&) override {}
};

QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    // QImage::save() does not create missing folders, so the target folder is made here before a
    // path in it is handed out.
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// A config folder with a holdings file and a preferences path beside it, an in-memory
// credential store, and the dialog built on them.
class Setup {
public:
    // A null ui_settings means that no preferences file is written, which differs from an empty
    // one. With with_path false the dialog receives an empty path, while the holdings file still
    // exists and the provider still works.
    explicit Setup(const QByteArray& holdings = "{\"total_capital\": 200000, \"holdings\": []}",
                   const QByteArray& ui_settings = QByteArray(), bool with_path = true)
        : store(std::make_shared<MemoryCredentialStore>()), scoped(store)
    {
        holdings_path = dir.filePath(QStringLiteral("holdings.json"));
        settings_path = ui_settings_path_for(holdings_path);
        write(holdings_path, holdings);
        if (!ui_settings.isNull())
            write(settings_path, ui_settings);
        provider = std::make_unique<LocalHoldingsProvider>(holdings_path);
        if (!with_path)
            settings_path.clear();
    }

    // Builds the dialog on the first call and returns the same one afterwards. Everything that the
    // dialog reads while it is built, such as the theme, the stored key or the credential store in
    // force, must be set before the first call to this method or to a helper that uses it, such as
    // nav(), radio() or edit().
    SettingsDialog& dialog()
    {
        if (!m_dialog)
            m_dialog = std::make_unique<SettingsDialog>(provider.get(), settings_path);
        return *m_dialog;
    }

    bool show()
    {
        dialog().show();
        return QTest::qWaitForWindowExposed(m_dialog.get());
    }

    QListWidget* nav() { return dialog().findChild<QListWidget*>(); }
    // Finds the button by its visible label and returns null when no button carries it, so a
    // changed label in the dialog has to be changed in these tests too.
    QRadioButton* radio(const QString& text)
    {
        for (QRadioButton* button : dialog().findChildren<QRadioButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    QLineEdit* edit(const char* name) { return dialog().findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return dialog().findChild<QPushButton*>(QLatin1String(name)); }
    AccountConfigWidget* editor() { return dialog().findChild<AccountConfigWidget*>(); }

    // QVERIFY returns from the function it stands in. A failed open therefore marks the test as
    // failed and leaves this helper, but the caller carries on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Works out the path from the holdings file instead of using settings_path, which is empty
    // when the Setup was made without a path. A missing file and an empty one both give an empty
    // result.
    QByteArray settings_file() const
    {
        QFile file(ui_settings_path_for(holdings_path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Member order matters. The folder comes first, so it is removed last, after everything that
    // uses files in it; store comes before scoped, because scoped is initialised from it.
    QTemporaryDir dir;
    QString holdings_path;
    QString settings_path;
    std::shared_ptr<MemoryCredentialStore> store;
    ScopedCredentialStore scoped;
    std::unique_ptr<LocalHoldingsProvider> provider;

private:
    // Declared last, so the dialog is destroyed first: it holds a raw pointer to the provider,
    // which must outlive it.
    std::unique_ptr<SettingsDialog> m_dialog;
};

// A stored alert and a key of another feature: a page that must not save leaves both as
// they were, one that saves keeps the key.
const QByteArray ALERTS_FILE =
    "{\n  \"theme\": \"dark\",\n  \"window\": {\"x\": 3},\n  \"price_alerts\": [\n"
    "    {\"code\": \"600519\", \"name\": \"贵州茅台\", \"condition\": \"price_ge\", \"value\": 1500}\n"
    "  ]\n}";

// The suggest service: one answer per name, nothing for anything else.
void route_suggest(FakeServer& server)
{
    // Each branch returns a single match, so part of a name such as "平安" resolves without a
    // question to the user. Other text gets an empty answer, which is how the service reports that
    // nothing was found.
    server.route("GET", "/suggest/*", [](const zorvane::test::RecordedRequest& request) {
        const QString path = QString::fromStdString(request.path);
        if (path.contains(QStringLiteral("平安")))
            return Reply::gbk(
                QStringLiteral("var suggestvalue=\"平安银行,11,000001,sz000001,平安银行,,平安银行,99,1,,,\";"));
        if (path.contains(QStringLiteral("茅台")))
            return Reply::gbk(
                QStringLiteral("var suggestvalue=\"贵州茅台,11,600519,sh600519,贵州茅台,,贵州茅台,99,1,,,\";"));
        return Reply::gbk(QStringLiteral("var suggestvalue=\"\";"));
    });
}

QTableWidget* alert_table(Setup& setup)
{
    return setup.dialog().findChild<QTableWidget*>(QStringLiteral("AlertTable"));
}

QComboBox* alert_condition(Setup& setup, int row)
{
    // The condition is a combo box placed over the cell, not a table item, so it has to be fetched
    // with cellWidget(). The cast gives null when the cell holds no combo box.
    return qobject_cast<QComboBox*>(alert_table(setup)->cellWidget(row, PriceAlertEditor::COL_CONDITION));
}

QPushButton* alert_button(Setup& setup, const char* name)
{
    return setup.dialog().findChild<PriceAlertEditor*>()->findChild<QPushButton*>(QLatin1String(name));
}

// Adds a row and fills it as a user would: stock text, condition label, value text.
void add_alert_row(Setup& setup, const QString& stock, const QString& condition, const QString& value)
{
    QTableWidget* table = alert_table(setup);
    alert_button(setup, "AlertAddBtn")->click();
    // Adding a row can leave an in-place editor open on the current cell. Escape closes it without
    // committing, so that it cannot later write its own text over the values set below.
    if (QWidget* open = table->indexWidget(table->currentIndex()))
        QTest::keyClick(open, Qt::Key_Escape);
    const int row = table->rowCount() - 1;
    table->item(row, PriceAlertEditor::COL_STOCK)->setText(stock);
    QComboBox* box = alert_condition(setup, row);
    // findText() gives -1 for an unknown label, which clears the selection. The check that follows
    // turns a mistyped label into a failure here instead of a confusing one at save time.
    box->setCurrentIndex(box->findText(condition));
    QVERIFY(box->currentIndex() >= 0);
    table->item(row, PriceAlertEditor::COL_VALUE)->setText(value);
}

}  // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    // The program runs with its palette applied to the whole application.
    void initTestCase()
    {
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
    }

    // Runs after each test function and after each data row, also when a check failed halfway, so
    // a test may change the theme or the endpoints without restoring them. The theme is set first
    // because apply_application_theme() takes no argument and works from the theme in force.
    void cleanup()
    {
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
        set_endpoints(Endpoints::defaults());
    }

    // Qt Test runs these slots in the order of their declaration. A slot whose name ends in _data
    // is not a test: it supplies the rows for the slot of the same name without the ending.
    void is_built_as_described();
    void page_heights_data();
    void page_heights();
    void height_follows_the_holdings_rows();
    void navigation_sets_the_minimum();
    void initial_theme_choice_data();
    void initial_theme_choice();
    void choosing_a_theme();
    void choosing_a_theme_without_preferences_file();
    void theme_that_cannot_be_stored();
    void full_disk_keeps_the_preferences();
    void ai_page_shows_stored_settings();
    void saving_blank_ai_settings_stores_defaults();
    void saving_ai_settings_trims();
    void failing_credential_store_shows_its_error();
    void key_never_shown_in_a_message();
    void ai_save_without_preferences_file();
    void system_theme_refresh();
    void editor_signals_are_forwarded();
    void alerts_page_rejects_bad_input_data();
    void alerts_page_rejects_bad_input();
    void alerts_page_saves_good_input();
    void alert_name_part_offers_a_choice();
    void alerts_page_fits_its_rows();
    void about_page_shows_the_config_folder();
    void autostart_round_trip();
    void autostart_that_cannot_be_written();
    void screenshots();
};

void TestSettingsDialog::is_built_as_described()
{
    Setup setup;
    SettingsDialog& dialog = setup.dialog();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("设置"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Equal minimum and maximum widths fix the width; only the height may follow the page.
    QCOMPARE(dialog.minimumWidth(), SettingsDialog::DIALOG_W);
    QCOMPARE(dialog.maximumWidth(), SettingsDialog::DIALOG_W);
    QCOMPARE(dialog.styleSheet(), dialog_style());
    QCOMPARE(setup.nav()->width(), SettingsDialog::NAV_W);
    QStringList items;
    for (int i = 0; i < setup.nav()->count(); ++i)
        items.append(setup.nav()->item(i)->text());
    QCOMPARE(items, (QStringList{"配置账户", "模型配置", "模式切换", "价格提醒", "自选", "关于我们"}));
    QCOMPARE(setup.nav()->currentRow(), 0);
    QCOMPARE(dialog.findChild<QStackedWidget*>()->currentIndex(), 0);

    QLabel* about = nullptr;
    // Labels are looked up by a shared object name, so the one with the version line is picked out
    // by its text.
    for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("AboutBody")))
        if (label->text().contains(u"版本"))
            about = label;
    QVERIFY(about);
    QVERIFY(about->text().contains(QStringLiteral("本软件仅提供股票信息查看，无任何投资建议；")));
    QVERIFY(about->text().contains(QStringLiteral("当前版本：2.0.1")));
    QVERIFY(!about->text().contains(u"QQ"));
}

void TestSettingsDialog::page_heights_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("height");  // -1: the about page, as tall as its content; -2: the theme page, from its layout

    // Never below 160 nor the navigation list's own height.
    QTest::newRow("holdings, one row: at least 160") << 0 << 160;
    QTest::newRow("AI settings") << 1 << 220;
    QTest::newRow("theme") << 2 << -2;
    QTest::newRow("about") << 5 << -1;
}

void TestSettingsDialog::page_heights()
{
    QFETCH(int, page);
    QFETCH(int, height);
    Setup setup;
    QVERIFY(setup.show());
    // Arrive from a taller page, so shrinking is shown too.
    setup.nav()->setCurrentRow(1);
    // For the AI row the page is already selected at this point, so that row shows the dialog
    // reaching 220 from the account page instead.
    setup.nav()->setCurrentRow(page);
    if (height == -2) {
        const QWidget* theme_page = setup.dialog().findChild<QStackedWidget*>()->widget(2);
        // The theme page's height depends on fonts and style, so the expectation is taken from its
        // own size hint and then raised to the same floors that hold for the other pages.
        height = std::max({theme_page->sizeHint().height(), setup.nav()->sizeHint().height(), 144, 160});
    }
    if (height == -1) {
        // Everything on the about page, down to the folder line, is in view with the page's
        // bottom margin below it.
        const auto* folder = setup.dialog().findChild<QLineEdit*>(QStringLiteral("ConfigFolder"));
        QVERIFY(folder);
        QTRY_VERIFY(folder->isVisible());
        // Resizing may need a pass through the event loop, hence the retrying compare. The folder
        // line's lower edge is converted to dialog coordinates and 16 pixels of margin are added:
        // an edge at 300 would call for a dialog 316 high, unless the navigation list is taller.
        QTRY_COMPARE(setup.dialog().height(),
                     std::max({folder->mapTo(&setup.dialog(), QPoint(0, folder->height())).y() + 16,
                               setup.nav()->sizeHint().height(), 144, 160}));
        return;
    }
    QCOMPARE(setup.dialog().findChild<QStackedWidget*>()->currentIndex(), page);
    // The navigation list can be taller than the page, depending on the font. With a list of 190
    // pixels, the row that asks for 160 expects 190.
    QTRY_COMPARE(setup.dialog().height(), std::max(height, setup.nav()->sizeHint().height()));
    QCOMPARE(setup.dialog().width(), SettingsDialog::DIALOG_W);
}

void TestSettingsDialog::height_follows_the_holdings_rows()
{
    Setup setup;
    QVERIFY(setup.show());
    QTableWidget* table = setup.editor()->findChild<QTableWidget*>();
    for (int rows = 1; rows <= 10; ++rows) {
        // An account without holdings already shows one blank row, so the first pass measures it
        // as it stands and the button is pressed only from the second pass on.
        if (rows > 1) {
            setup.editor()->findChild<QPushButton*>(QStringLiteral("AddRowBtn"))->click();
            if (QWidget* open = table->indexWidget(table->currentIndex()))
                QTest::keyClick(open, Qt::Key_Escape);
        }
        const int visible = std::min(rows, AccountConfigWidget::MAX_VISIBLE_ROWS);
        // The parts that do not depend on the rows come to 24 + 2 + 66 = 92 pixels plus PAD_Y, and
        // each visible row adds 26. One row gives 118 plus PAD_Y, two rows give 144 plus PAD_Y.
        // Beyond MAX_VISIBLE_ROWS the sum stops growing, because the row count is capped above.
        const int expected =
            std::max({160, setup.nav()->sizeHint().height(), 24 + 26 * visible + 2 + 66 + SettingsDialog::PAD_Y});
        QTRY_COMPARE(setup.dialog().height(), expected);
    }
    // The expectation in the loop uses the dialog's own constants and would move along with them.
    // This literal does not, so changing the row limit or the padding shows up here.
    QCOMPARE(setup.dialog().height(), 324);

    // The long table does not hold the other pages tall.
    setup.nav()->setCurrentRow(1);
#ifdef _WIN32
    // What the dialog asks for, which Wine's window manager does not give it (it keeps 273 px).
    QVERIFY(setup.dialog().minimumSizeHint().height() <= 220);
    QSKIP("Wine's window manager does not shrink the dialog from the long table's height back to 220 px");
#endif
    QTRY_COMPARE(setup.dialog().height(), 220);
    // Coming back restores the full height, so the table's size is remembered while another page
    // is shown.
    setup.nav()->setCurrentRow(0);
    QTRY_COMPARE(setup.dialog().height(), 324);
}

// Never shorter than the navigation list, however tall its items are.
void TestSettingsDialog::navigation_sets_the_minimum()
{
    Setup setup;
    // Forty pixels of padding above and below add 80 to each item, which makes the list taller
    // than the pages visited below. It is set before the dialog is shown, so the first layout
    // already counts it.
    setup.nav()->setStyleSheet(QStringLiteral("QListWidget::item { padding: 40px 4px; }"));
    QVERIFY(setup.show());
    const int nav_height = setup.nav()->sizeHint().height();
    // Guards the test itself: if the style had no effect, a page could decide the height and the
    // loop would prove nothing about the list.
    QVERIFY2(nav_height > 220, qPrintable(QString::number(nav_height)));
    for (int page : {0, 1, 2, 3, 4}) {
        setup.nav()->setCurrentRow(page);
        QTRY_COMPARE(setup.dialog().height(), nav_height);
    }
}

void TestSettingsDialog::initial_theme_choice_data()
{
    QTest::addColumn<QByteArray>("file");   // preferences file, or null for none
    QTest::addColumn<QString>("in_force");  // preference in force before the dialog
    QTest::addColumn<QString>("checked");

    QTest::newRow("stored system") << QByteArray("{\"theme\": \"system\"}") << "dark"
                                   << "跟随系统";
    QTest::newRow("stored light") << QByteArray("{\"theme\": \"light\"}") << "dark"
                                  << "明亮模式";
    // The value is case sensitive. "Light" is not a known theme and falls back to dark, even
    // though light is in force, so the fallback does not come from the running session.
    QTest::newRow("stored nonsense") << QByteArray("{\"theme\": \"Light\"}") << "light"
                                     << "暗黑模式";
    // An empty but non-null array: the dialog gets a path, but no file is there. The choice shown
    // is the stored default, dark, and not the theme in force.
    QTest::newRow("no file yet") << QByteArray("") << "light"
                                 << "暗黑模式";
    // A null array: the dialog gets no path, so the theme in force is the only thing it can show.
    QTest::newRow("no path: the preference in force") << QByteArray() << "light"
                                                      << "明亮模式";
}

void TestSettingsDialog::initial_theme_choice()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, in_force);
    QFETCH(QString, checked);
    set_theme(in_force);
    // Translates the column into three cases. Null gives no path; empty gives a path without a
    // file, because Setup skips the write for a null array; other content is written to the file.
    Setup setup("{\"holdings\": []}", file.isEmpty() ? QByteArray() : file, !file.isNull());
    QSignalSpy changed(&setup.dialog(), &SettingsDialog::theme_changed);
    QVERIFY(setup.radio(checked)->isChecked());
    QCOMPARE(changed.count(), 0);
    // Opening the dialog shows the stored choice but does not apply it. With "system" in the file
    // and "dark" in force, dark stays in force until the user picks something.
    QCOMPARE(current_theme_pref(), in_force);
}

void TestSettingsDialog::choosing_a_theme()
{
    // The "extra" key belongs to no page. It is there to show, at the end, that storing a theme
    // rewrites its own entry and keeps the rest of the file.
    Setup setup("{\"holdings\": []}", "{\"theme\": \"dark\", \"extra\": 1}");
    QVERIFY(setup.show());
    QSignalSpy changed(&setup.dialog(), &SettingsDialog::theme_changed);

    setup.radio(QStringLiteral("明亮模式"))->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("light"));
    QCOMPARE(current_theme().name, QStringLiteral("light"));
    QCOMPARE(get_theme(setup.settings_path), QStringLiteral("light"));
    QCOMPARE(setup.dialog().styleSheet(), dialog_style());
    QVERIFY(setup.dialog().styleSheet().contains(LIGHT.panel));
    // The editor's cells follow at once.
    QTableWidget* table = setup.editor()->findChild<QTableWidget*>();
    // The cells carry their own colours, which a new style sheet does not change, so the editor
    // has to recolour them on a switch. QColor::name() gives lower-case hex digits, hence
    // toUpper() before comparing with the palette entry.
    QCOMPARE(table->item(0, 1)->foreground().color().name().toUpper(), LIGHT.muted);

    setup.radio(QStringLiteral("明亮模式"))->click();  // already chosen
    // Clicking a radio button that is already on emits clicked but not toggled, and the dialog
    // must not report a change that did not happen.
    QCOMPARE(changed.count(), 1);

    setup.radio(QStringLiteral("跟随系统"))->click();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("system"));
    // The preference stays "system" in the session, the signal and the file. Storing the light or
    // dark it currently resolves to would stop the program from following the system later.
    QCOMPARE(current_theme_pref(), QStringLiteral("system"));
    QCOMPARE(get_theme(setup.settings_path), QStringLiteral("system"));
    QVERIFY(setup.settings_file().contains("\"extra\": 1"));
}

void TestSettingsDialog::choosing_a_theme_without_preferences_file()
{
    Setup setup("{\"holdings\": []}", QByteArray(), false);
    QSignalSpy changed(&setup.dialog(), &SettingsDialog::theme_changed);
    setup.radio(QStringLiteral("明亮模式"))->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(current_theme().name, QStringLiteral("light"));
    // Without a path the choice holds for the session only. The dialog must not work out a file
    // location of its own, so the usual place beside the holdings file is checked for absence.
    QVERIFY(!QFile::exists(ui_settings_path_for(setup.holdings_path)));
}

// The preferences file sits below a plain file, so no write can succeed: the theme is
// still applied for the session, and the user learns that it was not remembered.
void TestSettingsDialog::theme_that_cannot_be_stored()
{
    Setup setup;
    QFile blocker(setup.dir.filePath(QStringLiteral("plain_file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Only the folder and the provider are taken from setup, whose own dialog is not built. This
    // second dialog gets a path that treats plain_file as a folder, so creating the file below it
    // fails whatever the user's rights are.
    SettingsDialog dialog(setup.provider.get(), setup.dir.filePath(QStringLiteral("plain_file/ui_settings.json")));
    QSignalSpy changed(&dialog, &SettingsDialog::theme_changed);
    MessageCatcher messages;
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>())
        if (button->text() == u"明亮模式")
            button->click();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(current_theme().name, QStringLiteral("light"));
    QCOMPARE(dialog.styleSheet(), dialog_style());
    QCOMPARE(messages.titles(), QStringList{"模式切换"});
    // Only the fixed first line is compared. The reason after the line break comes from the failed
    // write and may differ between systems.
    QVERIFY2(messages.texts().at(0).startsWith(QStringLiteral("界面模式已切换，但未能保存这一选择：\n")),
             qPrintable(messages.texts().at(0)));

    // The AI page's save fails the same way, with no confirmation.
    dialog.findChild<QLineEdit*>(QStringLiteral("AiModelEdit"))->setText(QStringLiteral("m-2"));
    dialog.findChild<QPushButton*>(QStringLiteral("AiSaveBtn"))->click();
    QCOMPARE(messages.shown.size(), 2);
    QCOMPARE(messages.shown.at(1).title, QStringLiteral("模型配置"));
    QVERIFY(messages.shown.at(1).text != u"模型配置已保存。");
}

// A full disk: a theme switch and an AI save each say why they were not stored, the
// preferences file stays byte for byte, and the key stays with the file it belongs to.
void TestSettingsDialog::full_disk_keeps_the_preferences()
{
    zorvane::test::SmallFileSystem fs;
    // The test needs a file system small enough to fill. Where one cannot be set up it is skipped
    // with the helper's reason, not failed.
    if (!fs.available())
        QSKIP(qPrintable(fs.skip_reason()));
    auto store = std::make_shared<MemoryCredentialStore>();
    ScopedCredentialStore scoped(store);
    const QString holdings = fs.file_path(QStringLiteral("holdings.json"));
    const QString settings = ui_settings_path_for(holdings);
    write_file_atomically(holdings, "{\"holdings\": []}");
    // Stores an old key through the same function that the program uses. The key ends up in the
    // credential store and the address in the file, so both have a known state to be compared with
    // later.
    set_ai_settings(settings, QStringLiteral("https://old.example/v1"), QStringLiteral("sk-old"), QString());
    const QByteArray before = zorvane::test::file_bytes(settings);
    LocalHoldingsProvider provider(holdings);
    SettingsDialog dialog(&provider, settings);
    // The disk is filled only after the files are written and the dialog is built. Filled any
    // earlier, the preparation would fail instead of the two saves under test.
    QVERIFY(fs.fill());

    MessageCatcher messages;
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>())
        if (button->text() == u"明亮模式")
            button->click();
    QCOMPARE(current_theme().name, QStringLiteral("light"));  // still applied for this session
    dialog.findChild<QLineEdit*>(QStringLiteral("AiKeyEdit"))->setText(QStringLiteral("sk-new"));
    dialog.findChild<QPushButton*>(QStringLiteral("AiSaveBtn"))->click();

    QCOMPARE(messages.titles(), (QStringList{"模式切换", "模型配置"}));
    // Each message must end with the reason on a line of its own, so the user learns that the disk
    // is full and not merely that saving failed.
    for (const QString& text : messages.texts())
        QVERIFY2(text.endsWith(QStringLiteral("\n磁盘空间不足")), qPrintable(text));
    QCOMPARE(zorvane::test::file_bytes(settings), before);
    // Key and file have to change together. If the new key stayed in the store after the file
    // write failed, it would be used with the address of the old settings.
    QCOMPARE(store->entry, std::optional<QString>("sk-old"));
    // A failed atomic write must also clear away its temporary file, so just the two original
    // files may remain.
    QCOMPARE(fs.entries(), (QStringList{"holdings.json", "ui_settings.json"}));
}

void TestSettingsDialog::ai_page_shows_stored_settings()
{
    Setup setup("{\"holdings\": []}", "{\"ai_api_base\": \"https://llm.example/v1\", \"ai_model\": \"m-1\"}");
    // Set before the first call to edit(), which builds the dialog and fills the fields.
    setup.store->entry = QStringLiteral("sk-stored");
    QCOMPARE(setup.edit("AiBaseEdit")->text(), QStringLiteral("https://llm.example/v1"));
    QCOMPARE(setup.edit("AiModelEdit")->text(), QStringLiteral("m-1"));
    QCOMPARE(setup.edit("AiKeyEdit")->text(), QStringLiteral("sk-stored"));
    QCOMPARE(setup.edit("AiKeyEdit")->echoMode(), QLineEdit::Password);
    // text() still returns the real key, while displayText() returns what is painted: mask
    // characters only.
    QVERIFY(!setup.edit("AiKeyEdit")->displayText().contains(u"sk"));
    QCOMPARE(setup.edit("AiKeyEdit")->placeholderText(), QStringLiteral("API Key"));
    QCOMPARE(setup.edit("AiBaseEdit")->placeholderText(), QString::fromLatin1(DEFAULT_AI_API_BASE));
    QCOMPARE(setup.edit("AiModelEdit")->placeholderText(), QStringLiteral("deepseek-v4-flash / gpt-4o-mini …"));

    // Nothing stored: the defaults show.
    Setup fresh("{\"holdings\": []}");
    QCOMPARE(fresh.edit("AiBaseEdit")->text(), QString::fromLatin1(DEFAULT_AI_API_BASE));
    QCOMPARE(fresh.edit("AiModelEdit")->text(), QString::fromLatin1(DEFAULT_AI_MODEL));
    QCOMPARE(fresh.edit("AiKeyEdit")->text(), QString());
}

void TestSettingsDialog::saving_blank_ai_settings_stores_defaults()
{
    // The preferences file itself holds a key under ai_api_key. Saving has to remove it from
    // there, which the check on "sk-file" below confirms.
    Setup setup("{\"holdings\": []}", "{\"ai_api_base\": \"https://llm.example/v1\", \"ai_api_key\": \"sk-file\"}");
    setup.store->entry = QStringLiteral("sk-old");
    for (const char* name : {"AiBaseEdit", "AiKeyEdit", "AiModelEdit"})
        setup.edit(name)->clear();

    MessageCatcher messages;
    setup.button("AiSaveBtn")->click();
    QCOMPARE(messages.titles(), QStringList{"模型配置"});
    QCOMPARE(messages.texts(), QStringList{"模型配置已保存。"});
    // A blank key deletes the stored entry instead of saving an empty string, so has_value() is
    // false afterwards.
    QVERIFY(!setup.store->entry.has_value());
    const AiSettings stored = get_ai_settings(setup.settings_path);
    QCOMPARE(stored.api_base, QString::fromLatin1(DEFAULT_AI_API_BASE));
    QCOMPARE(stored.model, QString::fromLatin1(DEFAULT_AI_MODEL));
    QCOMPARE(stored.api_key, QString());
    QVERIFY(!setup.settings_file().contains("sk-file"));
    // The edits are not refilled.
    QCOMPARE(setup.edit("AiBaseEdit")->text(), QString());
}

void TestSettingsDialog::saving_ai_settings_trims()
{
    Setup setup("{\"holdings\": []}");
    setup.edit("AiBaseEdit")->setText(QStringLiteral("  https://llm.example/v1 "));
    setup.edit("AiKeyEdit")->setText(QStringLiteral(" sk-new  "));
    setup.edit("AiModelEdit")->setText(QStringLiteral(" gpt-4o-mini "));
    MessageCatcher messages;
    setup.button("AiSaveBtn")->click();
    QCOMPARE(messages.texts(), QStringList{"模型配置已保存。"});
    QCOMPARE(setup.store->entry, std::optional<QString>("sk-new"));
    const AiSettings stored = get_ai_settings(setup.settings_path);
    QCOMPARE(stored.api_base, QStringLiteral("https://llm.example/v1"));
    QCOMPARE(stored.model, QStringLiteral("gpt-4o-mini"));
    // The key belongs in the credential store alone. Finding it in the preferences file would mean
    // that it was written in plain text as well.
    QVERIFY(!setup.settings_file().contains("sk-new"));
}

void TestSettingsDialog::failing_credential_store_shows_its_error()
{
    Setup setup("{\"holdings\": []}", "{\"ai_model\": \"m-1\"}");
    const QByteArray before = setup.settings_file();
    // The dialog is built by the edit() call below, so the store is already out of reach when the
    // page loads. The page must still open and accept input.
    setup.store->reachable = false;
    setup.edit("AiKeyEdit")->setText(QStringLiteral("sk-secret-123"));
    setup.edit("AiModelEdit")->setText(QStringLiteral("m-2"));
    MessageCatcher messages;
    setup.button("AiSaveBtn")->click();
    QCOMPARE(messages.titles(), QStringList{"模型配置"});
    QCOMPARE(messages.texts(), QStringList{STORE_ERROR});
    // The model was changed too, yet the file is untouched: when the key cannot be stored, no part
    // of the form is saved.
    QCOMPARE(setup.settings_file(), before);
}

void TestSettingsDialog::key_never_shown_in_a_message()
{
    Setup setup("{\"holdings\": []}");
    // Declared after setup and before the first edit(), so this is the store in force when the
    // dialog is built and when it saves.
    ScopedCredentialStore echoing(std::make_shared<EchoingStore>());
    // The spaces matter. The key is trimmed before it is stored, so the store echoes
    // "sk-secret-123" without them. Masking that searched for the field's raw text, spaces
    // included, would find no match and show the key.
    setup.edit("AiKeyEdit")->setText(QStringLiteral(" sk-secret-123 "));
    MessageCatcher messages;
    setup.button("AiSaveBtn")->click();
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.texts().at(0), QStringLiteral("写入失败：******"));
}

void TestSettingsDialog::ai_save_without_preferences_file()
{
    Setup setup("{\"holdings\": []}", QByteArray(), false);
    setup.edit("AiKeyEdit")->setText(QStringLiteral("sk-1"));
    MessageCatcher messages;
    setup.button("AiSaveBtn")->click();
    QCOMPARE(messages.titles(), QStringList{"模型配置"});
    QCOMPARE(messages.texts(), QStringList{"未找到本地设置文件，无法保存。"});
    // The missing path has to be noticed before the key is handed over. Otherwise the key would be
    // replaced although the settings that go with it were not saved.
    QCOMPARE(setup.store->writes, 0);
}

void TestSettingsDialog::system_theme_refresh()
{
    // Build the dialog in the palette the system does not have, then let the system win.
    const QString system = resolve_theme(QStringLiteral("system"));
    // On a dark system the dialog is first built light, and the other way round. The style sheet
    // then has to differ after the refresh, whichever theme the test machine uses.
    const QString other = system == u"light" ? QStringLiteral("dark") : QStringLiteral("light");
    set_theme(other);
    Setup setup;
    const QString built = setup.dialog().styleSheet();
    QSignalSpy changed(&setup.dialog(), &SettingsDialog::theme_changed);

    // With a fixed preference the dialog is left alone.
    set_theme(system);
    // The theme in force now has the system's colours, but as a fixed "light" or "dark". The
    // refresh acts only on the preference "system", so the dialog keeps its old style sheet here.
    setup.dialog().refresh_for_system_theme();
    QCOMPARE(setup.dialog().styleSheet(), built);

    set_theme(QStringLiteral("system"));
    setup.dialog().refresh_for_system_theme();
    QCOMPARE(setup.dialog().styleSheet(), dialog_style());
    QVERIFY(setup.dialog().styleSheet() != built);
    // The system changed, not the user's choice: the listeners get no signal, and no preferences
    // file is created.
    QCOMPARE(changed.count(), 0);
    QVERIFY(!QFile::exists(setup.settings_path));
}

void TestSettingsDialog::editor_signals_are_forwarded()
{
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    server.route("GET", "/suggest/*",
                 Reply::gbk(
                     QStringLiteral("var suggestvalue=\"贵州茅台,11,600519,sh600519,贵州茅台,,贵州茅台,99,1,,,\";")));
    Setup setup;
    QSignalSpy saved(&setup.dialog(), &SettingsDialog::holdings_saved);
    QSignalSpy pick(&setup.dialog(), &SettingsDialog::pick_analyze_requested);
    MessageCatcher messages;

    setup.editor()->findChild<QLineEdit*>(QStringLiteral("PickEdit"))->setText(QStringLiteral("茅台"));
    setup.editor()->findChild<QPushButton*>(QStringLiteral("PickBtn"))->click();
    // The name has to be looked up on the server first, so the signal arrives later, from the
    // event loop.
    QTRY_COMPARE(pick.count(), 1);
    QCOMPARE(pick.at(0).at(0).toString(), QStringLiteral("600519"));
    // The second argument is the account's total capital, 200000 in the default holdings file of
    // Setup. It travels as an optional.
    QCOMPARE(pick.at(0).at(1).value<std::optional<double>>(), std::optional<double>(200000.0));

    setup.editor()->findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
    // The account has no holdings to look up, so the save has finished by the time click() returns
    // and no waiting is needed.
    QCOMPARE(saved.count(), 1);
    // The list holds this one message only, which also shows that the pick before it was passed on
    // without a message.
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
}

// The stored row is good; the row added after it is not. Nothing reaches the file.
void TestSettingsDialog::alerts_page_rejects_bad_input_data()
{
    QTest::addColumn<QString>("stock");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("service_down");
    QTest::addColumn<QString>("message");  // the message starts with this

    // The messages speak of row 2, because the stored alert takes row 1 and the bad row is added
    // after it.
    QTest::newRow("no value") << "平安银行"
                              << "价格 ≤"
                              << "" << false << "第 2 行请填提醒数值";
    QTest::newRow("no stock") << ""
                              << "价格 ≤"
                              << "12" << false << "第 2 行请填股票代码或名称";
    QTest::newRow("not a number") << "000001"
                                  << "价格 ≤"
                                  << "12元" << false << "第 2 行数值“12元”不是有效的数字";
    // A percent sign is accepted only for the two change conditions. "3%" is good input for a fall
    // in alerts_page_saves_good_input, while "5%" as a price is not a number.
    QTest::newRow("per cent sign on a price") << "000001"
                                              << "价格 ≥"
                                              << "5%" << false << "第 2 行数值“5%”不是有效的数字";
    QTest::newRow("zero") << "000001"
                          << "价格 ≤"
                          << "0" << false << "第 2 行数值须大于 0";
    // A fall is entered as a positive size: 3 means down by 3 per cent, so -3 is refused like any
    // other value not above zero.
    QTest::newRow("negative change") << "000001"
                                     << "跌幅 ≥ %"
                                     << "-3" << false << "第 2 行数值须大于 0";
    QTest::newRow("unknown stock") << "不存在的股票"
                                   << "价格 ≤"
                                   << "12" << false << "第 2 行未找到股票：不存在的股票";
    // The stock is given by name on purpose, since a name cannot be turned into a code without the
    // service.
    QTest::newRow("lookup fails") << "平安银行"
                                  << "价格 ≤"
                                  << "12" << true << "第 2 行查询失败：";
}

void TestSettingsDialog::alerts_page_rejects_bad_input()
{
    QFETCH(QString, stock);
    QFETCH(QString, condition);
    QFETCH(QString, value);
    QFETCH(bool, service_down);
    QFETCH(QString, message);
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    if (service_down)
        server.route("GET", "/suggest/*", Reply::text("busy", 503));
    else
        route_suggest(server);
    Setup setup("{\"holdings\": []}", ALERTS_FILE);
    QSignalSpy saved(&setup.dialog(), &SettingsDialog::price_alerts_saved);
    MessageCatcher messages;

    add_alert_row(setup, stock, condition, value);
    alert_button(setup, "AlertSaveBtn")->click();
    // Some rows fail at once and others only after the server has answered, so the test waits for
    // the message in each case.
    QTRY_COMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown.at(0).title, QStringLiteral("价格提醒"));
    QVERIFY2(messages.shown.at(0).text.startsWith(message), qPrintable(messages.shown.at(0).text));
    if (service_down)  // a code needs no service: the message says so
        QVERIFY(messages.shown.at(0).text.endsWith(QStringLiteral("\n可直接输入 6 位股票代码")));
    QCOMPARE(saved.count(), 0);
    // Compared byte for byte, so even a rewrite with the same values but other spacing would fail.
    QCOMPARE(setup.settings_file(), ALERTS_FILE);
    // The button must be usable after the failure, or the user could correct the row but not save
    // it.
    QVERIFY(alert_button(setup, "AlertSaveBtn")->isEnabled());
}

void TestSettingsDialog::alerts_page_saves_good_input()
{
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    route_suggest(server);
    Setup setup("{\"holdings\": []}", ALERTS_FILE);
    QSignalSpy saved(&setup.dialog(), &SettingsDialog::price_alerts_saved);
    MessageCatcher messages;

    // The stored alert as the page shows it.
    QTableWidget* table = alert_table(setup);
    QCOMPARE(table->rowCount(), 1);
    // The cell shows the name alone. The code 600519 has to be kept by the editor, because the
    // saved alert needs it and the row is not looked up again.
    QCOMPARE(table->item(0, PriceAlertEditor::COL_STOCK)->text(), QStringLiteral("贵州茅台"));
    QCOMPARE(alert_condition(setup, 0)->currentText(), QStringLiteral("价格 ≥"));
    QCOMPARE(table->item(0, PriceAlertEditor::COL_VALUE)->text(), QStringLiteral("1500"));
    QStringList labels;
    for (int i = 0; i < alert_condition(setup, 0)->count(); ++i)
        labels << alert_condition(setup, 0)->itemText(i);
    QCOMPARE(labels, (QStringList{"价格 ≥", "价格 ≤", "涨幅 ≥ %", "跌幅 ≥ %"}));

    // Only the value changes, so this row keeps its stored stock, while the rows added below have
    // to be resolved.
    table->item(0, PriceAlertEditor::COL_VALUE)->setText(QStringLiteral("1600.5"));
    add_alert_row(setup, QStringLiteral("平安"), QStringLiteral("跌幅 ≥ %"), QStringLiteral("3%"));
    add_alert_row(setup, QString(), QStringLiteral("价格 ≥"), QString());  // left blank: skipped
    // A short number is filled up with zeros on the left: "1" becomes 000001. The server has no
    // answer for it, and the alert is stored all the same, with an empty name.
    add_alert_row(setup, QStringLiteral("1"), QStringLiteral("涨幅 ≥ %"), QStringLiteral("5"));
    alert_button(setup, "AlertSaveBtn")->click();

    QTRY_COMPARE(messages.texts(), QStringList{"价格提醒已保存。"});
    QCOMPARE(saved.count(), 1);
    using C = PriceAlert::Condition;
    // The alerts keep the order of the rows, and the blank third row leaves no gap. "3%" is stored
    // as 3.0, the sign being dropped.
    const QList<PriceAlert> expected = {
        {QStringLiteral("600519"), QStringLiteral("贵州茅台"), C::PriceAtLeast, 1600.5},
        {QStringLiteral("000001"), QStringLiteral("平安银行"), C::FallAtLeast, 3.0},
        {QStringLiteral("000001"), QString(), C::RiseAtLeast, 5.0},
    };
    QCOMPARE(get_price_alerts(setup.settings_path), expected);
    // The file is parsed again because its layout may change on saving. What counts is that the
    // keys of other features keep their values.
    const OrderedJson file = OrderedJson::parse(setup.settings_file().toStdString());
    QCOMPARE(QString::fromStdString(file["window"].dump()), QStringLiteral("{\"x\":3}"));
    QCOMPARE(QString::fromStdString(file["theme"].get<std::string>()), QStringLiteral("dark"));
    // The rows show what they were taken for; the stored stock was not looked up again.
    QCOMPARE(table->item(1, PriceAlertEditor::COL_STOCK)->text(), QStringLiteral("平安银行"));
    // Two lookups for the two typed stocks, "平安" and "1". The stored row and the blank row cause
    // none.
    QCOMPARE(server.requests_to("/suggest/").size(), size_t(2));

    // Removing every row and saving leaves no alerts.
    messages.shown.clear();
    // Removing the last row leaves a blank one in its place, so the table is never empty. The loop
    // ends when a single row with no stock remains; waiting for a count of zero would not end.
    while (table->rowCount() > 1 || !table->item(0, PriceAlertEditor::COL_STOCK)->text().isEmpty()) {
        // The remove button works on the current row, which may have moved or been lost with the
        // row just removed, so it is set again on each pass.
        table->setCurrentCell(0, PriceAlertEditor::COL_STOCK);
        alert_button(setup, "AlertRemoveBtn")->click();
    }
    alert_button(setup, "AlertSaveBtn")->click();
    QTRY_COMPARE(messages.texts(), QStringList{"价格提醒已保存。"});
    QVERIFY(get_price_alerts(setup.settings_path).isEmpty());
    QCOMPARE(saved.count(), 2);
}

// "平安" fits 平安银行 and 中国平安: the row asks which one; the stored row is not asked again.
void TestSettingsDialog::alert_name_part_offers_a_choice()
{
    FakeServer server;
    set_endpoints(zorvane::test::endpoints_at(server.base_url()));
    // One answer with two entries, separated by a semicolon inside the quotes. Two matches are
    // what makes the editor ask.
    server.route("GET", "/suggest/*",
                 Reply::gbk(QStringLiteral("var suggestvalue=\"平安银行,11,000001,sz000001,平安银行,,平安银行,99,1,,,;"
                                           "中国平安,11,601318,sh601318,中国平安,,中国平安,99,1,,,\";")));
    Setup setup("{\"holdings\": []}", ALERTS_FILE);
    MessageCatcher messages;
    // Answers the question with index 1, counted from zero: the second entry offered, 中国平安.
    zorvane::test::ChoiceAnswerer answerer(1);
    add_alert_row(setup, QStringLiteral("平安"), QStringLiteral("价格 ≤"), QStringLiteral("40"));
    alert_button(setup, "AlertSaveBtn")->click();
    QTRY_COMPARE(messages.texts(), QStringList{"价格提醒已保存。"});
    QCOMPARE(answerer.prompts, QStringList{"第 2 行“平安”对应多只股票，请选择："});
    QCOMPARE(answerer.offered, (QList<QStringList>{{"平安银行（000001）", "中国平安（601318）"}}));
    const QList<PriceAlert> alerts = get_price_alerts(setup.settings_path);
    QCOMPARE(alerts.size(), 2);
    QCOMPARE(alerts.at(1).code, QStringLiteral("601318"));
    QCOMPARE(alerts.at(1).name, QStringLiteral("中国平安"));
    QCOMPARE(alert_table(setup)->item(1, PriceAlertEditor::COL_STOCK)->text(), QStringLiteral("中国平安"));
    // The choice is made from the answer already received, and the chosen code is not looked up
    // again.
    QCOMPARE(server.requests_to("/suggest/").size(), size_t(1));
}

// The page grows row by row up to its limit, and its buttons always stay in view.
void TestSettingsDialog::alerts_page_fits_its_rows()
{
    Setup setup("{\"holdings\": []}", ALERTS_FILE);
    QVERIFY(setup.show());
    setup.nav()->setCurrentRow(SettingsDialog::PAGE_ALERTS);
    QTableWidget* table = alert_table(setup);
    QPushButton* save = alert_button(setup, "AlertSaveBtn");
    int previous = 0;
    // Goes two rows past the limit, so the height is compared at least twice once the table has
    // begun to scroll.
    for (int rows = 1; rows <= PriceAlertEditor::MAX_VISIBLE_ROWS + 2; ++rows) {
        if (rows > 1)
            add_alert_row(setup, QStringLiteral("000001"), QStringLiteral("价格 ≤"), QStringLiteral("9"));
        QTRY_VERIFY(save->isVisible());
        // From the second pass on the button is already visible, so the wait above returns at
        // once. This pause gives the layout time to settle before positions are measured.
        QTest::qWait(20);
        // Lower edge of the save button in dialog coordinates, so that it can be compared with the
        // dialog's height. At least 12 pixels must remain below it.
        const int bottom = save->mapTo(&setup.dialog(), QPoint(0, save->height())).y();
        QVERIFY2(bottom <= setup.dialog().height() - 12,
                 qPrintable(QStringLiteral("%1 rows: button ends at %2, dialog %3")
                                .arg(rows)
                                .arg(bottom)
                                .arg(setup.dialog().height())));
        // Above the floor set by the navigation list, no more than the page's margin and a
        // few pixels below the buttons.
        const int floor = std::max(160, setup.nav()->sizeHint().height());
        // On a short page the navigation list sets the height and may leave a larger gap. Above
        // that floor the gap has to lie between 12 and 20 pixels: a button ending at 300 allows a
        // dialog of 312 to 320.
        if (setup.dialog().height() > floor)
            QVERIFY2(setup.dialog().height() - bottom <= 20,
                     qPrintable(QString::number(setup.dialog().height() - bottom)));
        // The last row that should be visible without scrolling. With fewer rows than the limit it
        // is the newest one; beyond the limit it stays at index MAX_VISIBLE_ROWS - 1.
        const QRect last =
            table->visualItemRect(table->item(std::min(rows, PriceAlertEditor::MAX_VISIBLE_ROWS) - 1, 0));
        if (rows <= PriceAlertEditor::MAX_VISIBLE_ROWS)
            QVERIFY(table->viewport()->rect().contains(last));
        // The height of the pass before is always known here, because passing the limit takes at
        // least one earlier round.
        if (rows > PriceAlertEditor::MAX_VISIBLE_ROWS)
            QCOMPARE(setup.dialog().height(), previous);  // the table scrolls instead
        previous = setup.dialog().height();
    }
    const QImage image = test::picture_of(setup.dialog());
    QVERIFY(image.save(screenshot_path(QStringLiteral("settings_alerts_many_rows"))));
    // The rows' texts and the save button are painted, the button inside the dialog.
    QVERIFY(test::colour_pixels_in(image, test::rect_in(table->viewport(), &setup.dialog()),
                                   QColor(current_theme().text), 40) >= 100);
    QVERIFY(test::text_ink_in(image, test::rect_in(save, &setup.dialog())) >= 30);
    // The other pages are not held tall by the long list.
    setup.nav()->setCurrentRow(SettingsDialog::PAGE_AI);
    QTRY_COMPARE(setup.dialog().height(), std::max(220, setup.nav()->sizeHint().height()));
}

void TestSettingsDialog::screenshots()
{
    const QStringList pages{"account", "ai", "theme", "alerts", "about"};
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        // Set before the Setup is made, so the dialog is built in this theme and not switched to
        // it. Each theme gets a dialog of its own.
        set_theme(theme);
        apply_application_theme();  // the palette the running program has
        Setup setup(
            "{\"total_capital\": 200000, \"holdings\": ["
            "{\"code\": \"600519\", \"name\": \"贵州茅台\", \"quantity\": 100, \"cost_price\": 1500.5,"
            " \"bought_date\": \"2024-01-05\"},"
            "{\"code\": \"000001\", \"name\": \"平安银行\", \"quantity\": 2000, \"cost_price\": 10.5}]}",
            "{\"ai_model\": \"deepseek-v4-flash\", \"price_alerts\": ["
            "{\"code\": \"600519\", \"name\": \"贵州茅台\", \"condition\": \"price_ge\", \"value\": 1800},"
            "{\"code\": \"000001\", \"name\": \"平安银行\", \"condition\": \"fall_ge\", \"value\": 3}]}");
        setup.store->entry = QStringLiteral("sk-screenshot");
        QVERIFY(setup.show());
        for (int page = 0; page < pages.size(); ++page) {
            setup.nav()->setCurrentRow(page);
            // Gives the page change time to be laid out and painted before the picture is taken.
            QTest::qWait(50);
            QWidget& dialog = setup.dialog();
            const QImage image = test::picture_of(dialog);
            QVERIFY(image.save(screenshot_path(QStringLiteral("settings_%1_%2").arg(pages.at(page), theme))));
            // What the picture must show: the dialog colour in its corner, the navigation's
            // current entry under the selection colour, and the page's own content.
            const ThemeColors& t = current_theme();
            // A point just inside the lower right corner, where no page content is expected, only
            // the background of the dialog.
            const QPoint corner(image.width() - 2, image.height() - 2);
            QVERIFY2(test::near_colour(image.pixelColor(corner), QColor(t.panel)),
                     qPrintable(test::colour_text(image.pixelColor(corner))));
            QListWidget* nav = setup.nav();
            // visualItemRect() counts from the list's viewport. Adding the viewport's position in
            // the dialog gives the entry's place in the picture.
            const QRect entry =
                nav->visualItemRect(nav->item(page)).translated(test::rect_in(nav->viewport(), &dialog).topLeft());
            // The entry's text covers part of the background, so a third of the area is enough. An
            // entry of 90 by 30 pixels needs 900 in the selection colour.
            QVERIFY2(test::colour_pixels_in(image, entry, QColor(t.sel_bg), 6) >= entry.width() * entry.height() / 3,
                     qPrintable(pages.at(page)));
            QWidget* shown = dialog.findChild<QStackedWidget*>()->currentWidget();
            // A page that was switched to but left unpainted would pass the colour checks above,
            // so the page area must also contain a minimum of drawn text.
            QVERIFY2(test::text_ink_in(image, test::rect_in(shown, &dialog)) >= 200, qPrintable(pages.at(page)));
        }
    }
}

// The test functions defined below belong to the same class. They were declared in it, so it does
// not matter that main() and the moc output come first.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"

namespace {

// Points XDG_CONFIG_HOME at a scratch folder for the lifetime of the object.
class ScratchConfigHome {
public:
    // The old value is saved in the initialiser list, before the body overwrites the variable. The
    // folder is declared before m_saved and exists by then, so its path can be used here.
    ScratchConfigHome() : m_saved(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    ~ScratchConfigHome()
    {
        // A null value means that the variable was not set, so it is removed again. Setting it to
        // an empty string would leave a different environment for the tests that follow.
        if (m_saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_saved);
    }
    QString entry() const { return dir.filePath(QStringLiteral("autostart/zorvane.desktop")); }
    QTemporaryDir dir;

private:
    QByteArray m_saved;
};

// Returns an empty array when the file cannot be opened, so a missing entry fails the content
// checks instead of stopping the test.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

void TestSettingsDialog::about_page_shows_the_config_folder()
{
    Setup setup;
    auto* folder = setup.dialog().findChild<QLineEdit*>(QStringLiteral("ConfigFolder"));
    QVERIFY(folder);
    // The field shows the path in the system's own notation, with backslashes on Windows, so it is
    // converted before the comparison.
    QCOMPARE(QDir::fromNativeSeparators(folder->text()), QFileInfo(setup.holdings_path).absolutePath());
    // Selectable and copyable, but not editable.
    QVERIFY(folder->isReadOnly());
    // A disabled field would also prevent editing, but the user could not select and copy the path
    // from it.
    QVERIFY(folder->isEnabled());
    folder->selectAll();
    QCOMPARE(folder->selectedText(), folder->text());
}

void TestSettingsDialog::autostart_round_trip()
{
    // Declared outside the blocks, so that both dialogs see the same config folder and the entry
    // written by the first is still there for the second.
    ScratchConfigHome home;
    {
        Setup setup;
        auto* check = setup.dialog().findChild<QCheckBox*>(QStringLiteral("AutostartCheck"));
        QVERIFY(check);
        QCOMPARE(check->text(), QStringLiteral("开机自动启动"));
        QVERIFY(!check->isChecked());

        // The box takes effect as soon as it changes; there is no save step between this and the
        // check of the entry.
        check->setChecked(true);
        const QByteArray entry = read_all(home.entry());
#ifdef _WIN32
        QVERIFY(entry.isEmpty());  // the Run key holds it there (tst_autostart reads it back)
#else
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        // The program's path is in quotes, so that a path with spaces is still read as one
        // command.
        QVERIFY(entry.contains("\nExec=\"" + executable_path().toUtf8() + "\"\n"));
#endif
        QVERIFY(autostart_enabled());
    }
    {
        // A fresh dialog reads the state from the file system.
        Setup setup;
        auto* check = setup.dialog().findChild<QCheckBox*>(QStringLiteral("AutostartCheck"));
        QVERIFY(check->isChecked());
        check->setChecked(false);
        // Switching off removes the entry file altogether instead of marking it as disabled.
        QVERIFY(!QFileInfo::exists(home.entry()));
        QVERIFY(!autostart_enabled());
    }
#ifndef _WIN32
    {
        // An entry written by other means counts too.
        QVERIFY(QDir().mkpath(QFileInfo(home.entry()).absolutePath()));
        // The entry names a different program path from the one running this test. The box must be
        // ticked all the same, so its state does not depend on the path matching.
        Setup::write(home.entry(), autostart_entry(QStringLiteral("/opt/zorvane/bin/zorvane")));
        Setup setup;
        QVERIFY(setup.dialog().findChild<QCheckBox*>(QStringLiteral("AutostartCheck"))->isChecked());
    }
#endif
}

void TestSettingsDialog::autostart_that_cannot_be_written()
{
#ifdef _WIN32
    QSKIP("blocks the Linux autostart folder with a file; the Run key has no such failure to provoke");
#endif
    ScratchConfigHome home;
    // A file where the autostart folder belongs: the entry cannot be written.
    Setup::write(home.dir.filePath(QStringLiteral("autostart")), "not a folder");
    Setup setup;
    auto* check = setup.dialog().findChild<QCheckBox*>(QStringLiteral("AutostartCheck"));
    MessageCatcher catcher;
    check->setChecked(true);
    // Exactly one message. The box is switched back after the failure, and that second change of
    // state must not set off another attempt or another message.
    QCOMPARE(catcher.titles(), QStringList{QStringLiteral("开机自动启动")});
    // The text has to name the place that could not be written, so the user can find what is in
    // the way.
    QVERIFY(catcher.texts().constFirst().contains(QStringLiteral("autostart")));
    // The box shows what the system holds: still off.
    QVERIFY(!check->isChecked());
    QVERIFY(!autostart_enabled());
}

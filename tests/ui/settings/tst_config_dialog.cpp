#include "fake_server.h"
#include "choice_answerer.h"
#include "message_catcher.h"
#include "small_fs.h"
#include "picture.h"
#include "test_env.h"

#include "holdings/local.h"
#include "models/clock.h"
#include "net/endpoints.h"
#include "models/json_text.h"
#include "platform/atomic_file.h"
#include "ui/settings/config_dialog.h"
#include "market/lookup_batch.h"
#include "ui/common/styles.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QStyleOptionFrame>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <atomic>
#include <memory>
#include <optional>

using namespace zorvane;
using zorvane::test::ChoiceAnswerer;
using zorvane::test::FakeServer;
using zorvane::test::MessageCatcher;
using zorvane::test::RawTcpServer;
using zorvane::test::RecordedRequest;
using zorvane::test::Reply;

// One table row as typed: code or name, shares, cost, purchase date ("" = untouched).
struct Row {
    QString code, shares, cost, date;
};
using Rows = QList<Row>;
Q_DECLARE_METATYPE(Row)

namespace {

using Col = AccountConfigWidget::Column;

// Tag for an editor whose provider cannot write its file.
struct Unwritable {};

QString suggest_record(const QString& name, const QString& code, const QString& symbol)
{
    return QStringLiteral("%1,11,%2,%3,%1,,%1,99,1,,,").arg(name, code, symbol);
}

// Sina's suggest service for the handful of stocks the tests use; any other keyword
// has no candidates. It can answer late, and notes how many lookups ran at once.
class SuggestService {
public:
    explicit SuggestService(int delay_ms = 0)
    {
        set_endpoints(zorvane::test::endpoints_at(server.base_url()));
        server.route("GET", "/suggest/*", [this, delay_ms](const RecordedRequest& request) {
            const int now = ++in_flight;
            for (int seen = most_at_once.load(); now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
            }
            if (delay_ms > 0)
                QThread::msleep(delay_ms);
            --in_flight;
            const std::string marker = "key=";
            const auto at = request.path.find(marker);
            const QString key = QString::fromUtf8(request.path.substr(at + marker.size()));
            QString answer;
            if (key == u"600519" || key.contains(u"茅台"))
                answer = suggest_record("贵州茅台", "600519", "sh600519");
            else if (key == u"000001" || key == u"平安银行")
                answer = suggest_record("平安银行", "000001", "sz000001");
            else if (key == u"300750" || key == u"宁德时代")
                answer = suggest_record("宁德时代", "300750", "sz300750");
            else if (key == u"平安")
                answer = suggest_record("平安银行", "000001", "sz000001") + u';' +
                         suggest_record("中国平安", "601318", "sh601318");
            return Reply::gbk(QStringLiteral("var suggestvalue=\"%1\";").arg(answer));
        });
    }
    ~SuggestService() { set_endpoints(Endpoints::defaults()); }

    size_t lookups() const { return server.requests().size(); }

    FakeServer server;
    std::atomic_int in_flight{0};
    std::atomic_int most_at_once{0};
};

QByteArray holdings_file(const QString& capital_json, const QStringList& holdings_json)
{
    return QStringLiteral("{\"total_capital\": %1, \"holdings\": [%2], \"refresh_interval_ms\": 3000}")
        .arg(capital_json, holdings_json.join(u','))
        .toUtf8();
}

QString holding_json(const QString& code, const QString& name, int quantity, const QString& cost,
                     const QString& date = QString())
{
    return QStringLiteral(
               "{\"code\": \"%1\", \"name\": \"%2\", \"quantity\": %3, \"cost_price\": %4, "
               "\"bought_date\": %5}")
        .arg(code, name)
        .arg(quantity)
        .arg(cost, date.isEmpty() ? QStringLiteral("null") : u'"' + date + u'"');
}

// A holdings file in a temporary folder, its provider, and the editor inside a dialog
// that carries the dialog style sheet, as in the settings dialog.
class Editor {
public:
    explicit Editor(const QByteArray& contents = holdings_file("null", {}))
    {
        path = dir.filePath(QStringLiteral("holdings.json"));
        write(contents);
        provider = std::make_unique<LocalHoldingsProvider>(path);
        build();
    }

    // The holdings file would have to live below a plain file, so no save can succeed.
    explicit Editor(Unwritable)
    {
        QFile blocker(dir.filePath(QStringLiteral("not_a_folder")));
        blocker.open(QIODevice::WriteOnly);
        path = dir.filePath(QStringLiteral("not_a_folder/holdings.json"));
        provider = std::make_unique<LocalHoldingsProvider>(path);
        build();
    }

    void write(const QByteArray& contents)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    QByteArray file_contents() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool show()
    {
        host.show();
        return QTest::qWaitForWindowExposed(&host);
    }

    QPushButton* button(const char* name) const { return widget->findChild<QPushButton*>(QLatin1String(name)); }

    // Clicks a button and waits until the lookups it started have been answered and
    // applied (the messages are caught meanwhile).
    void click_and_wait(const char* name)
    {
        button(name)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!widget->is_looking_up(), 20000);
    }
    QLineEdit* capital() const { return widget->findChild<QLineEdit*>(QStringLiteral("CapitalEdit")); }
    QLineEdit* pick() const { return widget->findChild<QLineEdit*>(QStringLiteral("PickEdit")); }
    QTableWidgetItem* item(int row, int column) const { return table->item(row, column); }
    QString text(int row, int column) const { return item(row, column)->text(); }
    bool placeholder(int row, int column) const { return item(row, column)->data(Qt::UserRole).toBool(); }
    QString colour(int row, int column) const { return item(row, column)->foreground().color().name().toUpper(); }

    QStringList row_numbers() const
    {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out.append(table->verticalHeaderItem(r)->text());
        return out;
    }

    // "新增" opens an editor on the new code cell; close it unchanged, as Escape does.
    void add_rows(int count)
    {
        for (int i = 0; i < count; ++i) {
            button("AddRowBtn")->click();
            if (QWidget* open = table->indexWidget(table->currentIndex()))
                QTest::keyClick(open, Qt::Key_Escape);
        }
        QCoreApplication::processEvents();
    }

    // Types into the cells as an edit would (every change reaches the editor's handler).
    void fill(const Rows& rows)
    {
        if (table->rowCount() < rows.size())
            add_rows(int(rows.size()) - table->rowCount());
        for (int r = 0; r < rows.size(); ++r) {
            const Row& row = rows.at(r);
            const QString values[] = {row.code, row.shares, row.cost, row.date};
            for (int c = 0; c < 4; ++c) {
                if (!values[c].isEmpty())
                    item(r, c)->setText(values[c]);
            }
        }
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<LocalHoldingsProvider> provider;
    QDialog host;
    AccountConfigWidget* widget = nullptr;
    QTableWidget* table = nullptr;

private:
    void build()
    {
        host.setStyleSheet(dialog_style());
        host.setFixedWidth(SETTINGS_PAGE_W);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(8, 12, 8, 12);
        widget = new AccountConfigWidget(provider.get(), &host);
        layout->addWidget(widget);
        table = widget->findChild<QTableWidget*>();
    }

    // The settings dialog's width less its navigation list.
    static constexpr int SETTINGS_PAGE_W = 487 - 77;
};

QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

}  // namespace

class TestConfigDialog : public QObject {
    Q_OBJECT

private slots:
    // The program runs with its palette applied to the whole application.
    void initTestCase()
    {
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
    }

    void cleanup()
    {
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
        set_clock({});
    }

    void empty_holdings_show_one_placeholder_row();
    void loads_and_saves_numbers_unchanged_data();
    void loads_and_saves_numbers_unchanged();
    void amount_follows_shares_and_cost_data();
    void amount_follows_shares_and_cost();
    void save_validates_data();
    void save_validates();
    void failed_lookup_keeps_earlier_rewritten_names();
    void code_rows_save_while_lookup_service_is_down();
    void name_part_of_several_stocks_offers_a_choice_data();
    void name_part_of_several_stocks_offers_a_choice();
    void known_rows_need_no_lookup();
    void failed_write_is_reported_not_confirmed();
    void full_disk_keeps_the_old_file();
    void lookups_leave_the_window_responsive();
    void cancelled_lookups_change_nothing();
    void rows_are_looked_up_four_at_a_time();
    void cell_editors_fit_their_rows_data();
    void cell_editors_fit_their_rows();
    void large_figures_show_whole();
    void date_editor_data();
    void date_editor();
    void table_height_data();
    void table_height();
    void rows_are_added_and_removed();
    void pick_analysis_data();
    void pick_analysis();
    void enter_in_pick_field_asks_once();
    void theme_switch_recolours_cells();
    void screenshots();
};

void TestConfigDialog::empty_holdings_show_one_placeholder_row()
{
    SuggestService service;
    Editor editor;
    QCOMPARE(editor.table->rowCount(), 1);
    const QStringList expected{"代码/名称", "股数", "成本", "YYYY-MM-DD", "—"};
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(editor.text(0, c), expected.at(c));
        QVERIFY(editor.placeholder(0, c));
        QCOMPARE(editor.colour(0, c), DARK.muted);
    }
    QCOMPARE(editor.row_numbers(), QStringList{"1"});
    QCOMPARE(editor.capital()->text(), QString());
    QVERIFY(!(editor.item(0, Col::COL_AMOUNT)->flags() & Qt::ItemIsEditable));

    // Saving writes no positions and no capital, and asks the lookup service nothing.
    editor.write(holdings_file("5000", {holding_json("600519", "贵州茅台", 100, "10.0")}));
    QSignalSpy saved(editor.widget, &AccountConfigWidget::saved);
    MessageCatcher messages;
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    QCOMPARE(messages.titles(), QStringList{"已保存"});
    QCOMPARE(saved.count(), 1);
    QCOMPARE(service.lookups(), size_t(0));
    const auto written = OrderedJson::parse(editor.file_contents().toStdString());
    QVERIFY(written["total_capital"].is_null());
    QVERIFY(written["holdings"].empty());
}

void TestConfigDialog::loads_and_saves_numbers_unchanged_data()
{
    QTest::addColumn<QString>("capital_json");
    QTest::addColumn<QString>("cost_json");
    QTest::addColumn<QString>("capital_text");
    QTest::addColumn<QString>("cost_text");

    QTest::newRow("whole numbers") << "1234567"
                                   << "10.0"
                                   << "1234567"
                                   << "10";
    QTest::newRow("fractions") << "150000.5"
                               << "1723.456"
                               << "150000.5"
                               << "1723.456";
    QTest::newRow("no exponent for large values") << "1e12"
                                                  << "12.5"
                                                  << "1000000000000"
                                                  << "12.5";
    QTest::newRow("shortest digits that read back") << "0.30000000000000004"
                                                    << "0.1"
                                                    << "0.30000000000000004"
                                                    << "0.1";
}

// What the user did not touch is written back exactly as it was read.
void TestConfigDialog::loads_and_saves_numbers_unchanged()
{
    QFETCH(QString, capital_json);
    QFETCH(QString, cost_json);
    QFETCH(QString, capital_text);
    QFETCH(QString, cost_text);
    SuggestService service;
    Editor editor(holdings_file(capital_json, {holding_json("600519", "贵州茅台", 100, cost_json, "2024-01-05"),
                                               holding_json("000001", "", 200, "9.5")}));
    const double capital = *editor.provider->get_total_capital();
    const double cost = editor.provider->get_holdings().at(0).cost_price;

    QCOMPARE(editor.capital()->text(), capital_text);
    QCOMPARE(editor.text(0, Col::COL_CODE), QStringLiteral("贵州茅台"));
    QCOMPARE(editor.text(0, Col::COL_SHARES), QStringLiteral("100"));
    QCOMPARE(editor.text(0, Col::COL_COST), cost_text);
    QCOMPARE(editor.text(0, Col::COL_DATE), QStringLiteral("2024-01-05"));
    QCOMPARE(editor.text(1, Col::COL_CODE), QStringLiteral("000001"));  // no name: its code
    QVERIFY(editor.placeholder(1, Col::COL_DATE));

    MessageCatcher messages;
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    editor.provider->reload();
    QCOMPARE(*editor.provider->get_total_capital(), capital);
    const QList<Holding> saved = editor.provider->get_holdings();
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).cost_price, cost);
    QCOMPARE(saved.at(0).quantity, 100);
    QCOMPARE(saved.at(0).bought_date, std::optional<QString>("2024-01-05"));
    QCOMPARE(saved.at(1).name, QStringLiteral("平安银行"));
    QCOMPARE(editor.text(1, Col::COL_CODE), QStringLiteral("平安银行"));
}

void TestConfigDialog::amount_follows_shares_and_cost_data()
{
    QTest::addColumn<QString>("shares");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("amount");

    QTest::newRow("fractional shares count here") << "100.9"
                                                  << "10"
                                                  << "1,009.00";
    QTest::newRow("thousands grouped") << "12345"
                                       << "1723.456"
                                       << "21,276,064.32";
    QTest::newRow("negative, grouped") << "-100"
                                       << "52186"
                                       << "-5,218,600.00";
    QTest::newRow("no group below a thousand") << "1"
                                               << "999.99"
                                               << "999.99";
    QTest::newRow("spaces around") << " 100 "
                                   << " 2.5"
                                   << "250.00";
    QTest::newRow("shares missing") << ""
                                    << "10"
                                    << "—";
    QTest::newRow("cost not a number") << "100"
                                       << "abc"
                                       << "—";
    QTest::newRow("overflow") << "1e300"
                              << "1e300"
                              << "—";
}

void TestConfigDialog::amount_follows_shares_and_cost()
{
    QFETCH(QString, shares);
    QFETCH(QString, cost);
    QFETCH(QString, amount);
    Editor editor;
    editor.fill({{"", shares, cost, ""}});
    QCOMPARE(editor.text(0, Col::COL_AMOUNT), amount);
    QCOMPARE(editor.placeholder(0, Col::COL_AMOUNT), amount == u"—");
    QCOMPARE(editor.colour(0, Col::COL_AMOUNT), amount == u"—" ? DARK.muted : DARK.text);

    // Clearing a cell brings its placeholder back and the amount with it.
    editor.item(0, Col::COL_COST)->setText(QStringLiteral("  "));
    QCOMPARE(editor.text(0, Col::COL_COST), QStringLiteral("成本"));
    QVERIFY(editor.placeholder(0, Col::COL_COST));
    QCOMPARE(editor.text(0, Col::COL_AMOUNT), QStringLiteral("—"));
}

void TestConfigDialog::save_validates_data()
{
    QTest::addColumn<QString>("capital");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("message");    // the warning, or empty when the save goes through
    QTest::addColumn<int>("lookups");        // requests to the suggest service
    QTest::addColumn<QString>("positions");  // code:quantity:cost:date, when saved

    QTest::newRow("date-only row is skipped")
        << "" << Rows{{"600519", "100", "10", ""}, {"", "", "", "2024-01-05"}} << "" << 1 << "600519:100:10:-";
    QTest::newRow("fraction of a share is dropped")
        << "" << Rows{{"600519", "100.9", "10", "2024-01-05"}} << "" << 1 << "600519:100:10:2024-01-05";
    QTest::newRow("cost of 0 is accepted") << "" << Rows{{"茅台", "100", "0", ""}} << "" << 1 << "600519:100:0:-";
    QTest::newRow("capital with group commas")
        << "1,000,000" << Rows{{"600519", "1", "1", ""}} << "" << 1 << "600519:1:1:-";
    QTest::newRow("capital negative") << "-5" << Rows{{"600519", "1", "1", ""}} << "总仓不能为负" << 0 << "";
    QTest::newRow("capital not a number")
        << "12a" << Rows{{"600519", "1", "1", ""}} << "总仓资金“12a”不是有效的数字" << 0 << "";
    QTest::newRow("half a share") << "" << Rows{{"600519", "100", "10", ""}, {"000001", "0.5", "10", ""}}
                                  << "第 2 行股数须>0" << 2 << "";
    QTest::newRow("negative shares") << "" << Rows{{"600519", "-3", "10", ""}} << "第 1 行股数须>0" << 1 << "";
    QTest::newRow("negative cost") << "" << Rows{{"600519", "3", "-0.01", ""}} << "第 1 行成本不能为负" << 1 << "";
    QTest::newRow("no stock") << "" << Rows{{"", "100", "10", ""}} << "第 1 行请填代码或名称" << 0 << "";
    QTest::newRow("no shares") << "" << Rows{{"600519", "100", "10", ""}, {"000001", "", "10", ""}} << "第 2 行请填股数"
                               << 1 << "";
    QTest::newRow("no cost") << "" << Rows{{"600519", "100", "", ""}} << "第 1 行请填成本" << 0 << "";
    QTest::newRow("shares not a number") << "" << Rows{{"600519", "1O0", "10", ""}} << "股数“1O0”不是有效的数字" << 1
                                         << "";
    QTest::newRow("cost not a number") << "" << Rows{{"600519", "100", "1,5", ""}} << "成本“1,5”不是有效的数字" << 1
                                       << "";
    QTest::newRow("shares beyond any holding")
        << "" << Rows{{"600519", "1e30", "10", ""}} << "股数“1e30”超出可保存的范围" << 1 << "";
    QTest::newRow("cost not finite") << "" << Rows{{"600519", "100", "inf", ""}} << "成本“inf”不是有效的数字" << 1
                                     << "";
    QTest::newRow("unknown name") << "" << Rows{{"600519", "100", "10", ""}, {"不存在的股票", "1", "1", ""}}
                                  << "第 2 行未找到股票：不存在的股票" << 2 << "";
}

void TestConfigDialog::save_validates()
{
    QFETCH(QString, capital);
    QFETCH(Rows, rows);
    QFETCH(QString, message);
    QFETCH(int, lookups);
    QFETCH(QString, positions);
    SuggestService service;
    Editor editor;
    const QByteArray before = editor.file_contents();
    editor.capital()->setText(capital);
    editor.fill(rows);

    QSignalSpy saved(editor.widget, &AccountConfigWidget::saved);
    MessageCatcher messages;
    editor.click_and_wait("SaveBtn");
    QCOMPARE(int(service.lookups()), lookups);
    QCOMPARE(messages.shown.size(), 1);
    if (!message.isEmpty()) {
        QCOMPARE(messages.titles(), QStringList{"校验失败"});
        QCOMPARE(messages.texts(), QStringList{message});
        QCOMPARE(saved.count(), 0);
        QCOMPARE(editor.file_contents(), before);
        return;
    }
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    QCOMPARE(saved.count(), 1);
    editor.provider->reload();
    QStringList got;
    for (const Holding& h : editor.provider->get_holdings())
        got.append(
            QStringLiteral("%1:%2:%3:%4").arg(h.code).arg(h.quantity).arg(h.cost_price).arg(h.bought_date.value_or("-")));
    QCOMPARE(got.join(u' '), positions);
    const QString stored =
        capital.isEmpty() ? QString() : QString::number(*editor.provider->get_total_capital(), 'f', 0);
    QCOMPARE(stored, QString(capital).remove(u','));
}

void TestConfigDialog::failed_lookup_keeps_earlier_rewritten_names()
{
    SuggestService service;
    Editor editor;
    editor.fill(
        {{"600519", "100", "10", ""}, {"  茅台 ", "1", "1", ""}, {"无此股", "1", "1", ""}, {"000001", "1", "1", ""}});
    MessageCatcher messages;
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.texts(), QStringList{"第 3 行未找到股票：无此股"});
    QCOMPARE(editor.text(0, Col::COL_CODE), QStringLiteral("贵州茅台"));
    QCOMPARE(editor.text(1, Col::COL_CODE), QStringLiteral("贵州茅台"));
    QCOMPARE(editor.text(2, Col::COL_CODE), QStringLiteral("无此股"));
    QCOMPARE(editor.text(3, Col::COL_CODE), QStringLiteral("000001"));  // looked up, never applied
    QVERIFY(!editor.placeholder(0, Col::COL_CODE));
    QCOMPARE(int(service.lookups()), 4);  // all at once: no row fails a check of its own
}

// Codes resolve without the service (their names then come from the holdings file);
// names cannot, and stop the save with the lookup's reason.
void TestConfigDialog::code_rows_save_while_lookup_service_is_down()
{
    RawTcpServer hang_up(RawTcpServer::Mode::Close);
    set_endpoints(zorvane::test::endpoints_at(QStringLiteral("http://127.0.0.1:%1").arg(hang_up.port())));
    Editor editor(holdings_file("null", {holding_json("600519", "贵州茅台", 100, "10.0")}));
    editor.item(0, Col::COL_CODE)->setText(QStringLiteral("600519"));
    editor.fill({{"600519", "100", "10", ""}, {"000001", "5", "5", ""}});

    MessageCatcher messages;
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    editor.provider->reload();
    const QList<Holding> saved = editor.provider->get_holdings();
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).name, QStringLiteral("贵州茅台"));  // the name the file held
    QCOMPARE(saved.at(1).name, QStringLiteral("000001"));    // nothing known: the code

    editor.item(0, Col::COL_CODE)->setText(QStringLiteral("贵州茅台"));
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.shown.size(), 2);
    const QString failure = messages.shown.at(1).text;
    QVERIFY2(failure.startsWith(QStringLiteral("第 1 行查询失败：")), qPrintable(failure));
    // ... and says that a code would have done.
    QVERIFY2(failure.endsWith(QStringLiteral("\n可直接输入 6 位股票代码")), qPrintable(failure));

    editor.pick()->setText(QStringLiteral("茅台"));
    editor.click_and_wait("PickBtn");
    QCOMPARE(messages.shown.size(), 3);
    QVERIFY2(messages.shown.at(2).text.startsWith(QStringLiteral("查询失败：")), qPrintable(messages.shown.at(2).text));
    QVERIFY(messages.shown.at(2).text.endsWith(QStringLiteral("\n可直接输入 6 位股票代码")));
    set_endpoints(Endpoints::defaults());
}

void TestConfigDialog::name_part_of_several_stocks_offers_a_choice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("pick");  // -1: the user cancels
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("saved");  // code of the saved row; empty: nothing saved
    QTest::newRow("平安: 中国平安 chosen") << "平安" << 1 << true << "601318";
    QTest::newRow("平安: 平安银行 chosen") << "平安" << 0 << true << "000001";
    QTest::newRow("平安: choice cancelled") << "平安" << -1 << true << "";
    QTest::newRow("exact name") << "平安银行" << 1 << false << "000001";
    QTest::newRow("code") << "000001" << 1 << false << "000001";
}

void TestConfigDialog::name_part_of_several_stocks_offers_a_choice()
{
    QFETCH(QString, typed);
    QFETCH(int, pick);
    QFETCH(bool, asks);
    QFETCH(QString, saved);
    SuggestService service;
    Editor editor;
    editor.fill({{typed, "100", "10", ""}});
    const QByteArray before = editor.file_contents();
    MessageCatcher messages;
    ChoiceAnswerer answerer(pick);
    if (pick >= 0 && asks) {
        const QString theme = pick == 0 ? QStringLiteral("light") : QStringLiteral("dark");
        set_theme(theme);
        apply_application_theme();
        answerer.screenshot = screenshot_path(QStringLiteral("stock_choice_") + theme);
    }
    editor.click_and_wait("SaveBtn");
    QTRY_VERIFY(!QApplication::activeModalWidget());
    if (!asks) {
        QVERIFY(answerer.prompts.isEmpty());
    } else {
        QCOMPARE(answerer.prompts, QStringList{"第 1 行“平安”对应多只股票，请选择："});
        QCOMPARE(answerer.offered, (QList<QStringList>{{"平安银行（000001）", "中国平安（601318）"}}));
    }
    if (saved.isEmpty()) {
        QVERIFY(messages.texts().isEmpty());  // giving up the choice gives up the save
        QCOMPARE(editor.file_contents(), before);
        QCOMPARE(editor.text(0, Col::COL_CODE), typed);
        return;
    }
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    editor.provider->reload();
    QCOMPARE(editor.provider->get_holdings().size(), 1);
    QCOMPARE(editor.provider->get_holdings().at(0).code, saved);
    const QString name = saved == u"601318" ? QStringLiteral("中国平安") : QStringLiteral("平安银行");
    QCOMPARE(editor.text(0, Col::COL_CODE), name);
    // Saved again, the row is known: no second lookup, no second choice.
    const size_t lookups = service.lookups();
    editor.click_and_wait("SaveBtn");
    QCOMPARE(service.lookups(), lookups);
    QCOMPARE(answerer.prompts.size(), asks ? 1 : 0);
}

// Rows loaded from the file, or looked up before, keep their code: saving needs the
// lookup service only for rows the user typed.
void TestConfigDialog::known_rows_need_no_lookup()
{
    FakeServer down;
    down.route("GET", "/suggest/*", Reply::text("busy", 503));
    set_endpoints(zorvane::test::endpoints_at(down.base_url()));
    const auto restore = qScopeGuard([] { set_endpoints(Endpoints::defaults()); });
    Editor editor(holdings_file("null", {holding_json("600519", "贵州茅台", 100, "10.0"),
                                         holding_json("000001", "平安银行", 200, "12.5")}));
    QCOMPARE(editor.text(0, Col::COL_CODE), QStringLiteral("贵州茅台"));
    editor.item(1, Col::COL_SHARES)->setText(QStringLiteral("300"));
    MessageCatcher messages;
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    QVERIFY(down.requests().empty());
    editor.provider->reload();
    const QList<Holding> saved = editor.provider->get_holdings();
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(1).code, QStringLiteral("000001"));
    QCOMPARE(saved.at(1).name, QStringLiteral("平安银行"));
    QCOMPARE(saved.at(1).quantity, qint64(300));

    // A row the user retyped is looked up; only that one.
    editor.item(1, Col::COL_CODE)->setText(QStringLiteral("宁德时代"));
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.shown.size(), 2);
    QVERIFY2(messages.shown.at(1).text.startsWith(QStringLiteral("第 2 行查询失败：")),
             qPrintable(messages.shown.at(1).text));
    QCOMPARE(down.requests().size(), size_t(1));
}

void TestConfigDialog::failed_write_is_reported_not_confirmed()
{
    SuggestService service;
    Editor editor{Unwritable{}};
    editor.fill({{"600519", "100", "10", ""}});
    QSignalSpy saved(editor.widget, &AccountConfigWidget::saved);
    MessageCatcher messages;
    editor.click_and_wait("SaveBtn");
    QCOMPARE(messages.titles(), QStringList{"保存失败"});
    QVERIFY(!messages.texts().at(0).isEmpty());
    QCOMPARE(saved.count(), 0);
}

// A full disk: the save says why, the old file stays byte for byte, nothing is confirmed.
void TestConfigDialog::full_disk_keeps_the_old_file()
{
    zorvane::test::SmallFileSystem fs;
    if (!fs.available())
        QSKIP(qPrintable(fs.skip_reason()));
    SuggestService service;
    const QString path = fs.file_path(QStringLiteral("holdings.json"));
    write_file_atomically(path, holdings_file("200000", {holding_json("600519", "贵州茅台", 100, "10.0")}));
    const QByteArray before = zorvane::test::file_bytes(path);
    LocalHoldingsProvider provider(path);
    AccountConfigWidget widget(&provider);
    widget.findChild<QTableWidget*>()->item(0, Col::COL_SHARES)->setText(QStringLiteral("300"));
    QVERIFY(fs.fill());

    QSignalSpy saved(&widget, &AccountConfigWidget::saved);
    MessageCatcher messages;
    widget.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!widget.is_looking_up(), 20000);
    QCOMPARE(messages.titles(), QStringList{"保存失败"});
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("无法写入文件：%1\n磁盘空间不足").arg(path)});
    QCOMPARE(saved.count(), 0);
    QCOMPARE(zorvane::test::file_bytes(path), before);
    QCOMPARE(fs.entries(), QStringList{"holdings.json"});

    // With room again, the same save goes through.
    fs.release();
    widget.findChild<QPushButton*>(QStringLiteral("SaveBtn"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!widget.is_looking_up(), 20000);
    QCOMPARE(messages.texts().last(), QStringLiteral("账户持仓已保存。"));
    provider.reload();
    QCOMPARE(provider.get_holdings().at(0).quantity, 300);
}

namespace {

constexpr int SLOW_LOOKUP_MS = 3000;

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

}  // namespace

// While a slow lookup service answers, the window keeps painting and reacting; it shows
// that it is busy, with a way out, and cannot be saved a second time meanwhile.
void TestConfigDialog::lookups_leave_the_window_responsive()
{
    SuggestService service(SLOW_LOOKUP_MS);
    Editor editor;
    editor.fill({{"茅台", "100", "10", ""}});
    QVERIFY(editor.show());
    QWidget* busy = editor.widget->findChild<QWidget*>(QStringLiteral("LookupBusy"));
    QVERIFY(busy);
    QVERIFY(!busy->isVisible());

    MessageCatcher messages;
    editor.button("SaveBtn")->click();
    QVERIFY(editor.widget->is_looking_up());
    QVERIFY(busy->isVisible());
    QCOMPARE(editor.widget->findChild<QLabel*>(QStringLiteral("LookupBusyText"))->text(),
             QStringLiteral("正在查询股票…"));
    QVERIFY(editor.button("LookupCancelBtn")->isVisible());
    QVERIFY(!editor.button("SaveBtn")->isEnabled());
    QVERIFY(!editor.button("PickBtn")->isEnabled());

    // A click during the wait is answered with a repaint at once.
    QTRY_COMPARE(int(service.lookups()), 1);
    PaintCounter counter;
    editor.host.installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(&editor.host, Qt::LeftButton, {}, QPoint(4, 4));
    editor.host.update();
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 1000);
    QVERIFY2(clock.elapsed() < 100, qPrintable(QStringLiteral("repainted after %1 ms").arg(clock.elapsed())));
    QVERIFY(editor.widget->is_looking_up());
    editor.host.removeEventFilter(&counter);

    // A second save while the first one waits does nothing.
    editor.button("SaveBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor.widget->is_looking_up(), 20000);
    QCOMPARE(int(service.lookups()), 1);
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    QCOMPARE(editor.text(0, Col::COL_CODE), QStringLiteral("贵州茅台"));
    QVERIFY(!busy->isVisible());
    QVERIFY(editor.button("SaveBtn")->isEnabled());
}

// Cancelling gives the window back at once and leaves the table, the file and the pick
// field as they were, also after the late answers have come in.
void TestConfigDialog::cancelled_lookups_change_nothing()
{
    SuggestService service(SLOW_LOOKUP_MS);
    Editor editor;
    editor.fill({{"600519", "100", "10", ""}, {"茅台", "5", "5", ""}});
    editor.pick()->setText(QStringLiteral("宁德时代"));
    const QByteArray before = editor.file_contents();
    QVERIFY(editor.show());
    QSignalSpy saved(editor.widget, &AccountConfigWidget::saved);
    QSignalSpy requested(editor.widget, &AccountConfigWidget::pick_analyze_requested);
    MessageCatcher messages;

    for (const char* start : {"SaveBtn", "PickBtn"}) {
        editor.button(start)->click();
        QVERIFY(editor.widget->is_looking_up());
        editor.button("LookupCancelBtn")->click();
        QVERIFY(!editor.widget->is_looking_up());
        QVERIFY(editor.button("SaveBtn")->isEnabled());
        QVERIFY(editor.table->isEnabled());
    }
    QTest::qWait(SLOW_LOOKUP_MS + 500);  // the cancelled lookups' answers are due by now
    QCOMPARE(editor.text(0, Col::COL_CODE), QStringLiteral("600519"));
    QCOMPARE(editor.text(1, Col::COL_CODE), QStringLiteral("茅台"));
    QCOMPARE(editor.pick()->text(), QStringLiteral("宁德时代"));
    QCOMPARE(editor.file_contents(), before);
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(requested.count(), 0);
}

// Rows are looked up side by side, four at most, each with the request it always made,
// and the answers are applied in row order: five rows take two lookups' time, not five.
void TestConfigDialog::rows_are_looked_up_four_at_a_time()
{
    SuggestService service(SLOW_LOOKUP_MS);
    Editor editor;
    editor.fill({{"600519", "1", "1", ""},
                 {"平安银行", "2", "2", ""},
                 {"300750", "3", "3", ""},
                 {"茅台", "4", "4", ""},
                 {"1", "5", "5", ""}});
    MessageCatcher messages;
    QElapsedTimer clock;
    clock.start();
    editor.click_and_wait("SaveBtn");
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(messages.texts(), QStringList{"账户持仓已保存。"});
    QCOMPARE(service.most_at_once.load(), StockLookupBatch::MAX_PARALLEL);
    QVERIFY2(elapsed < 3 * SLOW_LOOKUP_MS, qPrintable(QStringLiteral("five rows took %1 ms").arg(elapsed)));

    QStringList paths;
    for (const RecordedRequest& r : service.server.requests())
        paths.append(QString::fromUtf8(r.path));
    paths.sort();
    QCOMPARE(paths,
             (QStringList{"/suggest/type=11&key=000001", "/suggest/type=11&key=300750", "/suggest/type=11&key=600519",
                          "/suggest/type=11&key=平安银行", "/suggest/type=11&key=茅台"}));
    QStringList codes;
    for (const Holding& h : editor.provider->get_holdings())
        codes.append(h.code + u':' + QString::number(h.quantity));
    QCOMPARE(codes, (QStringList{"600519:1", "000001:2", "300750:3", "600519:4", "000001:5"}));
}

void TestConfigDialog::cell_editors_fit_their_rows_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("code") << int(Col::COL_CODE);
    QTest::newRow("shares") << int(Col::COL_SHARES);
    QTest::newRow("cost") << int(Col::COL_COST);
    QTest::newRow("date") << int(Col::COL_DATE);
}

// An open cell editor lies within its row, so its text is not cut off at the bottom.
void TestConfigDialog::cell_editors_fit_their_rows()
{
    QFETCH(int, column);
    Editor editor(holdings_file("null", {holding_json("600519", "贵州茅台", 100, "10.0", "2024-01-05")}));
    QVERIFY(editor.show());
    const QModelIndex index = editor.table->model()->index(0, column);
    editor.table->setCurrentIndex(index);
    editor.table->edit(index);
    QCoreApplication::processEvents();
    auto* open = qobject_cast<QLineEdit*>(editor.table->indexWidget(index));
    QVERIFY(open);
    const QRect cell = editor.table->visualRect(index);
    QVERIFY2(open->height() <= cell.height(),
             qPrintable(QStringLiteral("editor %1 px high in a %2 px row").arg(open->height()).arg(cell.height())));
    QVERIFY(cell.contains(open->geometry()));
    QVERIFY(open->minimumSizeHint().height() <= cell.height());
    // The text keeps the table's size and has room to show.
    QCOMPARE(open->font().pixelSize(), editor.table->font().pixelSize());
    QVERIFY(open->fontMetrics().height() <= open->contentsRect().height());
}

// An eight-digit capital and amount are shown whole, the amount grouped in thousands.
void TestConfigDialog::large_figures_show_whole()
{
    Editor editor(holdings_file("10000000", {holding_json("600519", "贵州茅台", 10000, "1234.567")}));
    QVERIFY(editor.show());
    QLineEdit* capital = editor.capital();
    QCOMPARE(capital->text(), QStringLiteral("10000000"));
    QStyleOptionFrame option;
    option.initFrom(capital);
    option.lineWidth =
        capital->hasFrame() ? capital->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, capital) : 0;
    const QRect contents = capital->style()->subElementRect(QStyle::SE_LineEditContents, &option, capital);
    // A line edit keeps 2 px on each side of its text, and the caret needs one more.
    const int room = contents.width() - 2 * 2 - 1;
    const int needed = capital->fontMetrics().horizontalAdvance(QStringLiteral("99999999.99"));
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 px of text in %2 px").arg(needed).arg(room)));

    QCOMPARE(editor.text(0, Col::COL_AMOUNT), QStringLiteral("12,345,670.00"));
    // The widest eight-digit amount, and a date (or its placeholder) beside it, are drawn
    // without eliding:
    // the view's own measure of its cells fits the columns.
    editor.fill({{"600519", "1", "99999999.99", "2024-12-28"}});
    editor.add_rows(1);  // and the placeholder "YYYY-MM-DD"
    QCOMPARE(editor.text(0, Col::COL_AMOUNT), QStringLiteral("99,999,999.99"));
    // The view's measure is protected; a member pointer taken through a subclass reaches it.
    struct ViewMeasure : QTableWidget {
        using QTableWidget::sizeHintForColumn;
    };
    int (QTableView::*size_hint_for_column)(int) const = &ViewMeasure::sizeHintForColumn;
#ifdef _WIN32
    QSKIP(
        "the columns' fixed widths are measured with the Linux desktop's font; Wine draws with wider "
        "substitutes (real Windows fonts are untested)");
#endif
    for (int column : {int(Col::COL_AMOUNT), int(Col::COL_DATE)}) {
        const int needed = (editor.table->*size_hint_for_column)(column);
        QVERIFY2(needed <= editor.table->columnWidth(column),
                 qPrintable(QStringLiteral("column %1 needs %2 px, has %3 px")
                                .arg(column)
                                .arg(needed)
                                .arg(editor.table->columnWidth(column))));
    }
    // The columns still fit the table without a horizontal scroll bar.
    int columns = 0;
    for (int c = 0; c < AccountConfigWidget::COLUMN_COUNT; ++c)
        columns += editor.table->columnWidth(c);
    QVERIFY(columns <= editor.table->viewport()->width());
}

void TestConfigDialog::date_editor_data()
{
    QTest::addColumn<QString>("initial");  // the cell's date before the click
    QTest::addColumn<QString>("keys");     // "", "type:<digits>", "backspace", "all:<digits>"
    QTest::addColumn<QString>("shown");    // the editor's text before typing
    QTest::addColumn<QString>("result");   // the cell afterwards
    QTest::addColumn<QString>("colour");   // "red", "text" or "muted", with the row unselected

    QTest::newRow("opens on today, commit paints it red") << ""
                                                          << ""
                                                          << "2024-06-03"
                                                          << "2024-06-03"
                                                          << "red";
    QTest::newRow("typing replaces the year") << ""
                                              << "type:2023"
                                              << "2024-06-03"
                                              << "2023-06-03"
                                              << "text";
    QTest::newRow("opens on the cell's date") << "2023-01-05"
                                              << ""
                                              << "2023-01-05"
                                              << "2023-01-05"
                                              << "text";
    QTest::newRow("deleted digit keeps the old date") << "2023-01-05"
                                                      << "backspace"
                                                      << "2023-01-05"
                                                      << "2023-01-05"
                                                      << "text";
    QTest::newRow("impossible date keeps the old date") << "2023-01-05"
                                                        << "all:20240230"
                                                        << "2023-01-05"
                                                        << "2023-01-05"
                                                        << "text";
    QTest::newRow("impossible date leaves an empty cell empty") << ""
                                                                << "all:20240230"
                                                                << "2024-06-03"
                                                                << "YYYY-MM-DD"
                                                                << "muted";
    QTest::newRow("incomplete date leaves an empty cell empty") << ""
                                                                << "all:2024"
                                                                << "2024-06-03"
                                                                << "YYYY-MM-DD"
                                                                << "muted";
    QTest::newRow("every digit deleted empties the cell") << "2023-01-05"
                                                          << "all:"
                                                          << "2023-01-05"
                                                          << "YYYY-MM-DD"
                                                          << "muted";
    QTest::newRow("leap day is kept") << ""
                                      << "all:20240229"
                                      << "2024-06-03"
                                      << "2024-02-29"
                                      << "text";
}

void TestConfigDialog::date_editor()
{
    QFETCH(QString, initial);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, result);
    QFETCH(QString, colour);
    zorvane::test::FixedClock clock(zorvane::test::local_moment(2024, 6, 3));
    Editor editor;
    if (!initial.isEmpty())
        editor.item(0, Col::COL_DATE)->setText(initial);
    QVERIFY(editor.show());

    const QModelIndex index = editor.table->model()->index(0, Col::COL_DATE);
    QTest::mouseClick(editor.table->viewport(), Qt::LeftButton, {}, editor.table->visualRect(index).center());
    auto* open = qobject_cast<QLineEdit*>(editor.table->indexWidget(index));
    QVERIFY2(open, "a single click opens the date editor");
    QCoreApplication::processEvents();
    QCOMPARE(open->text(), shown);
    QCOMPARE(open->selectedText(), shown.left(4));
    QCOMPARE(open->cursorPosition(), 0);
    QVERIFY(open->inputMask().startsWith(QStringLiteral("0000-00-00")));

    if (keys.startsWith(u"type:")) {
        QTest::keyClicks(open, keys.mid(5));
    } else if (keys == u"backspace") {
        QTest::keyClick(open, Qt::Key_End);
        QTest::keyClick(open, Qt::Key_Backspace);
        QCOMPARE(open->text(), shown.left(9));
    } else if (keys.startsWith(u"all:")) {
        open->selectAll();
        QTest::keyClick(open, Qt::Key_Delete);
        QTest::keyClicks(open, keys.mid(4));
    }
    QTest::keyClick(open, Qt::Key_Return);
    QCoreApplication::processEvents();

    QCOMPARE(editor.text(0, Col::COL_DATE), result);
    QCOMPARE(editor.placeholder(0, Col::COL_DATE), result == u"YYYY-MM-DD");
    QCOMPARE(editor.colour(0, Col::COL_DATE), QStringLiteral("#FFFFFF"));  // the row is selected
    editor.table->clearSelection();
    const QString expected = colour == u"red" ? up_color() : colour == u"muted" ? DARK.muted : DARK.text;
    QCOMPARE(editor.colour(0, Col::COL_DATE), expected);
}

void TestConfigDialog::table_height_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("table_h");
    QTest::addColumn<bool>("scrolls");

    QTest::newRow("no holdings: one empty row") << 0 << 52 << false;
    QTest::newRow("one") << 1 << 52 << false;
    QTest::newRow("eight") << 8 << 234 << false;
    QTest::newRow("nine") << 9 << 234 << true;
    QTest::newRow("twenty") << 20 << 234 << true;
}

void TestConfigDialog::table_height()
{
    QFETCH(int, rows);
    QFETCH(int, table_h);
    QFETCH(bool, scrolls);
    QStringList holdings;
    for (int i = 0; i < rows; ++i)
        holdings.append(
            holding_json(QStringLiteral("%1").arg(600000 + i), QStringLiteral("股票%1").arg(i), 100, "1.0"));
    Editor editor(holdings_file("null", holdings));
    QVERIFY(editor.show());

    QCOMPARE(editor.table->height(), table_h);
    QCOMPARE(editor.widget->preferred_height(), table_h + 66);
    QCOMPARE(editor.table->verticalScrollBar()->isVisible(), scrolls);
    QCOMPARE(editor.table->horizontalScrollBar()->isVisible(), false);
    // The fields and buttons really take the height the settings dialog reckons with.
    QCOMPARE(editor.widget->minimumSizeHint().height(), editor.widget->preferred_height());
    QCOMPARE(editor.table->verticalHeader()->sectionSize(0), AccountConfigWidget::ROW_H);
    QCOMPARE(editor.table->horizontalHeader()->height(), AccountConfigWidget::HEADER_H);
}

void TestConfigDialog::rows_are_added_and_removed()
{
    Editor editor(holdings_file("null", {holding_json("600519", "贵州茅台", 100, "1.0"),
                                         holding_json("000001", "平安银行", 100, "1.0"),
                                         holding_json("300750", "宁德时代", 100, "1.0")}));
    QVERIFY(editor.show());
    QSignalSpy resized(editor.widget, &AccountConfigWidget::size_changed);

    // "新增" leaves the caret in an empty code cell of the new last row.
    editor.button("AddRowBtn")->click();
    QCOMPARE(resized.count(), 1);
    QCOMPARE(editor.table->rowCount(), 4);
    QCOMPARE(editor.table->currentRow(), 3);
    QCOMPARE(editor.table->currentColumn(), int(Col::COL_CODE));
    auto* open = qobject_cast<QLineEdit*>(editor.table->indexWidget(editor.table->currentIndex()));
    QVERIFY(open);
    QCOMPARE(open->text(), QString());
    QCOMPARE(editor.text(3, Col::COL_SHARES), QStringLiteral("股数"));
    QTest::keyClick(open, Qt::Key_Escape);

    editor.table->setCurrentCell(1, 0);
    editor.button("RemoveRowBtn")->click();
    QCOMPARE(resized.count(), 2);
    QCOMPARE(editor.row_numbers(), (QStringList{"1", "2", "3"}));
    QCOMPARE(editor.text(1, Col::COL_CODE), QStringLiteral("宁德时代"));

    for (int i = 0; i < 3; ++i) {
        editor.table->setCurrentCell(0, 0);
        editor.button("RemoveRowBtn")->click();
    }
    QCOMPARE(editor.table->rowCount(), 1);
    QCOMPARE(editor.row_numbers(), QStringList{"1"});
    QVERIFY(editor.placeholder(0, Col::COL_CODE));
    QCOMPARE(editor.text(0, Col::COL_CODE), QStringLiteral("代码/名称"));

    // Nothing current: nothing removed.
    editor.table->setCurrentIndex(QModelIndex());
    editor.button("RemoveRowBtn")->click();
    QCOMPARE(editor.table->rowCount(), 1);
}

void TestConfigDialog::pick_analysis_data()
{
    QTest::addColumn<QString>("capital");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message");  // warning text, or empty for a request
    QTest::addColumn<QString>("field");    // the pick field afterwards
    QTest::addColumn<int>("lookups");

    QTest::newRow("name") << "200,000"
                          << " 茅台 "
                          << ""
                          << "贵州茅台" << 1;
    QTest::newRow("code, no capital") << ""
                                      << "1"
                                      << ""
                                      << "平安银行" << 1;
    QTest::newRow("empty field") << ""
                                 << "  "
                                 << "请输入股票代码或名称。"
                                 << "  " << 0;
    QTest::newRow("capital negative: no lookup") << "-1"
                                                 << "茅台"
                                                 << "总仓不能为负"
                                                 << "茅台" << 0;
    QTest::newRow("capital not a number") << "1e"
                                          << "茅台"
                                          << "总仓资金“1e”不是有效的数字"
                                          << "茅台" << 0;
    QTest::newRow("unknown") << ""
                             << "无此股"
                             << "未找到股票：无此股"
                             << "无此股" << 1;
}

void TestConfigDialog::pick_analysis()
{
    QFETCH(QString, capital);
    QFETCH(QString, query);
    QFETCH(QString, message);
    QFETCH(QString, field);
    QFETCH(int, lookups);
    SuggestService service;
    Editor editor;
    const QByteArray before = editor.file_contents();
    editor.capital()->setText(capital);
    editor.pick()->setText(query);

    QSignalSpy requested(editor.widget, &AccountConfigWidget::pick_analyze_requested);
    MessageCatcher messages;
    editor.click_and_wait("PickBtn");
    QCOMPARE(int(service.lookups()), lookups);
    QCOMPARE(editor.pick()->text(), field);
    QCOMPARE(editor.file_contents(), before);
    if (!message.isEmpty()) {
        QCOMPARE(messages.titles(), QStringList{"选股建议"});
        QCOMPARE(messages.texts(), QStringList{message});
        QCOMPARE(requested.count(), 0);
        return;
    }
    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(requested.count(), 1);
    const QString code = requested.at(0).at(0).toString();
    const auto total = requested.at(0).at(1).value<std::optional<double>>();
    QCOMPARE(code, field == u"贵州茅台" ? QStringLiteral("600519") : QStringLiteral("000001"));
    if (capital.isEmpty())
        QVERIFY(!total.has_value());
    else
        QCOMPARE(total, std::optional<double>(200000.0));
}

// Inside a dialog, Enter in a field must not also press some button the dialog made
// its default.
void TestConfigDialog::enter_in_pick_field_asks_once()
{
    SuggestService service;
    Editor editor;
    QVERIFY(editor.show());
    editor.pick()->setText(QStringLiteral("600519"));
    QSignalSpy requested(editor.widget, &AccountConfigWidget::pick_analyze_requested);
    MessageCatcher messages;
    QTest::keyClick(editor.pick(), Qt::Key_Return);
    QTest::keyClick(editor.capital(), Qt::Key_Return);
    QTRY_VERIFY(!editor.widget->is_looking_up());
    QTest::keyClick(editor.capital(), Qt::Key_Return);
    QCOMPARE(requested.count(), 1);
    QCOMPARE(editor.table->rowCount(), 1);
    QVERIFY(messages.shown.isEmpty());
}

void TestConfigDialog::theme_switch_recolours_cells()
{
    zorvane::test::FixedClock clock(zorvane::test::local_moment(2024, 6, 3));
    Editor editor(holdings_file("null", {holding_json("600519", "贵州茅台", 100, "1.0", "2024-06-03")}));
    editor.add_rows(1);
    editor.table->clearSelection();
    QCOMPARE(editor.colour(0, Col::COL_CODE), DARK.text);
    QCOMPARE(editor.colour(1, Col::COL_SHARES), DARK.muted);

    set_theme(QStringLiteral("light"));
    editor.widget->apply_theme();
    QCOMPARE(editor.colour(0, Col::COL_CODE), LIGHT.text);
    QCOMPARE(editor.colour(0, Col::COL_AMOUNT), LIGHT.text);
    QCOMPARE(editor.colour(0, Col::COL_DATE), up_color());  // bought today
    QCOMPARE(editor.colour(1, Col::COL_SHARES), LIGHT.muted);
    QCOMPARE(editor.colour(1, Col::COL_DATE), LIGHT.muted);

    editor.table->selectRow(1);
    QCOMPARE(editor.colour(1, Col::COL_SHARES), QStringLiteral("#FFFFFF"));
    QCOMPARE(editor.table->verticalHeaderItem(1)->foreground().color().name().toUpper(), QStringLiteral("#FFFFFF"));
    QCOMPARE(editor.colour(0, Col::COL_CODE), LIGHT.text);
}

void TestConfigDialog::screenshots()
{
    zorvane::test::FixedClock clock(zorvane::test::local_moment(2024, 6, 3));
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        set_theme(theme);
        apply_application_theme();  // the palette the running program has
        Editor editor(holdings_file("200000", {holding_json("600519", "贵州茅台", 100, "1723.456", "2024-01-05"),
                                               holding_json("000001", "平安银行", 2000, "10.5", "2024-06-03")}));
        editor.fill({{}, {}, {"宁德时代", "abc", "180", ""}});
        editor.pick()->setText(QStringLiteral("茅台"));
        editor.table->selectRow(1);
        QVERIFY(editor.show());
        const QImage image = test::picture_of(editor.host);
        QVERIFY(image.save(screenshot_path(QStringLiteral("holdings_editor_") + theme)));
        // What the picture must show: the dialog colour around the page, row 0's code in
        // the text colour, the selected row under the selection colour, the capital typed.
        const ThemeColors& t = current_theme();
        QVERIFY2(test::near_colour(image.pixelColor(2, 2), QColor(t.panel)),
                 qPrintable(test::colour_text(image.pixelColor(2, 2))));
        const QPoint viewport = test::rect_in(editor.table->viewport(), &editor.host).topLeft();
        const auto cell = [&](int row, int column) {
            return editor.table->visualRect(editor.table->model()->index(row, column)).translated(viewport);
        };
#ifdef _WIN32
        const QRect code = cell(0, Col::COL_CODE);
        QVERIFY(test::thin_text_pixels_in(image, code, QColor(t.text), test::dominant_colour(image, code)) >= 10);
#else
        QVERIFY(test::colour_pixels_in(image, cell(0, Col::COL_CODE), QColor(t.text), 40) >= 10);
#endif
        // The table's selection is a strong blue (lighter while the window is not active).
        const QColor blue(QStringLiteral("#2563EB"));
        const QRect selected = cell(1, Col::COL_SHARES);
        QVERIFY2(test::hue_pixels_in(image, selected, blue) >= selected.width() * selected.height() / 2,
                 qPrintable(test::colour_text(image.pixelColor(selected.topLeft() + QPoint(2, 2)))));
        QCOMPARE(test::hue_pixels_in(image, cell(0, Col::COL_SHARES), blue), 0);
        QVERIFY(test::text_ink_in(image, test::rect_in(editor.capital(), &editor.host)) >= 30);
        // A seven-digit capital fits beside its padding and frame.
        QVERIFY(editor.capital()->fontMetrics().horizontalAdvance(QStringLiteral("1000000")) + 18 <=
                editor.capital()->width());

        const QModelIndex date = editor.table->model()->index(2, Col::COL_DATE);
        QTest::mouseClick(editor.table->viewport(), Qt::LeftButton, {}, editor.table->visualRect(date).center());
        QCoreApplication::processEvents();
        QVERIFY(editor.table->indexWidget(date));
        const QImage date_image = test::picture_of(editor.host);
        QVERIFY(date_image.save(screenshot_path(QStringLiteral("holdings_editor_date_") + theme)));
        // The date editor stands in the cell, its text painted.
        QWidget* date_editor = editor.table->indexWidget(date);
        QVERIFY(date_editor->isVisible());
        QVERIFY(test::text_ink_in(date_image, test::rect_in(date_editor, &editor.host)) >= 30);

        // The busy strip while a slow lookup service answers.
        QTest::keyClick(editor.table->indexWidget(date), Qt::Key_Escape);
        SuggestService slow(SLOW_LOOKUP_MS);
        MessageCatcher messages;
        editor.button("SaveBtn")->click();
        QVERIFY(editor.widget->is_looking_up());
        const QImage busy_image = test::picture_of(editor.host);
        QVERIFY(busy_image.save(screenshot_path(QStringLiteral("holdings_editor_lookup_") + theme)));
        // The busy strip is up, with its text and its cancel button painted.
        QWidget* strip = editor.button("LookupCancelBtn")->parentWidget();
        QVERIFY(strip->isVisible());
        QVERIFY(test::text_ink_in(busy_image, test::rect_in(strip, &editor.host)) >= 60);
        QVERIFY(test::text_ink_in(busy_image, test::rect_in(editor.button("LookupCancelBtn"), &editor.host)) >= 30);
        editor.button("LookupCancelBtn")->click();
    }
}

QTEST_MAIN(TestConfigDialog)
#include "tst_config_dialog.moc"

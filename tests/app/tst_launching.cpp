// The controller's side of the chart window, the settings dialog and theme changes.

#include "app/controller.h"
#include "fake_credential_store.h"
#include "enrich_doubles.h"
#include "fake_portal.h"
#include "fake_server.h"
#include "message_catcher.h"
#include "holdings/broker.h"
#include "holdings/local.h"
#include "holdings/pnl.h"
#include "net/endpoints.h"
#include "picture.h"
#include "test_env.h"
#include "ui/ai/ai_dialog.h"
#include "ui/chart/chart.h"
#include "ui/shell/floating_ball.h"
#include "ui/shell/panel.h"
#include "ui/settings/settings_dialog.h"
#include "ui/common/styles.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include "storage/ui_settings.h"
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::Reply;

class TestLaunching : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeServer> m_server;

    static constexpr const char* TWO_HOLDINGS =
        R"({"holdings": [{"code": "600519", "name": "贵州茅台", "quantity": 100, "cost_price": 1500},
                         {"code": "000001", "name": "平安银行", "quantity": 200, "cost_price": 10}],
             "refresh_interval_ms": 60000})";

    std::unique_ptr<DiduvOzureduApp> make_app(const char* holdings_json = TWO_HOLDINGS)
    {
        const QString path = m_dir.filePath(QStringLiteral("config/holdings.json"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(holdings_json);
        f.close();
        QFile::remove(m_dir.filePath(QStringLiteral("config/ui_settings.json")));
        return std::make_unique<DiduvOzureduApp>(std::make_unique<LocalHoldingsProvider>(path), path);
    }

    static PositionPnL position(const char* code, const char* name)
    {
        return PositionPnL(Holding(QString::fromLatin1(code), QString::fromUtf8(name), 100, 10.0), std::nullopt);
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<FakeServer>();
        m_server->route("GET", "/list=*", Reply::gbk(QString()));
        set_endpoints(test::endpoints_at(m_server->base_url()));
    }

    void cleanup()
    {
        m_server.reset();
        set_theme(QStringLiteral("dark"));
    }

    void stock_click_reuses_one_chart_window()
    {
        auto app = make_app();
        // Built on the first click, then kept.
        QVERIFY(!app->chart_window_built());
        Q_EMIT app->panel()->stock_clicked(position("600519", "贵州茅台"));
        QVERIFY(app->chart_window_built());
        ChartWindow* chart = app->chart_window();
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->holding()->code, QStringLiteral("600519"));
        Q_EMIT app->panel()->stock_clicked(position("000001", "平安银行"));
        QCOMPARE(app->chart_window(), chart);
        QCOMPARE(chart->holding()->code, QStringLiteral("000001"));
        chart->close();
        QVERIFY(!chart->isVisible());
    }

    // A click on a row opens the chart with the row's own figures: a quoted row fills the
    // header from its quote at once and the window asks only for the minute bars; a row
    // without a quote shows the change it was given and leaves the quote to the window.
    // A position bought today passes its change against cost.
    void chart_opens_with_the_rows_figures_data()
    {
        QTest::addColumn<PositionPnL>("position");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("fetches_quote");
        const Quote quote("600519", "贵州茅台", 1510.0, 1490.0, 1500.0, 1520.0, 1480.0);
        QTest::newRow("quoted") << calc_position_pnl(Holding("600519", "贵州茅台", 100, 1500.0, "2020-01-02"), quote)
                                << QStringList{"今开 1,500.00", "最高 1,520.00", "最低 1,480.00",
                                               "现价 1,510.00", "涨跌 +20.00",   "涨幅 +1.34%"}
                                << up_color() << false;
        QTest::newRow("no quote") << PositionPnL(Holding("000001", "平安银行", 200, 10.0), std::nullopt)
                                  << QStringList{"今开 —", "最高 —", "最低 —", "现价 —", "涨跌 —", "涨幅 —"}
                                  << COLOR_FLAT << true;
        // A first trading day: no previous close, so the change is measured against cost.
        QTest::newRow("bought today, no previous close")
            << PositionPnL(Holding("301999", "新股", 500, 20.0, "2024-06-03"), Quote("301999", "新股", 19.0, 0.0),
                           -500.0, -500.0, -5.0)
            << QStringList{"今开 —", "最高 —", "最低 —", "现价 —", "涨跌 —", "涨幅 -5.00%"} << down_color() << false;
    }

    void chart_opens_with_the_rows_figures()
    {
        QFETCH(PositionPnL, position);
        QFETCH(QStringList, header);
        QFETCH(QString, colour);
        QFETCH(bool, fetches_quote);
        auto app = make_app();
        QTRY_VERIFY(app->started_up());
        QTRY_VERIFY(!app->refresh_running());
        // The finished refresh's result is already posted: deliver it now, and let no other
        // refresh replace the rows this test puts in the panel.
        QCoreApplication::processEvents();
        app->refresh_timer()->stop();
        m_server->clear_requests();

        // A click on the row's price cell, as the user does it.
        HoldingsPanel* panel = app->panel();
        AccountSnapshot snapshot;
        snapshot.positions = {position};
        panel->update_snapshot(snapshot);
        panel->move(40, 40);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTableWidget* table = panel->table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 1)).center());
        QVERIFY(app->chart_window_built());
        ChartWindow* chart = app->chart_window();
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->holding()->code, position.code());
        // What the header shows before any answer of the window's own comes back.
        for (int i = 0; i < header.size(); ++i)
            QCOMPARE(chart->stat_label(ChartWindow::Stat(i))->text(), header.at(i));
        QCOMPARE(chart->stat_label(ChartWindow::Percent)->styleSheet(), QStringLiteral("color: ") + colour + u';');
        QCOMPARE(chart->quote().has_value(), position.quote.has_value());
        if (position.quote)
            QCOMPARE(chart->quote()->price, position.quote->price);

        // The window's first fetch: the minute bars, and the quote only when none came along.
        QTRY_COMPARE_WITH_TIMEOUT(chart->running_workers(), 0, 10000);
        QCOMPARE(!m_server->requests_to("/list=").empty(), fetches_quote);
        chart->close();
    }

    void one_settings_dialog_at_a_time()
    {
        auto app = make_app();
        Q_EMIT app->panel()->config_requested();
        QPointer<SettingsDialog> first = app->settings_dialog();
        QVERIFY(first && first->isVisible());
        QVERIFY(!first->isModal());
        Q_EMIT app->panel()->config_requested();
        QCOMPARE(app->settings_dialog(), first.data());

        first->close();
        QTRY_VERIFY(first.isNull());  // deleted once closed
        QVERIFY(!app->settings_dialog());
        Q_EMIT app->panel()->config_requested();
        QVERIFY(app->settings_dialog());
        QVERIFY(app->settings_dialog() != nullptr);
        app->settings_dialog()->close();
    }

    // First run: the pinned panel's one line leads to the settings dialog.
    void empty_panel_line_opens_the_settings_dialog()
    {
        auto app = make_app(R"({"holdings": [], "refresh_interval_ms": 60000})");
        QTRY_COMPARE(app->tray()->toolTip(), QStringLiteral("今日盈亏: +0.00"));
        QCOMPARE(app->ball()->text(), QStringLiteral("0.00"));
        Q_EMIT app->ball()->double_clicked();
        HoldingsPanel* panel = app->panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QPushButton* hint = panel->empty_hint_button();
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("暂无持仓，点击「设置」添加"));
        QTest::mouseClick(hint, Qt::LeftButton);
        QTRY_VERIFY(app->settings_dialog() && app->settings_dialog()->isVisible());
        app->settings_dialog()->close();
    }

    void theme_choice_reaches_every_window()
    {
        auto app = make_app();
        Q_EMIT app->panel()->config_requested();
        SettingsDialog* dialog = app->settings_dialog();
        QVERIFY(dialog);
        ChartWindow* chart = app->chart_window();  // built in the old theme
        Q_EMIT dialog->theme_changed(QStringLiteral("light"));
        QCOMPARE(current_theme().name, QStringLiteral("light"));
        QCOMPARE(chart->styleSheet(), chart_style());
        QCOMPARE(app->ball()->border_color(), QColor(LIGHT.border));

        // A system switch changes nothing while the preference is a fixed theme.
        app->_on_system_theme_changed();
        QCOMPARE(current_theme().name, QStringLiteral("light"));
        dialog->close();
    }

    void saved_holdings_refresh_at_once()
    {
        auto app = make_app();
        QTRY_VERIFY(app->started_up());
        QTRY_VERIFY(!app->refresh_running());
        m_server->clear_requests();
        Q_EMIT app->panel()->config_requested();
        Q_EMIT app->settings_dialog()->holdings_saved();
        QTRY_COMPARE(m_server->requests_to("/list=").size(), size_t(1));
        app->settings_dialog()->close();
    }

    void ai_needs_a_key()
    {
        test::ScopedCredentialStore store(std::make_shared<test::MemoryCredentialStore>());
        test::MessageCatcher catcher;
        auto app = make_app();
        Q_EMIT app->panel()->ai_stock_requested(position("600519", "贵州茅台"));
        Q_EMIT app->panel()->ai_portfolio_requested();
        app->_on_pick_analyze_requested(QStringLiteral("600519"), std::nullopt);
        const QString text = QStringLiteral("请先在「设置 → 模型配置」中填写 API Key（OpenAI 兼容接口）。");
        QTRY_COMPARE(catcher.texts(), (QStringList{text, text, text}));
        QCOMPARE(catcher.titles().value(0), QStringLiteral("AI 分析"));
        QVERIFY(!app->ai_window()->isVisible());
    }

    // The stored key was saved for another address than the file now names: the box
    // says so, no analysis starts and nothing reaches the service.
    void key_saved_for_another_service_is_withheld()
    {
        auto key = std::make_shared<test::MemoryCredentialStore>();
        test::ScopedCredentialStore store(key);
        test::MessageCatcher catcher;
        auto app = make_app();
        set_ai_settings(*app->ui_settings_path(), QStringLiteral("https://api.example.com/v1"),
                        QStringLiteral("sk-for-example"), QStringLiteral("m"));
        // Changed behind the dialog's back, to a service of someone else's.
        QFile file(*app->ui_settings_path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("{\"ai_api_base\": \"%1/v1\"}").arg(m_server->base_url()).toUtf8());
        file.close();
        Q_EMIT app->panel()->ai_portfolio_requested();
        Q_EMIT app->panel()->ai_stock_requested(position("600519", "贵州茅台"));
        app->_on_pick_analyze_requested(QStringLiteral("600519"), std::nullopt);
        const QString text = QStringLiteral("AI 服务地址已变更，请在「设置」中确认 API Key");
        QTRY_COMPARE(catcher.texts(), (QStringList{text, text, text}));
        QVERIFY(!app->ai_window()->isVisible());
        QTest::qWait(200);
        QVERIFY(m_server->requests_to("/v1/chat/completions").empty());
    }

    // A model server on this computer needs no key: no box, the analysis starts.
    void local_model_needs_no_key()
    {
        test::ScopedCredentialStore store(std::make_shared<test::MemoryCredentialStore>());
        test::MessageCatcher catcher;
        auto app = make_app();
        set_ai_settings(*app->ui_settings_path(), m_server->base_url() + QStringLiteral("/v1"), QString(),
                        QStringLiteral("qwen2.5:7b"));
        Q_EMIT app->panel()->ai_stock_requested(position("000001", ""));
        QVERIFY(app->ai_window()->isVisible());
        QVERIFY(catcher.texts().isEmpty());
        app->ai_window()->close();
    }

    // "打开设置" under a refused key: the settings dialog on its AI page.
    void refused_key_opens_ai_settings()
    {
        auto app = make_app();
        Q_EMIT app->ai_window()->settings_requested();
        SettingsDialog* dialog = app->settings_dialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->findChild<QStackedWidget*>()->currentIndex(), int(SettingsDialog::PAGE_AI));
        dialog->close();
    }

    void ai_titles_and_empty_portfolio()
    {
        auto key = std::make_shared<test::MemoryCredentialStore>();
        key->entry = QStringLiteral("sk-test");
        test::ScopedCredentialStore store(key);
        test::MessageCatcher catcher;
        auto app = make_app();
        // Before the first refresh has come back the snapshot is empty.
        app->_on_ai_portfolio_requested();
        QTRY_COMPARE(catcher.texts(), QStringList{QStringLiteral("当前没有持仓可分析。")});
        QCOMPARE(catcher.titles(), QStringList{QStringLiteral("整仓AI")});

        Q_EMIT app->panel()->ai_stock_requested(position("000001", ""));
        QVERIFY(app->ai_window()->isVisible());
        QCOMPARE(app->ai_window()->windowTitle(), QStringLiteral("AI 分析 - 000001(000001)"));

        app->_on_pick_analyze_requested(QStringLiteral("600519"), 250000.0);
        QCOMPARE(app->ai_window()->windowTitle(), QStringLiteral("选股建议 - 600519"));
        // A pick carries the stock's name when the lookup gave one.
        app->_on_pick_analyze_requested(QStringLiteral("600519"), 250000.0, QStringLiteral("贵州茅台"));
        QCOMPARE(app->ai_window()->windowTitle(), QStringLiteral("选股建议 - 贵州茅台(600519)"));
        app->ai_window()->close();
    }

    // A candidate is weighed against the total capital stored in the holdings file, or
    // against the figure the request carries, which wins over the stored one.
    void pick_uses_the_right_capital_data()
    {
        QTest::addColumn<double>("given");  // below 0: none given
        QTest::addColumn<QString>("line");
        QTest::newRow("stored") << -1.0 << "【用户总仓】200000 元（";
        QTest::newRow("given") << 250000.0 << "【用户总仓】250000 元（";
    }

    void pick_uses_the_right_capital()
    {
        QFETCH(double, given);
        QFETCH(QString, line);
        test::ScopedCredentialStore store(std::make_shared<test::MemoryCredentialStore>());
        test::MessageCatcher catcher;
        auto app = make_app(R"({"total_capital": 200000,
            "holdings": [{"code": "000001", "name": "平安银行", "quantity": 200, "cost_price": 10}],
            "refresh_interval_ms": 60000})");
        set_ai_settings(*app->ui_settings_path(), m_server->base_url() + QStringLiteral("/v1"),
                        QStringLiteral("sk-test-0123456789"), QStringLiteral("deepseek-chat"));
        const QByteArray done = "data: {\"choices\": [{\"index\": 0, \"delta\": {\"content\": \"观望。\"}}]}";
        m_server->route("POST", "/v1/chat/completions", Reply::stream({done, "", "data: [DONE]", ""}));
        test::route_all_good(*m_server);
        // The candidate's quote: a fetch that finds the stock nowhere fails the analysis.
        m_server->route("GET", "/list=*",
                        Reply::gbk(QString::fromUtf8(test::read_fixture(QStringLiteral("sina_hq.txt")))));

        app->_on_pick_analyze_requested(QStringLiteral("600519"),
                                        given < 0 ? std::nullopt : std::optional<double>(given));
        QVERIFY(catcher.texts().isEmpty());
        QVERIFY(app->ai_window()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests_to("/v1/chat/completions").size(), std::size_t(1), 20000);
        const auto request = m_server->requests_to("/v1/chat/completions").front();
        const QString prompt =
            QString::fromStdString(nlohmann::json::parse(request.body)["messages"][1]["content"].get<std::string>());
        QVERIFY2(prompt.contains(line), qPrintable(prompt.left(600)));
        QCOMPARE(prompt.count(QStringLiteral("【用户总仓】")), 1);
        app->ai_window()->close();
    }

    // With the preference "system", a switch of the desktop between dark and light
    // recolours the ball, the panel, the chart, the AI window and the settings dialog.
    void system_switch_restyles_every_window()
    {
        if (!test::FakePortalHost::have_session_bus())
            QSKIP("needs the private D-Bus session that test.sh starts");
        test::FakePortalHost desktop;
        QVERIFY(desktop.start());
        desktop.portal()->set_answer(QVariant(uint(1)));  // dark
        auto app = make_app();
        QTRY_VERIFY(app->started_up());  // the desktop is watched from the first paint on
        Q_EMIT app->panel()->config_requested();
        SettingsDialog* dialog = app->settings_dialog();
        QVERIFY(dialog);
        Q_EMIT dialog->theme_changed(QStringLiteral("system"));
        QCOMPARE(current_theme_pref(), QStringLiteral("system"));
        QCOMPARE(current_theme().name, QStringLiteral("dark"));

        FloatingBall* ball = app->ball();
        HoldingsPanel* panel = app->panel();
        ChartWindow* chart = app->chart_window();
        AiAnalysisWindow* ai = app->ai_window();
        panel->move(40, 40);
        for (QWidget* w : std::initializer_list<QWidget*>{panel, chart, ai})
            w->show();
        for (QWidget* w : std::initializer_list<QWidget*>{ball, panel, chart, ai, dialog})
            QVERIFY(QTest::qWaitForWindowExposed(w));

        // Where each window shows its own background: inside the ball's ring above the
        // figure, the panel's margin, the chart's plot, the dialogs' bottom-right corners.
        const auto check = [&](const ThemeColors& t) {
            const QImage b = test::picture_of(*ball);
            const QColor fill = t.ball_fill.color();
            const QColor got = b.pixelColor(38, 12);
            QVERIFY2(got.alpha() >= 200 && std::abs(got.red() - fill.red()) <= 8, qPrintable(test::colour_text(got)));
            const QImage p = test::picture_of(*panel);
            QVERIFY2(test::near_colour(p.pixelColor(p.width() / 2, 4), QColor(t.panel)),
                     qPrintable(test::colour_text(p.pixelColor(p.width() / 2, 4))));
            const QImage c = test::picture_of(*chart);
            const QPoint plot = chart->canvas()->mapTo(chart, QPoint(chart->canvas()->width() - 20, 20));
            QVERIFY2(test::near_colour(c.pixelColor(plot), QColor(t.chart_bg)),
                     qPrintable(test::colour_text(c.pixelColor(plot))));
            for (QWidget* w : std::initializer_list<QWidget*>{ai, dialog}) {
                const QImage d = test::picture_of(*w);
                const QPoint corner(d.width() - 2, d.height() - 2);
                QVERIFY2(test::near_colour(d.pixelColor(corner), QColor(t.panel)),
                         qPrintable(QString::fromLatin1(w->metaObject()->className()) + u' ' +
                                    test::colour_text(d.pixelColor(corner))));
            }
        };
        check(DARK);

        // The desktop switches: the portal answers the other scheme and says so on the bus.
        // The program started with a fixed theme, so no D-Bus call came before its watcher.
        auto* watcher = app->findChild<SystemThemeWatcher*>();
        QVERIFY(watcher);
        QSignalSpy heard(watcher, &SystemThemeWatcher::system_theme_changed);
        const auto desktop_turns = [&](uint scheme) {
            const qsizetype before = heard.count();
            desktop.switch_to(scheme);
            QTRY_VERIFY(heard.count() > before);
        };
        desktop_turns(2);  // the desktop turns light
        QCOMPARE(current_theme().name, QStringLiteral("light"));
        QTest::qWait(50);
        check(LIGHT);
        QCOMPARE(current_theme_pref(), QStringLiteral("system"));

        desktop_turns(1);  // and dark again
        QCOMPARE(current_theme().name, QStringLiteral("dark"));
        QTest::qWait(50);
        check(DARK);

        // A fixed choice stops the following.
        Q_EMIT dialog->theme_changed(QStringLiteral("dark"));
        desktop_turns(2);
        QCOMPARE(current_theme().name, QStringLiteral("dark"));
        check(DARK);
        dialog->close();
        ai->close();
        chart->close();
    }

    void settings_need_a_local_provider()
    {
        test::MessageCatcher catcher;
        DiduvOzureduApp app(std::make_unique<BrokerHoldingsProvider>());
        Q_EMIT app.panel()->config_requested();
        QTRY_COMPARE(catcher.texts(),
                     QStringList{QStringLiteral("当前数据源不支持本地编辑。请切换为本地配置后再试。")});
        QCOMPARE(catcher.titles(), QStringList{QStringLiteral("设置")});
        QVERIFY(!app.settings_dialog());
    }
};

QTEST_MAIN(TestLaunching)
#include "tst_launching.moc"

// The controller's side of the chart window, the settings dialog and theme changes.

#include "app/controller.h"
#include "fake_credential_store.h"
#include "fake_server.h"
#include "message_catcher.h"
#include "holdings/broker.h"
#include "holdings/local.h"
#include "net/endpoints.h"
#include "test_env.h"
#include "ui/ai_dialog.h"
#include "ui/chart.h"
#include "ui/floating_ball.h"
#include "ui/panel.h"
#include "ui/settings_dialog.h"
#include "ui/styles.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include "storage/ui_settings.h"
#include <QTemporaryDir>
#include <QtTest>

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
        app->ai_window()->close();
    }

    void settings_need_a_local_provider()
    {
        test::MessageCatcher catcher;
        DiduvOzureduApp app(std::make_unique<BrokerHoldingsProvider>());
        Q_EMIT app.panel()->config_requested();
        QTRY_COMPARE(catcher.texts(), QStringList{QStringLiteral("当前数据源不支持本地编辑。请切换为本地配置后再试。")});
        QCOMPARE(catcher.titles(), QStringList{QStringLiteral("设置")});
        QVERIFY(!app.settings_dialog());
    }
};

QTEST_MAIN(TestLaunching)
#include "tst_launching.moc"

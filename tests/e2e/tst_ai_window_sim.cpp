// The AI analysis window against the offline simulator: real market data services, a
// model that writes its draft and then a long report, and the simulator's failures.

#include "ai/ai_system_prompts.h"
#include "net/endpoints.h"
#include "holdings/pnl.h"
#include "storage/ui_settings.h"
#include "ui/ai/ai_dialog.h"
#include "ui/ai/markdown_view.h"

#include "fake_credential_store.h"
#include "sim_process.h"
#include "test_env.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <memory>

using namespace zorvane;

namespace {

using Sim = test::SimProcess;

// The simulator's services in force, and a preferences file pointing the AI at it.
struct Setup {
    // Members initialise in this order: the settings path needs the folder above it, and the
    // credential store is swapped in before the constructor body writes any AI settings.
    Sim sim;
    QTemporaryDir dir;
    QString settings = dir.filePath(QStringLiteral("ui_settings.json"));
    test::ScopedCredentialStore store{std::make_shared<test::MemoryCredentialStore>()};

    explicit Setup(const QStringList& args) : sim(args)
    {
        // A constructor cannot fail a test, so a simulator that did not start leaves the endpoints
        // alone; each test checks sim.base() before it opens a window.
        if (sim.base().isEmpty())
            return;
        set_endpoints(sim.endpoints());
        set_ai_settings(settings, sim.base() + QStringLiteral("/v1"), QStringLiteral("demo-key"),
                        QStringLiteral("sim-analyst"));
    }
    // Runs before the members are destroyed, so the endpoints stop pointing at the simulator while
    // it still exists.
    ~Setup() { set_endpoints(Endpoints()); }
};

// One test analyses this position whole; the other takes its holding and its quote apart to build
// an account snapshot.
PositionPnL moutai_position()
{
    const Holding h(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 1500.0);
    return calc_position_pnl(h, Quote(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 1700.0, 1690.0));
}

}  // namespace

class TestAiWindowSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip here skips every test in the class.
        if (zorvane::test::sim_path().isEmpty())
            QSKIP("the simulator is not built");
    }

    // The report streamed by the simulator ends as a rendering of the whole report, with
    // the draft left out. (The drafting state itself is checked with doubles.)
    void stock_analysis_against_the_simulator()
    {
        // Declared before the window, so the window is destroyed first and the settings file and
        // simulator outlast it.
        Setup setup({QStringLiteral("--ai-pace"), QStringLiteral("400")});
        QVERIFY(!setup.sim.base().isEmpty());
        AiAnalysisWindow window(setup.settings);
        window.analyze_stock(QStringLiteral("AI 分析 - 贵州茅台(600519)"), moutai_position());
        // Keeps the event loop turning for up to 60 s; the buffer is read only after this status
        // appears.
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("完成"), 60000);
        const QString visible = strip_analysis_draft(window.buffer());
        QVERIFY(visible.size() > 1000);
        QVERIFY(!window.body()->toPlainText().contains(QStringLiteral("analysis_draft")));
        QTextDocument full;
        full.setMarkdown(visible, MARKDOWN_FEATURES);
        // Both sides go through toMarkdown(), so Qt's own normalising of the text cannot cause a
        // difference.
        QCOMPARE(window.body()->document()->toMarkdown(), full.toMarkdown());
        QVERIFY(window.retry_button()->isEnabled());
    }

    void simulated_failures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("rejected key") << "401";
        QTest::newRow("error in the stream") << "error";
    }
    void simulated_failures()
    {
        QFETCH(QString, mode);
        // The mode completes the argument, for example "ai=401".
        Setup setup({QStringLiteral("--ai-pace"), QStringLiteral("400"), QStringLiteral("--fail"),
                     QStringLiteral("ai=") + mode});
        QVERIFY(!setup.sim.base().isEmpty());
        AiAnalysisWindow window(setup.settings);
        QHash<QString, Quote> quotes;
        // The quote is copied into the hash before the temporary position goes away.
        quotes.insert(QStringLiteral("600519"), *moutai_position().quote);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"),
                                 build_account_snapshot({moutai_position().holding}, quotes), 1000000.0);
        QTRY_VERIFY_WITH_TIMEOUT(window.status_label()->text().startsWith(QStringLiteral("模型不可用：")), 30000);
        const QString status = window.status_label()->text();
        // Only the end must match, so text already shown above the error is allowed.
        QVERIFY2(window.body()->toPlainText().endsWith(status), qPrintable(window.body()->toPlainText()));
        if (mode == u"401")
            QVERIFY2(status.contains(QStringLiteral("API Key 被拒绝（HTTP 401）")), qPrintable(status));
        else
            QVERIFY2(status.contains(QStringLiteral("模型服务报告错误：")), qPrintable(status));
        // isHidden() reads the button's own flag and does not depend on its window being on
        // screen; the button is expected for the rejected key only.
        QCOMPARE(!window.settings_button()->isHidden(), mode == u"401");
        QVERIFY(window.retry_button()->isEnabled());
    }
};

QTEST_MAIN(TestAiWindowSim)
#include "tst_ai_window_sim.moc"

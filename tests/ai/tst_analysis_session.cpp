/*
 * Tests how a run of the AI analysis is turned into a stored report and how a session gets rid of
 * its worker. The report test needs no network. The two session tests point the endpoints at a
 * local fake server, start a run and watch the session's signals through spies, once with a worker
 * that has already finished and once with one still streaming. They depend on when the event loop
 * runs, since that is when signals queued by the worker thread are delivered.
 */
#include "ai/analysis_session.h"

#include "holdings/pnl.h"
#include "net/endpoints.h"

#include "chat_stream.h"
#include "enrich_doubles.h"
#include "fake_server.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace zorvane;
using test::FakeServer;

namespace {

// Has to match the base address built in portfolio_run, which already ends in "/v1"; the fake
// server is routed by this full path.
const std::string CHAT_PATH = "/v1/chat/completions";
const QString KEY = QStringLiteral("sk-test-0123456789");

// The settings take their address from the running server, so the server must exist before the run
// is built and stay alive while the run is active.
AnalysisRun portfolio_run(const FakeServer& server)
{
    AnalysisRun run;
    run.settings = AiSettings{server.base_url() + QStringLiteral("/v1"), KEY, QStringLiteral("deepseek-chat"), false};
    run.request.kind = QStringLiteral("portfolio");
    QHash<QString, Quote> quotes;
    quotes.insert(QStringLiteral("600519"), Quote(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 1700.0, 1690.0,
                                                  1692.0, 1710.0, 1685.0, 2600000, 4.4e9));
    run.request.snapshot = build_account_snapshot({test::moutai()}, quotes);
    run.title = QStringLiteral("AI 分析 - 整仓总评");
    run.started = QDateTime(QDate(2026, 12, 15), QTime(10, 30, 5));
    return run;
}

}  // namespace

class TestAnalysisSession : public QObject {
    Q_OBJECT

private slots:
    void report_of_run_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<int>("elapsed_s");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("report_incomplete");
        QTest::addColumn<qint64>("duration_s");

        // A finished run is not reported as incomplete even if the stream said so; the flag
        // survives only when the run did not finish, as in the third row.
        QTest::newRow("stock, finished") << "stock" << true << true << 42 << "600519" << false << qint64(42);
        QTest::newRow("pick, stopped") << "pick" << false << false << 5 << "000001" << false << qint64(5);
        QTest::newRow("portfolio, stream closed early") << "portfolio" << false << true << 7 << "" << true << qint64(7);
        // The end lies 60 seconds before the start, and the duration becomes 0 instead of -60.
        QTest::newRow("clock set back") << "portfolio" << true << false << -60 << "" << false << qint64(0);
    }

    // The report names what was asked (the stock's code, the pick's, none for the
    // portfolio), its model and timing, and never holds the key.
    void report_of_run()
    {
        QFETCH(QString, kind);
        QFETCH(bool, finished);
        QFETCH(bool, incomplete);
        QFETCH(int, elapsed_s);
        QFETCH(QString, code);
        QFETCH(bool, report_incomplete);
        QFETCH(qint64, duration_s);

        AnalysisRun run;
        // The blanks around key and model must be trimmed. The body holds the key without blanks,
        // so searching it for the untrimmed text would find nothing and leave the key in the
        // report.
        run.settings = AiSettings{QStringLiteral("https://api.example.test/v1"), QStringLiteral(" ") + KEY + u' ',
                                  QStringLiteral(" deepseek-chat "), false};
        run.request.kind = kind;
        if (kind == u"stock")
            run.request.position = PositionPnL(test::moutai(), std::nullopt);
        // A pick names its own code; a stock's comes from the position.
        run.request.pick_code = kind == u"pick" ? QStringLiteral("000001") : QStringLiteral("999999");
        if (kind == u"portfolio")
            run.request.pick_code.clear();
        run.title = QStringLiteral("AI 分析");
        run.started = QDateTime(QDate(2026, 12, 15), QTime(10, 30, 5));

        const QString body = QStringLiteral("## 结论\n\n模型复述了密钥 %1。").arg(KEY);
        // The namespace is needed because the test slot has the same name and hides the free
        // function inside the class.
        const std::optional<AnalysisReport> report =
            zorvane::report_of_run(run, body, finished, incomplete, run.started.addSecs(elapsed_s));
        QVERIFY(report);
        QCOMPARE(report->kind, kind);
        QCOMPARE(report->code, code);
        QCOMPARE(report->model, QStringLiteral("deepseek-chat"));
        QCOMPARE(report->started, run.started);
        QCOMPARE(report->duration_s, duration_s);
        QCOMPARE(report->finished, finished);
        QCOMPARE(report->incomplete, report_incomplete);
        QVERIFY(!report->body.contains(KEY));
        QVERIFY(report->body.startsWith(QStringLiteral("## 结论")));

        // Without any answer text there is no report at all, whatever the flags say.
        QVERIFY(!zorvane::report_of_run(run, QString(), finished, incomplete, run.started));
    }

    // A worker that has finished but whose signals still wait in the queue is retired
    // before they are handled: none of them arrives, and the next run's do.
    void queued_signals_of_a_retired_worker_are_dropped()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        server.route("POST", CHAT_PATH, [](const test::RecordedRequest& request) {
            // The second message holds the user's data. The amount 500000 appears there only for
            // the second run, so the answer tells which run asked.
            const std::string user = nlohmann::json::parse(request.body)["messages"][1]["content"].get<std::string>();
            return test::chat_answer_stream(
                {QString::fromStdString(user.find("500000") != std::string::npos ? "新的结论。" : "旧的结论。")});
        });
        AnalysisSession session;
        QSignalSpy chunks(&session, &AnalysisSession::chunk_available);
        QSignalSpy ok(&session, &AnalysisSession::finished_ok);
        QSignalSpy err(&session, &AnalysisSession::finished_err);

        session.start(portfolio_run(server));
        QPointer<detail::AiWorker> first = session.worker();
        QVERIFY(first);
        // Blocks this thread without running its event loop. The worker ends meanwhile, and its
        // signals remain queued for the session.
        QVERIFY(first->wait(QDeadlineTimer(20000)));  // no events handled meanwhile
        session.retire(0);
        QVERIFY(!session.worker());
        QVERIFY(session.take_pending().isEmpty());
        // Waiting here runs the event loop, so signals still connected would be delivered now. The
        // zero counts below mean something only after this step.
        QTRY_VERIFY(first.isNull());  // it deletes itself once its thread has ended
        QCOMPARE(chunks.count(), 0);
        QCOMPARE(ok.count(), 0);
        QCOMPARE(err.count(), 0);

        AnalysisRun second = portfolio_run(server);
        second.request.total_capital = 500000.0;
        session.start(second);
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 20000);
        // A leftover from the first worker would show up as the old answer or as a second signal.
        QCOMPARE(ok.at(0).at(0).toString(), QStringLiteral("新的结论。"));
        QCOMPARE(session.run().request.total_capital, std::optional<double>(500000.0));
        QCOMPARE(err.count(), 0);
        // The endpoints are shared beyond this test, and the server disappears at the end of the
        // function.
        set_endpoints(Endpoints());
    }

    // Ending everything while an answer streams slowly returns within the wait, and the
    // worker neither reports nor outlives its thread.
    void stop_all_ends_a_streaming_worker()
    {
        FakeServer server;
        set_endpoints(test::endpoints_at(server.base_url()));
        QStringList pieces;
        for (int i = 0; i < 100; ++i)
            pieces << QStringLiteral("第%1段。\n\n").arg(i);
        // The answer has to be long and slow enough to be still under way after the first chunk;
        // the check of is_running below confirms it.
        server.route("POST", CHAT_PATH, test::chat_answer_stream(pieces, 200));
        AnalysisSession session;
        QSignalSpy chunks(&session, &AnalysisSession::chunk_available);
        QSignalSpy ended(&session, &AnalysisSession::finished_err);
        session.start(portfolio_run(server));
        QTRY_VERIFY_WITH_TIMEOUT(chunks.count() > 0, 20000);
        // Taken before stopping, because the guarded pointer is what later shows that the worker
        // object has been deleted.
        QPointer<detail::AiWorker> worker = session.worker();
        QVERIFY(session.is_running());

        QElapsedTimer timer;
        timer.start();
        session.stop_all(2000);
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(!session.is_running());
        QVERIFY(worker.isNull());
        // Gives the event loop time to deliver a late signal. Without it the zero count could
        // merely mean that nothing had been handled yet.
        QTest::qWait(300);
        QCOMPARE(ended.count(), 0);
        set_endpoints(Endpoints());
    }
};

// No window is needed, but the sessions rely on an event loop, which the core application
// provides.
QTEST_GUILESS_MAIN(TestAnalysisSession)
#include "tst_analysis_session.moc"

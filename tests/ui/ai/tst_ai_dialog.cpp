/*
 * Drives the AI analysis window the way a user would and checks what it shows, sends and saves,
 * with a fake server playing the model and the finance hosts. A typical test builds a Setup,
 * registers a scripted reply, opens a window on the Setup's preferences file and starts an
 * analysis; a worker then streams the answer while the test waits in the event loop for the status
 * line or the body to change. Replies have to be registered before the analysis starts. The clock
 * is pinned for the whole run, and the theme is global, so it is put back after each test.
 */
#include "ui/ai/ai_dialog.h"

#include "ai/ai_system_prompts.h"
#include "net/endpoints.h"
#include "holdings/pnl.h"
#include "models/clock.h"
#include "storage/report_store.h"
#include "storage/ui_settings.h"
#include "ui/ai/markdown_view.h"
#include "ui/common/styles.h"

#include "chat_stream.h"
#include "enrich_doubles.h"
#include "fake_credential_store.h"
#include "fake_server.h"
#include "sample_answer.h"
#include "picture.h"
#include "test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QSignalSpy>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QStyle>
#include <QToolTip>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorvane;
using test::FakeServer;
using test::Reply;

namespace {

// Setup configures the service as the server's address plus "/v1"; the rest of the path is added
// by the code under test.
const std::string CHAT_PATH = "/v1/chat/completions";
// Tests look for this exact text twice over: it must be in the Authorization header and must not
// be in anything the window shows.
const QString KEY = QStringLiteral("sk-test-0123456789");

QByteArray content_line(const QString& content)
{
    return test::chat_content_line(content);
}

// The event stream of an answer given in these pieces, one event per `interval_ms`.
Reply answer_stream(const QStringList& pieces, int interval_ms = 0)
{
    // An event is a data line and the blank line that ends it, so each line gets half of the
    // interval: 60 ms per event becomes 30 ms per line.
    return test::chat_answer_stream(pieces, interval_ms / 2);
}

QString screenshot_path(const QString& name)
{
    const QString dir = zorvane::test::screenshot_dir();
    // Creates the folder with its parents on first use; saving a picture into a folder that does
    // not exist would fail.
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Saves the window's picture and checks what it must show: the dialog colour in its
// bottom-right corner, the answer's text painted in the body, the status line painted.
void check_ai_picture(AiAnalysisWindow& window, const QString& name)
{
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but its next
    // lines still run.
    const QImage image = test::picture_of(window);
    QVERIFY(image.save(screenshot_path(name)));
    const ThemeColors& t = current_theme();
    // One pixel in from the last column and row, where the panel colour must show.
    const QPoint corner(image.width() - 2, image.height() - 2);
    QVERIFY2(test::near_colour(image.pixelColor(corner), QColor(t.panel)), qPrintable(name));
    QWidget* body = window.body()->viewport();
    QVERIFY2(test::ink_in(image, test::rect_in(body, &window), QColor(t.input_bg)) >= 300, qPrintable(name));
    // An empty status line has nothing painted, so the check for ink would fail on it.
    if (!window.status_label()->text().isEmpty())
        QVERIFY2(test::ink_in(image, test::rect_in(window.status_label(), &window), QColor(t.panel)) >= 20,
                 qPrintable(name));
}

void use_theme(const QString& name, AiAnalysisWindow* window = nullptr)
{
    // The order matters: the theme is chosen first, then the application and an already open
    // window take their colours from it. Without a window only the application is restyled.
    set_theme(name);
    apply_application_theme();
    if (window)
        window->apply_theme();
}

// The reference for what the body must show: the whole Markdown rendered in one go in a fresh
// document, with the feature flags named by MARKDOWN_FEATURES.
QString full_render_plain(const QString& markdown)
{
    QTextDocument doc;
    doc.setMarkdown(markdown, MARKDOWN_FEATURES);
    return doc.toPlainText();
}

// Stricter than the plain text: going back to Markdown also keeps headings, bold text, lists and
// tables, so a difference in structure shows up.
QString full_render_markdown(const QString& markdown)
{
    QTextDocument doc;
    doc.setMarkdown(markdown, MARKDOWN_FEATURES);
    return doc.toMarkdown();
}

nlohmann::json request_json(const test::RecordedRequest& request)
{
    // Throws when the body is not JSON, which ends the test with an exception rather than a failed
    // comparison.
    return nlohmann::json::parse(request.body);
}

QString system_prompt_of(const test::RecordedRequest& request)
{
    // The first message is the system prompt and the second the user's. A missing one is read as
    // null, and get() then throws.
    return QString::fromStdString(request_json(request)["messages"][0]["content"].get<std::string>());
}

QString user_message_of(const test::RecordedRequest& request)
{
    return QString::fromStdString(request_json(request)["messages"][1]["content"].get<std::string>());
}

Quote moutai_quote()
{
    // The price of 1700.0 comes back in stock_analysis_gathers_market_data, which looks for
    // "1700.00" in the message sent.
    return Quote(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 1700.0, 1690.0, 1692.0, 1710.0, 1685.0, 2600000,
                 4.4e9);
}

AccountSnapshot small_snapshot()
{
    QHash<QString, Quote> quotes;
    // Keyed by the stock code, which is how the snapshot finds the quote of the one position it is
    // given.
    quotes.insert(QStringLiteral("600519"), moutai_quote());
    return build_account_snapshot({test::moutai()}, quotes);
}

// A temporary preferences file pointing the AI service at a fake server, the key in an
// in-memory credential store, and every finance host at the same server.
struct Setup {
    // Declared first because the settings path is built from it, and destroyed last, after the
    // server and the credential store are gone.
    QTemporaryDir dir;
    QString settings = dir.filePath(QStringLiteral("ui_settings.json"));
    FakeServer server;
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>();
    // Takes the store as its argument, so it has to stay below it. Both exist before the
    // constructor's body saves a key.
    test::ScopedCredentialStore scoped{store};

    Setup()
    {
        // Without this the finance requests would go to the real hosts.
        set_endpoints(test::endpoints_at(server.base_url()));
        // Writes the preferences file the windows are opened on. The key goes to the in-memory
        // store installed above, not to the user's own.
        set_ai_settings(settings, server.base_url() + QStringLiteral("/v1"), KEY, QStringLiteral("deepseek-chat"));
    }
    // Runs before the members are destroyed, so the addresses stop pointing at the server while it
    // still exists.
    ~Setup() { set_endpoints(Endpoints()); }

    std::vector<test::RecordedRequest> chats() const { return server.requests_to(CHAT_PATH); }
};

const QString STATUS_STREAMING = QStringLiteral("正在生成分析报告");

// Reports are named and dated by the analysis moment.
void pin_clock()
{
    // The moment shows up in the tests as the report file name 20261215-103005 and, because it
    // does not move, as a duration of 0 seconds.
    set_clock([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 30, 5)); });
}

void unpin_clock()
{
    // An empty function hands the program its normal clock back.
    set_clock(std::function<QDateTime()>());
}

}  // namespace

// Qt Test runs the private slots in the order written here. A slot whose name ends in _data fills
// the table for the test of the same name, which then runs once per row, and each test makes its
// own Setup and window so that no report or setting carries over.
class TestAiDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        use_theme(QStringLiteral("dark"));
        pin_clock();
    }
    void cleanupTestCase() { unpin_clock(); }
    // Runs after a failed test too. QVERIFY and QCOMPARE leave a test at once, so a test could not
    // be relied on to restore the theme itself.
    void cleanup() { use_theme(QStringLiteral("dark")); }

    void builds_the_window()
    {
        Setup setup;
        AiAnalysisWindow window(setup.settings);
        QCOMPARE(window.objectName(), QStringLiteral("AiAnalysisWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("AI 分析"));
        QVERIFY(window.windowFlags().testFlag(Qt::Window));
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(window.size(), QSize(605, 554));
        QCOMPARE(window.styleSheet(), dialog_style());
        QVERIFY(window.status_label()->text().isEmpty());
        QCOMPARE(window.status_label()->objectName(), QStringLiteral("AboutBody"));
        QVERIFY(window.status_label()->wordWrap());
        QCOMPARE(window.body()->placeholderText(), QStringLiteral("分析结果将显示在这里…"));
        QVERIFY(window.body()->isReadOnly());
        QVERIFY(!window.body()->openLinks());
        QCOMPARE(window.retry_button()->text(), QStringLiteral("重新分析"));
        QCOMPARE(window.close_button()->text(), QStringLiteral("关闭"));
        QVERIFY(window.retry_button()->isEnabled());
        // The notice has no accessor of its own, so the texts of all labels in the window are
        // collected and searched.
        QStringList labels;
        for (QLabel* label : window.findChildren<QLabel*>())
            labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("AI 仅供参考，不构成投资建议")));

        // Retry before any analysis does nothing.
        window.retry_button()->click();
        QVERIFY(window.worker() == nullptr);
        QVERIFY(window.status_label()->text().isEmpty());
        // Building the window does not show it; that is left to the analyze calls and to show().
        QVERIFY(window.isHidden());
    }

    // drafting → streaming → done, in both themes, with a screenshot of each state.
    void streams_draft_then_report_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }
    void streams_draft_then_report()
    {
        QFETCH(QString, theme);
        Setup setup;
        // The draft is cut inside its tags and its lines, so the window has to recognise it across
        // pieces.
        const QStringList draft = {QStringLiteral("<portfolio_draft>\n- 仓位"), QStringLiteral("集中于白酒\n"),
                                   QStringLiteral("- 现金比例偏低\n"), QStringLiteral("</portfolio_draft>\n\n")};
        // The sample brings a draft block of its own, which is removed here so that the stream
        // holds only the one above.
        const QString report = strip_analysis_draft(test::sample_analysis_answer(2200));
        // Four draft pieces and at most 120 of the report, 60 ms apart, take about 7.4 seconds:
        // long enough to look at the window in the middle, and well within the 20 seconds allowed
        // below.
        const QStringList pieces = draft + test::stream_pieces(report, 120);
        setup.server.route("POST", CHAT_PATH, answer_stream(pieces, 60));

        AiAnalysisWindow window(setup.settings);
        // Applied after the window is built, so the window has to restyle itself and not just
        // start with the right colours.
        use_theme(theme, &window);
        // The drafting state may be short: it is caught as it happens.
        bool drafting_seen = false;
        // The signal comes with each change of the document, so a state that lasts only a moment
        // is seen, where a polling wait could step over it.
        connect(window.body()->document(), &QTextDocument::contentsChanged, &window, [&] {
            if (!drafting_seen && window.body()->toPlainText() == QStringLiteral("推理中…")) {
                // Set before the checks, so they are made once. A failure in here leaves only the
                // lambda, while the test itself goes on.
                drafting_seen = true;
                QCOMPARE(window.status_label()->text(), STATUS_STREAMING);
                QVERIFY(!window.retry_button()->isEnabled());
            }
        });
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), 500000.0);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("AI 分析 - 整仓总评"));
        QVERIFY(!window.retry_button()->isEnabled());

        // Ends as soon as the report is well under way, too, so that a missed draft state fails on
        // the next line instead of after the full waiting time. The draft notice is four
        // characters long and cannot reach 600.
        QTRY_VERIFY(drafting_seen || window.body()->toPlainText().size() > 600);
        QVERIFY(drafting_seen);

        QTRY_VERIFY(window.body()->toPlainText().size() > 600);
        // A phrase from the second draft piece: draft text must not leak into the report.
        QVERIFY(!window.body()->toPlainText().contains(QStringLiteral("集中于白酒")));
        QCOMPARE(window.status_label()->text(), STATUS_STREAMING);
        // While text arrives the view keeps itself scrolled to the end, as nobody has scrolled
        // away from it.
        QVERIFY(window.body()->following_end());
        check_ai_picture(window, QStringLiteral("ai_window_streaming_") + theme);

        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("完成"), 20000);
        QVERIFY(window.retry_button()->isEnabled());
        // The buffer keeps the raw answer with its draft and is trimmed at the ends; only the body
        // leaves the draft out.
        QCOMPARE(window.buffer(), (draft + test::stream_pieces(report, 120)).join(QString()).trimmed());
        // Text laid out piece by piece must come out the same as one rendering of the whole
        // report.
        QCOMPARE(window.body()->toPlainText(), full_render_plain(report));
        QScrollBar* bar = window.body()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        check_ai_picture(window, QStringLiteral("ai_window_done_") + theme);

        // What was sent: the portfolio prompt, the configured model and key.
        const auto chats = setup.chats();
        QCOMPARE(chats.size(), std::size_t(1));
        QCOMPARE(chats[0].header("Authorization"), "Bearer " + KEY.toStdString());
        // json_text gives the value as JSON, which is why the expected text carries its own
        // quotation marks.
        QCOMPARE(test::json_text(request_json(chats[0])["model"]), QStringLiteral("\"deepseek-chat\""));
        QCOMPARE(system_prompt_of(chats[0]), PORTFOLIO_SYSTEM_PROMPT);
        QVERIFY(user_message_of(chats[0]).contains(QStringLiteral("贵州茅台")));
    }

    // A model that writes no draft shows the report from the first piece.
    void report_without_draft()
    {
        Setup setup;
        // The 400 ms between the pieces give the first check below time to see the heading on its
        // own. With both pieces at once that state might never be shown.
        setup.server.route("POST", CHAT_PATH,
                           answer_stream({QStringLiteral("## 结论\n\n"), QStringLiteral("继续持有。")}, 400));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_COMPARE(window.body()->toPlainText(), QStringLiteral("结论"));
        QTRY_COMPARE(window.status_label()->text(), QStringLiteral("完成"));
        // The blank line of the Markdown is gone: plain text puts a single line break between two
        // blocks.
        QCOMPARE(window.body()->toPlainText(), QStringLiteral("结论\n继续持有。"));
    }

    // A failure keeps the status word and says why, in the status line and under
    // whatever part of the answer arrived; a refused key offers the settings.
    void failure_says_why_data()
    {
        // The kind picks the server's behaviour in the switch below. The other columns say what
        // the window must make of it: the reason shown, whether part of the answer stays, whether
        // the settings button appears, and whether pictures are taken.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("offers_settings");
        QTest::addColumn<bool>("screenshot");
        QTest::newRow("key refused (401), key echoed") << 0 << "API Key 被拒绝（HTTP 401）" << false << true << true;
        QTest::newRow("key refused (403)") << 1 << "API Key 被拒绝（HTTP 403）" << false << true << false;
        QTest::newRow("error inside the stream") << 2 << "模型服务报告错误：overloaded" << true << false << true;
        // The server's text holds the key, and the window must show "***" in its place.
        QTest::newRow("service error 500 naming the key")
            << 3 << "模型服务返回错误（HTTP 500）：upstream *** failed" << false << false << false;
        QTest::newRow("service unreachable") << 4 << "无法连接模型服务" << false << false << false;
        QTest::newRow("empty answer") << 5 << "模型未返回内容" << false << false << false;
    }
    void failure_says_why()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        QFETCH(bool, partial);
        QFETCH(bool, offers_settings);
        QFETCH(bool, screenshot);
        Setup setup;
        // Built for each row, but only the unreachable service of kind 4 uses its port.
        test::RawTcpServer closed(test::RawTcpServer::Mode::Close);
        // (No raw strings here: moc reads the braces inside them as code.)
        const QByteArray key_echo =
            QByteArray("{\"error\":{\"message\":\"Incorrect API key provided: ") + KEY.toUtf8() + QByteArray("\"}}");
        switch (kind) {
        case 0:
            setup.server.route("POST", CHAT_PATH, Reply::json(key_echo, 401));
            break;
        case 1:
            setup.server.route("POST", CHAT_PATH, Reply::json(R"({"error":"forbidden"})", 403));
            break;
        case 2:
            // The first event brings real text and the error follows as an event of its own, under
            // an HTTP status that was already a success. The window must keep the text and add the
            // reason below it.
            setup.server
                .route("POST", CHAT_PATH,
                       Reply::stream({content_line(QStringLiteral("## 已经写出的部分\n\n一些内容")), QByteArray(),
                                      R"(data: {"error":{"code":500,"message":"overloaded","type":"server_error"}})",
                                      QByteArray()},
                                     150));
            break;
        case 3:
            setup.server.route("POST", CHAT_PATH, Reply::text("upstream " + KEY.toUtf8() + " failed", 500));
            break;
        case 4:
            // Replaces the address that Setup saved; the window reads the file when the analysis
            // starts.
            set_ai_settings(setup.settings, QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.port()), KEY,
                            QStringLiteral("deepseek-chat"));
            break;
        default:
            // A well-formed stream without any content: it ends normally, yet it must count as a
            // failure.
            setup.server.route("POST", CHAT_PATH, answer_stream({}));
            break;
        }
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            AiAnalysisWindow window(setup.settings);
            use_theme(theme, &window);
            QSignalSpy settings_asked(&window, &AiAnalysisWindow::settings_requested);
            window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
            // Needed for the button check further down, because isVisible() is false for a child
            // of a window that is not shown.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The retry button comes back at the end of an analysis however it went, so the wait
            // does not depend on the wording checked next.
            QTRY_VERIFY_WITH_TIMEOUT(window.retry_button()->isEnabled(), 15000);
            const QString status = window.status_label()->text();
            const QString body = window.body()->toPlainText();
            QVERIFY2(status.startsWith(QStringLiteral("模型不可用：")) && status.contains(reason), qPrintable(status));
            // The body ends with the very line of the status, so the reason stays beside the text
            // it cut short.
            QVERIFY2(body.endsWith(status), qPrintable(body));
            // Matters most for kinds 0 and 3, where the server sends the key back in its error
            // text.
            QVERIFY(!status.contains(KEY) && !body.contains(KEY));
            if (partial)
                QVERIFY2(body.startsWith(QStringLiteral("已经写出的部分\n一些内容\n")), qPrintable(body));
            else
                QCOMPARE(body, status);
            QCOMPARE(window.settings_button()->isVisible(), offers_settings);
            if (offers_settings) {
                QCOMPARE(window.settings_button()->text(), QStringLiteral("打开设置"));
                window.settings_button()->click();
                // The window only asks for the settings through a signal; opening them is up to
                // its owner.
                QCOMPARE(settings_asked.size(), 1);
            }
            // A failed analysis writes no report.
            QVERIFY(QDir(*window.reports_dir()).entryList(QDir::Files).isEmpty());
            if (screenshot)
                check_ai_picture(window, QStringLiteral("ai_window_failed_%1_%2").arg(kind).arg(theme));
            // The notice survives a theme change.
            use_theme(theme == u"dark" ? QStringLiteral("light") : QStringLiteral("dark"), &window);
            // Changing the theme renders the body again, and the notice is not part of the answer,
            // so it could get lost there.
            QCOMPARE(window.body()->toPlainText(), body);
            // Rows without pictures stop after the dark theme, as the texts do not depend on it.
            if (!screenshot)
                break;
        }
    }

    // Every finished or stopped analysis is kept as a Markdown file with its front
    // matter, the draft removed; a failed one writes nothing (see failure_says_why).
    void report_files_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("finished") << false;
        QTest::newRow("stopped") << true;
    }
    void report_files()
    {
        QFETCH(bool, stop);
        Setup setup;
        QStringList pieces = {QStringLiteral("<portfolio_draft>\n草稿内容\n</portfolio_draft>\n\n"),
                              QStringLiteral("## 结论\n\n"), QStringLiteral("继续持有。")};
        // 103 pieces at 200 ms take over 20 seconds, so the stream is certainly still running when
        // the window is closed.
        if (stop) {
            for (int i = 0; i < 100; ++i)
                pieces << QStringLiteral("\n\n第%1段。").arg(i);
        }
        setup.server.route("POST", CHAT_PATH, answer_stream(pieces, stop ? 200 : 0));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        if (stop) {
            // Matches the second numbered paragraph only: "第10段" and the like do not contain
            // "第1段".
            QTRY_VERIFY(window.body()->toPlainText().contains(QStringLiteral("第1段")));
            window.close();
        } else {
            QTRY_COMPARE(window.status_label()->text(), QStringLiteral("完成"));
        }
        // How much had arrived at the moment of closing varies from run to run, so for the stopped
        // row the expected text is taken from the window. What is tested there is that the file
        // holds the same text.
        const QString shown = stop ? window.shown_markdown() : QStringLiteral("## 结论\n\n继续持有。");
        QCOMPARE(window.shown_markdown(), shown);
        // The name is made of the pinned moment, the kind and, where a stock report would have its
        // code, "all".
        const QString path = QDir(*window.reports_dir()).filePath(QStringLiteral("20261215-103005-portfolio-all.md"));
        QCOMPARE(window.shown_report_path(), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, front matter included: the format is read again by the history,
        // so a changed field or line break is noticed here.
        const QString expected = QStringLiteral(
                                     "---\ntitle: \"AI 分析 - 整仓总评\"\nkind: \"portfolio\"\ncode: \"\"\n"
                                     "model: \"deepseek-chat\"\nstarted: 2026-12-15T10:30:05+08:00\n"
                                     "duration_s: 0\nstatus: %1\n---\n\n%2\n")
                                     .arg(stop ? QStringLiteral("stopped") : QStringLiteral("finished"), shown);
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
        // Each row has a folder of its own, so the one entry is the report just written.
        QCOMPARE(window.history_list()->count(), 1);
    }

    // The entry of the analysis just finished, selected in the list, shows its title and
    // its time: the selected entry draws its text further in and must not lose a line.
    void finished_analysis_entry_shows_its_time()
    {
        Setup setup;
        // Three pieces at 300 ms leave time to start the second analysis after the heading shows
        // and before the first one ends.
        setup.server.route("POST", CHAT_PATH,
                           answer_stream({QStringLiteral("## 结论\n\n"), QStringLiteral("继续"),
                                          QStringLiteral("持有。")},
                                         300));
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            AiAnalysisWindow window(setup.settings);
            use_theme(theme, &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // A running analysis is replaced by the next one, as a user does who asks again.
            window.analyze_portfolio(QStringLiteral("AI 分析 - 贵州茅台(600519)"), small_snapshot(), std::nullopt);
            QTRY_VERIFY(window.body()->toPlainText().contains(QStringLiteral("结论")));
            window.analyze_portfolio(QStringLiteral("AI 分析 - 平安银行(000001)"), small_snapshot(), std::nullopt);
            QTRY_COMPARE(window.status_label()->text(), QStringLiteral("完成"));
            // Lets pending layout and selection changes take effect before positions are read and
            // the picture is taken.
            QApplication::processEvents();
            QListWidget* list = window.history_list();
            // Not an exact number: both themes share one Setup, so the second round also finds the
            // reports of the first.
            QVERIFY(list->count() >= 1);
            QListWidgetItem* entry = list->currentItem();
            QVERIFY(entry);
            // The text holds both lines whatever is painted, which is why the picture is examined
            // as well.
            QVERIFY(entry->text().contains(u'\n'));
            // Two lines centred in the entry: the time line's ink lies well below its middle,
            // where a single elided line leaves none.
            const QRect shown = list->visualItemRect(entry);
            const QImage image = test::picture_of(*list->viewport());
            const int line = list->fontMetrics().lineSpacing();
            // The strip starts half a line below the middle. In an entry 40 px high with lines of
            // 16 px, rows 0 to 39, the middle is 19, so the strip covers rows 28 to 38. One
            // centred line would end above it, while the second of two lines reaches into it.
            const QRect lower(shown.left(), shown.center().y() + line / 2 + 1, shown.width(),
                              shown.bottom() - shown.center().y() - line / 2 - 1);
            QVERIFY2(test::text_ink_in(image, lower) > 20,
                     qPrintable(QStringLiteral("%1: no time line in %2 px").arg(theme).arg(shown.height())));
        }
    }

    // The history lists saved reports newest first; one opens read-only in the window,
    // and its Markdown can be copied or saved elsewhere.
    void history_opens_saved_reports()
    {
        Setup setup;
        // The folder beside the preferences file is where the window looks for its reports, so the
        // files written here appear in its list.
        const QString dir = QFileInfo(setup.settings).dir().filePath(QStringLiteral("reports"));
        const QStringList titles = {QStringLiteral("AI 分析 - 贵州茅台(600519)"), QStringLiteral("AI 分析 - 整仓总评"),
                                    QStringLiteral("选股建议 - 000858")};
        for (int i = 0; i < titles.size(); ++i) {
            AnalysisReport r;
            r.title = titles.at(i);
            r.kind = QStringLiteral("stock");
            r.code = QStringLiteral("600519");
            r.model = QStringLiteral("deepseek-chat");
            // The days run from 10 to 12 December in the order of the titles, so the list, newest
            // first, must show them the other way round.
            r.started = QDateTime(QDate(2026, 12, 10 + i), QTime(9, 45));
            // The middle report is the stopped one; it gives the list its longest time line.
            r.finished = i != 1;
            r.body = QStringLiteral("# %1\n\n| 指标 | 数值 |\n|---|---|\n| PE | 28.6 |\n\n**结论**：持有。")
                         .arg(titles.at(i));
            save_report(dir, r);
        }
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            AiAnalysisWindow window(setup.settings);
            use_theme(theme, &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QListWidget* list = window.history_list();
            QCOMPARE(list->count(), 3);
            QCOMPARE(list->item(0)->text(), titles.at(2) + QStringLiteral("\n2026-12-12 09:45:00"));
            QCOMPARE(list->item(1)->text(), titles.at(1) + QStringLiteral("\n2026-12-11 09:45:00（已停止）"));
            // The tooltip gives kind, model, time and status, as text (markup escaped).
            const QString tip = list->item(1)->toolTip();
            // The parts are UTF-8 literals, so they are converted explicitly before the
            // comparison.
            for (const char* part :
                 {"类型：个股分析", "模型：deepseek-chat", "时间：2026-12-11 09:45:00", "状态：已停止"})
                QVERIFY2(tip.contains(QString::fromUtf8(part)), qPrintable(tip));
            // Nothing is cut: the longest time line fits the list beside its scroll bar.
            const int time_line =
                list->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-11 09:45:00（已停止）"));
            // The width of a scroll bar is taken off even when none is shown, so that a longer
            // history does not cut the time lines.
            QVERIFY2(list->viewport()->width() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) >= time_line,
                     qPrintable(QStringLiteral("%1 px for %2 px").arg(list->viewport()->width()).arg(time_line)));
            QCOMPARE(list->textElideMode(), Qt::ElideNone);

            const QRect rect = list->visualItemRect(list->item(1));
            // A real click at the entry's place, so the list's own mouse handling is tested along
            // with the opening of the report.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QVERIFY2(window.status_label()->text().startsWith(QStringLiteral("历史报告（只读）：") + titles.at(1)),
                     qPrintable(window.status_label()->text()));
            QVERIFY(window.body()->isReadOnly());
            const QString shown = window.body()->toPlainText();
            // The cell's text without a bar character means that the table was laid out and not
            // shown as Markdown source.
            QVERIFY2(shown.startsWith(titles.at(1)) && shown.contains(QStringLiteral("28.6")) && !shown.contains(u'|'),
                     qPrintable(shown));
            check_ai_picture(window, QStringLiteral("ai_window_history_") + theme);

            QVERIFY(window.copy_button()->isEnabled());
            window.copy_button()->click();
            // What is copied is the Markdown source, not the text as rendered in the body.
            QCOMPARE(QGuiApplication::clipboard()->text(), window.shown_markdown());
            QVERIFY(window.shown_markdown().startsWith(QStringLiteral("# ") + titles.at(1)));

            // The subfolder does not exist in the first round, so saving has to create it. In the
            // second round the copy is already there and saving must still succeed.
            const QString copy = setup.dir.filePath(QStringLiteral("elsewhere/copy.md"));
            // An empty text means success.
            QCOMPARE(window.save_copy_to(copy), QString());
            QFile saved(copy), original(window.shown_report_path());
            QVERIFY(saved.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
            // The copy is the saved file itself, front matter included, not only the text shown.
            QCOMPARE(saved.readAll(), original.readAll());
        }
    }

    // An answer that never ends stops at the size cap, keeping what arrived.
    void endless_answer_stops_at_cap()
    {
        Setup setup;
        // 4999 characters and two line breaks make 5001 per piece, and 600 pieces come to
        // 3,000,600 characters. The total has to stay above MAX_ANSWER_CHARS for this test to
        // reach the cap.
        const QString paragraph = QString(4999, QChar(u'长')) + QStringLiteral("\n\n");
        QList<QByteArray> lines;
        for (int i = 0; i < 600; ++i)
            lines << content_line(paragraph) << QByteArray();
        // The stream does end properly, so a window without a cap would report a normal finish and
        // fail the status check.
        lines << "data: [DONE]" << QByteArray();
        setup.server.route("POST", CHAT_PATH, Reply::stream(lines));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("回答过长，已停止"), 60000);
        // Exactly the cap, so the piece that crosses it is cut and not dropped or kept whole.
        QCOMPARE(window.buffer().size(), detail::AiWorker::MAX_ANSWER_CHARS);
        QVERIFY(window.buffer().startsWith(paragraph));
        QVERIFY(window.retry_button()->isEnabled());
        // A capped answer is still saved as a report.
        QVERIFY(!window.shown_report_path().isEmpty());
    }

    // A stream that closes without "[DONE]" and without a finish_reason was cut off: the
    // text stays, the window says so and the report is saved as incomplete.
    void stream_closed_early_is_incomplete()
    {
        Setup setup;
        // One content event and nothing after it; the connection then closes.
        setup.server.route("POST", CHAT_PATH,
                           Reply::stream({content_line(QStringLiteral("## 结论\n\n继续持")), QByteArray()}));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("回答不完整（连接提前结束）"), 20000);
        QCOMPARE(window.buffer(), QStringLiteral("## 结论\n\n继续持"));
        QVERIFY(window.retry_button()->isEnabled());
        QFile report(window.shown_report_path());
        QVERIFY(report.open(QIODevice::ReadOnly));
        // The file must tell this case apart from both "finished" and "stopped", and the history
        // entry below repeats it.
        QVERIFY(report.readAll().contains("\nstatus: incomplete\n"));
        QCOMPARE(window.history_list()->count(), 1);
        QVERIFY(window.history_list()->item(0)->text().endsWith(QStringLiteral("（不完整）")));
    }

    // The key was saved for another service than the preferences file now names: the
    // window says so and nothing reaches the service.
    void key_saved_for_another_service_sends_nothing()
    {
        Setup setup;
        // Changed after Setup saved the key, so the stored origin no longer fits the server's
        // address in the preferences file.
        setup.store->origin = QStringLiteral("https://api.deepseek.com:443");
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        // Checked without waiting: the refusal comes within the call itself, before a worker is
        // started.
        QCOMPARE(window.status_label()->text(), QStringLiteral("AI 服务地址已变更，请在「设置」中确认 API Key"));
        // Gives a request sent by mistake time to reach the server before its absence is checked.
        QTest::qWait(300);
        QVERIFY(setup.chats().empty());
        QVERIFY(window.worker() == nullptr);
    }

    // Text from the service is never markup: an error page or a stock name holding an
    // <img> shows as written. Were it read as HTML, the label or tooltip would open the
    // picture's path, a FIFO here, and the GUI thread would hang on it.
    void markup_from_the_service_is_text()
    {
#ifdef Q_OS_WIN
        QSKIP("needs a FIFO (POSIX)");
#else
        Setup setup;
        const QString fifo = setup.dir.filePath(QStringLiteral("picture"));
        // Opening a FIFO for reading blocks until somebody opens it for writing, so any attempt to
        // load the picture would be noticed.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString img = QStringLiteral("<img src=\"%1\"><b>假</b>").arg(fifo);
        setup.server.route("POST", CHAT_PATH, Reply::text(img.toUtf8(), 500));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.status_label()->text().contains(img), 20000);
        QCOMPARE(window.status_label()->textFormat(), Qt::PlainText);
        // Painting the label makes it lay its text out, which is when a picture in rich text would
        // be loaded.
        window.status_label()->grab();

        // A saved report whose title holds the service's stock name.
        setup.server.route("POST", CHAT_PATH, answer_stream({QStringLiteral("## 结论\n\n持有。")}));
        // The stock name is part of the title, which goes on into the file, the history entry, its
        // tooltip and the status line.
        window.analyze_portfolio(QStringLiteral("AI 分析 - ") + img, small_snapshot(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("完成"), 20000);
        // The first analysis failed and wrote no file, so this entry belongs to the second.
        QCOMPARE(window.history_list()->count(), 1);
        QListWidgetItem* item = window.history_list()->item(0);
        QVERIFY(item->text().contains(img));
        const QString tip = item->toolTip();
        QToolTip::showText(window.mapToGlobal(QPoint(10, 10)), tip, &window);
        QTRY_VERIFY(QToolTip::isVisible());
        QTextDocument shown;
        // A tooltip is read as HTML, so the title must be escaped in it. Rendering it the same way
        // has to give back the title with its tags as visible characters.
        shown.setHtml(QToolTip::text());
        QVERIFY2(shown.toPlainText().contains(QStringLiteral("AI 分析 - ") + img), qPrintable(QToolTip::text()));
        QVERIFY(window.open_report(window.shown_report_path()));
        QVERIFY(window.status_label()->text().contains(img));
        QVERIFY(window.grab().save(screenshot_path(QStringLiteral("ai_markup_as_text"))));
        QToolTip::hideText();
        // Nobody opened the FIFO for reading: a writer that does not wait finds no reader.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        // With a reader waiting on the FIFO, the open would have succeeded.
        QCOMPARE(fd, -1);
        QCOMPARE(errno, ENXIO);
#endif
    }

    // An answer far longer than any analysis: the view shows its beginning and says so,
    // while the answer is kept whole; a long draft before it does not count.
    void overlong_answer_shows_its_beginning()
    {
        Setup setup;
        // The draft alone is longer than the 100,000 characters the view shows, so counting it
        // would leave no room for the report.
        const QString draft = QStringLiteral("<portfolio_draft>\n") + QString(150000, QChar(u'思')) +
                              QStringLiteral("\n</portfolio_draft>\n\n");
        const QString paragraph = QString(999, QChar(u'长')) + QStringLiteral("\n\n");
        QStringList pieces = {draft};
        // 130 paragraphs of 1001 characters make 130,130, which is over the limit of the view.
        for (int i = 0; i < 130; ++i)
            pieces << paragraph;
        setup.server.route("POST", CHAT_PATH, answer_stream(pieces));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("完成"), 20000);
        // The answer can be complete before the view has laid all of it out, so the status alone
        // is not enough to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(window.view_caught_up(), 20000);

        const QString answer = window.buffer();
        QCOMPARE(answer.count(u'长'), 130 * 999);
        QCOMPARE(answer.count(u'思'), 150000);
        // The Markdown for copying and saving is the whole report; only the rendered view is
        // shortened.
        QCOMPARE(window.shown_markdown(), strip_analysis_draft(answer).trimmed());
        const QString shown = window.body()->toPlainText();
        QVERIFY(shown.startsWith(QString(999, QChar(u'长'))));
        const QString notice =
            QStringLiteral("（回答过长，此处只显示前 10 万字；「复制」与「另存为…」给出完整回答。）");
        QVERIFY(shown.endsWith(notice));
        // Counts the one repeated character, because rendering changes the line breaks. With a
        // limit of 100,000, 99 whole paragraphs take 99,099 characters and 901 more fit, which
        // gives 98,901 + 901 = 99,802 of them on both sides.
        QCOMPARE(shown.chopped(notice.size()).count(u'长'),
                 strip_analysis_draft(answer).trimmed().left(AiAnalysisWindow::SHOWN_LIMIT_CHARS).count(u'长'));
        QVERIFY(!shown.contains(u'思'));
    }

    // "重新分析" after the key was corrected in the settings uses the new key.
    void retry_reads_settings_afresh()
    {
        Setup setup;
        const std::string good_key = "sk-corrected-key";
        // Accepts one key only, so the outcome shows which key the window sent.
        setup.server.route("POST", CHAT_PATH, [good_key](const test::RecordedRequest& request) {
            if (request.header("Authorization") != "Bearer " + good_key)
                return Reply::json(R"({"error":{"message":"bad key"}})", 401);
            return answer_stream({QStringLiteral("## 结论\n\n持有。")});
        });
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_VERIFY(window.status_label()->text().startsWith(QStringLiteral("模型不可用：")));

        // Written while the window stays open; the retry must read the file and the store again
        // and not reuse what it read at the start.
        set_ai_settings(setup.settings, setup.server.base_url() + QStringLiteral("/v1"),
                        QString::fromStdString(good_key), QStringLiteral("deepseek-chat"));
        QTest::mouseClick(window.retry_button(), Qt::LeftButton);
        QTRY_COMPARE(window.status_label()->text(), QStringLiteral("完成"));
        QCOMPARE(window.body()->toPlainText(), QStringLiteral("结论\n持有。"));
        const auto chats = setup.chats();
        QCOMPARE(chats.size(), std::size_t(2));
        QCOMPARE(user_message_of(chats[1]), user_message_of(chats[0]));  // the same request again
    }

    // Asking again while an answer streams: the old one stops, and none of its pieces
    // shows up later.
    void new_analysis_replaces_running_one()
    {
        Setup setup;
        QStringList old_pieces;
        // 200 pieces at 100 ms last about 20 seconds, so the old answer would still be arriving
        // long after the new one is complete.
        for (int i = 0; i < 200; ++i)
            old_pieces << QStringLiteral("旧报告第%1段。\n\n").arg(i);
        setup.server.route("POST", CHAT_PATH, [old_pieces](const test::RecordedRequest& request) {
            const QString user = QString::fromStdString(
                nlohmann::json::parse(request.body)["messages"][1]["content"].get<std::string>());
            // Both requests hold the same position and differ in the total capital, which only the
            // second one gives. That is how the server knows which answer to send.
            if (user.contains(QStringLiteral("总资金")) || user.contains(QStringLiteral("500000")))
                return answer_stream({QStringLiteral("## 新报告\n\n"), QStringLiteral("新的结论。")}, 100);
            return answer_stream(old_pieces, 100);
        });
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("旧标题"), small_snapshot(), std::nullopt);
        QTRY_VERIFY(window.body()->toPlainText().contains(QStringLiteral("旧报告第1段")));
        // Turns null by itself when the worker is deleted, so it can be asked later without
        // touching a dead object.
        QPointer<detail::AiWorker> old_worker = window.worker();
        QVERIFY(old_worker);

        bool stale = false;
        // Connected before the new analysis starts, so even a brief return of old text is caught,
        // not only what is left at the end.
        connect(window.body()->document(), &QTextDocument::contentsChanged, &window, [&] {
            if (window.body()->toPlainText().contains(QStringLiteral("旧报告")))
                stale = true;
        });
        window.analyze_portfolio(QStringLiteral("新标题"), small_snapshot(), 500000.0);
        QCOMPARE(window.windowTitle(), QStringLiteral("新标题"));
        QVERIFY(window.worker() != old_worker);
        QTRY_COMPARE(window.status_label()->text(), QStringLiteral("完成"));
        QCOMPARE(window.body()->toPlainText(), QStringLiteral("新报告\n新的结论。"));
        QVERIFY(!stale);
        // Waited for, since the deletion may need the event loop to run.
        QTRY_VERIFY(old_worker.isNull());  // stopped and deleted itself
        // The request kept for a retry is the new one.
        QCOMPARE(window.recorded_request().total_capital, std::optional<double>(500000.0));
    }

    // Closing while an answer streams stops the analysis at once; nothing arrives after.
    void closing_stops_the_analysis()
    {
        Setup setup;
        QStringList pieces;
        for (int i = 0; i < 300; ++i)
            pieces << QStringLiteral("第%1段。\n\n").arg(i);
        // 300 pieces at 200 ms would go on for a minute, so an early end can only come from
        // closing the window.
        setup.server.route("POST", CHAT_PATH, answer_stream(pieces, 200));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_VERIFY(window.body()->toPlainText().contains(QStringLiteral("第1段")));
        QPointer<detail::AiWorker> worker = window.worker();
        QVERIFY(window.is_running());

        QVERIFY(window.close());
        QVERIFY(window.isHidden());
        QVERIFY(!window.is_running());
        // Either is fine: the worker may already be deleted, or it has finished and is waiting for
        // its deletion.
        QVERIFY(worker.isNull() || worker->isFinished());  // stopped within the close's wait
        QCOMPARE(window.status_label()->text(), QStringLiteral("已停止"));
        // The window can be used again after being closed, so the retry must not stay disabled.
        QVERIFY(window.retry_button()->isEnabled());
        const QString shown = window.body()->toPlainText();
        const QString buffer = window.buffer();
        // Long enough for about three more pieces at 200 ms, had the stream still been read.
        QTest::qWait(600);
        QCOMPARE(window.buffer(), buffer);
        QCOMPARE(window.body()->toPlainText(), shown);
        QTRY_VERIFY(worker.isNull());
    }

    // Hiding the window (the program's own hide()) while the material is still being
    // gathered stops the analysis as closing does.
    void hiding_while_gathering()
    {
        Setup setup;
        Reply slow = Reply::json("{}");
        // Every finance request hangs for five seconds, which keeps the worker in the gathering
        // stage while the window is hidden.
        slow.delay_ms = 5000;
        setup.server.route("GET", "/*", slow);
        setup.server.route("POST", CHAT_PATH, answer_stream({QStringLiteral("不应出现")}));
        PositionPnL position = calc_position_pnl(test::moutai(), moutai_quote());
        AiAnalysisWindow window(setup.settings);
        window.analyze_stock(QStringLiteral("AI 分析 - 贵州茅台(600519)"), position);
        QTRY_COMPARE(window.status_label()->text(), QStringLiteral("正在拉取估值、资金流、均线、RSI、F10与新闻"));
        QPointer<detail::AiWorker> worker = window.worker();
        window.hide();
        QVERIFY(!window.is_running());
        // The worker is already done when hide() returns, though the server's reply may still be
        // seconds away.
        QVERIFY(worker.isNull() || worker->isFinished());
        QCOMPARE(window.status_label()->text(), QStringLiteral("已停止"));
        QTRY_VERIFY(worker.isNull());
        // The analysis stopped before the model was asked, so the prepared answer was never
        // requested.
        QVERIFY(setup.chats().empty());
    }

    // The window goes away (the program ends) while a worker runs: no crash, no hang.
    void destroyed_while_running()
    {
        Setup setup;
        QStringList pieces;
        for (int i = 0; i < 300; ++i)
            pieces << QStringLiteral("第%1段。\n\n").arg(i);
        setup.server.route("POST", CHAT_PATH, answer_stream(pieces, 200));
        // Held by pointer so that the window can be destroyed at a chosen line while the test goes
        // on.
        auto window = std::make_unique<AiAnalysisWindow>(setup.settings);
        window->analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_VERIFY(window->body()->toPlainText().contains(QStringLiteral("第1段")));
        QPointer<detail::AiWorker> worker = window->worker();
        window.reset();
        // The destructor has to see the worker finished: a thread still running would go on using
        // a window that is gone.
        QVERIFY(worker.isNull() || worker->isFinished());
        QTRY_VERIFY(worker.isNull());
    }

    // The long answer through the window's own path (pieces coalesced, finished blocks
    // kept): the final document is that of one rendering of the whole report.
    void final_document_equals_full_render()
    {
        Setup setup;
        const QString answer = test::sample_analysis_answer();
        // About 1100 pieces with no pause arrive faster than they could be rendered one at a time,
        // which makes the window put several together.
        setup.server.route("POST", CHAT_PATH, answer_stream(test::stream_pieces(answer, 1100)));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("完成"), 20000);
        const QString visible = strip_analysis_draft(answer);
        QCOMPARE(window.body()->shown_markdown(), visible);
        // More than half of the report must have been settled on the way. Otherwise one rendering
        // at the end would pass the comparison below without testing the step-by-step path.
        QVERIFY(window.body()->committed_length() > visible.size() / 2);
        QCOMPARE(window.body()->document()->toMarkdown(), full_render_markdown(visible));
        QCOMPARE(window.body()->toPlainText(), full_render_plain(visible));

        // A theme change renders the same report again.
        use_theme(QStringLiteral("light"), &window);
        QCOMPARE(window.styleSheet(), dialog_style());
        // The blocks settled under the old theme are rebuilt, and the structure must not change by
        // it.
        QCOMPARE(window.body()->document()->toMarkdown(), full_render_markdown(visible));
    }

    // The answer is untrusted: raw HTML shows as text, and only web links open.
    void untrusted_answer()
    {
        Setup setup;
        // Two web links, then a local file, a script and a relative address, and raw HTML with
        // both closed and unclosed tags.
        const QString answer = QStringLiteral(
            "## 链接\n\n[公告](https://example.com/notice) [行情](http://example.com/q) "
            "[本地](file:///etc/passwd) [脚本](javascript:alert(1)) [相对](report.html)\n\n"
            "<b>粗体</b><script>alert(1)</script><img src=x onerror=alert(1)>");
        setup.server.route("POST", CHAT_PATH, answer_stream({answer}));
        QList<QUrl> opened;
        // Collects the addresses instead of starting a browser. The previous opener is returned
        // and put back below.
        const LinkOpener previous = set_link_opener([&opened](const QUrl& url) { opened << url; });
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QTRY_COMPARE(window.status_label()->text(), QStringLiteral("完成"));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        check_ai_picture(window, QStringLiteral("ai_window_links_dark"));
        QVERIFY(window.body()->toPlainText().contains(
            QStringLiteral("<b>粗体</b><script>alert(1)</script><img src=x onerror=alert(1)>")));
        QStringList hrefs;
        // Links are found by walking the text fragments of each block, as an anchor is a character
        // format and not an object of its own.
        for (QTextBlock b = window.body()->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isAnchor())
                    hrefs << it.fragment().charFormat().anchorHref();
            }
        }
        // All five stay anchors in the document; the choice of what may open is made when one is
        // clicked.
        QCOMPARE(hrefs.size(), 5);
        for (const QString& href : hrefs)
            emit window.body()->anchorClicked(QUrl(href));
        set_link_opener(previous);
        QCOMPARE(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/notice")),
                                      QUrl(QStringLiteral("http://example.com/q"))}));
    }

    // A held stock: the market data is fetched anew, the quote is the panel's.
    void stock_analysis_gathers_market_data()
    {
        Setup setup;
        test::route_all_good(setup.server);
        setup.server.route("POST", CHAT_PATH, answer_stream({QStringLiteral("## 结论\n\n持有。")}));
        QStringList statuses;
        const PositionPnL position = calc_position_pnl(test::moutai(), moutai_quote());
        AiAnalysisWindow window(setup.settings);
        window.analyze_stock(QStringLiteral("AI 分析 - 贵州茅台(600519)"), position);
        QPointer<detail::AiWorker> worker = window.worker();
        // The stages are collected from the worker's signal, since the short ones could pass
        // unseen between two looks at the label.
        connect(worker, &detail::AiWorker::status, &window, [&statuses](const QString& s) { statuses << s; });
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("完成"), 15000);
        QCOMPARE(statuses,
                 (QStringList{QStringLiteral("正在拉取估值、资金流、均线、RSI、F10与新闻"), STATUS_STREAMING}));
        QVERIFY(!setup.server.requests_to("/api/qt/stock/kline/get").empty());
        // The price was already handed over with the position, so no quote may be requested again.
        QVERIFY(setup.server.requests_to("/list=").empty());
        const auto chats = setup.chats();
        QCOMPARE(chats.size(), std::size_t(1));
        QCOMPARE(system_prompt_of(chats[0]), SINGLE_STOCK_SYSTEM_PROMPT);
        QVERIFY(user_message_of(chats[0]).contains(QStringLiteral("1700.00")));
        QCOMPARE(window.recorded_request().kind, QStringLiteral("stock"));
    }

    // A candidate: the code is padded, its quote fetched and its name used.
    void pick_analysis_pads_code_and_takes_name()
    {
        Setup setup;
        test::route_all_good(setup.server);
        // The route answers under the padded code with its market prefix, so "519" sent unpadded
        // would find no such quote.
        setup.server.route("GET", "/list=sz000519",
                           Reply::gbk(QStringLiteral("var hq_str_sz000519=\"中兵红箭,18.000,17.900,18.200,18.500,"
                                                     "17.800,18.190,18.200,1000,18200.000,0,0,0,0,0,0,0,0,0,0,0,0,"
                                                     "0,0,0,0,0,0,0,0,2026-11-23,15:00:00,00\";\n")));
        setup.server.route("POST", CHAT_PATH, answer_stream({QStringLiteral("## 建议\n\n观望。")}));
        AiAnalysisWindow window(setup.settings);
        window.analyze_pick(QStringLiteral("选股建议 - 519"), QStringLiteral("519"), 200000.0, small_snapshot());
        // The padding is done at once, before any request, so the recorded request already holds
        // six digits.
        QCOMPARE(window.recorded_request().pick_code, QStringLiteral("000519"));
        QCOMPARE(window.recorded_request().kind, QStringLiteral("pick"));
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label()->text(), QStringLiteral("完成"), 15000);
        // One quote for the candidate; the holdings in the snapshot bring theirs along.
        QCOMPARE(setup.server.requests_to("/list=").size(), std::size_t(1));
        const auto chats = setup.chats();
        QCOMPARE(chats.size(), std::size_t(1));
        QCOMPARE(system_prompt_of(chats[0]), PICK_STOCK_SYSTEM_PROMPT);
        // The name was not given by the test, so it can only come from the fetched quote.
        QVERIFY(user_message_of(chats[0]).contains(QStringLiteral("中兵红箭")));
        QVERIFY(user_message_of(chats[0]).contains(QStringLiteral("贵州茅台")));  // the current holdings
    }

    void without_preferences_file()
    {
        // Built without a path to a preferences file, so there is no service to ask.
        AiAnalysisWindow window;
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt);
        QCOMPARE(window.body()->toPlainText(), QStringLiteral("未找到本地设置文件。"));
        QCOMPARE(window.buffer(), QStringLiteral("未找到本地设置文件。"));
        QVERIFY(window.worker() == nullptr);
        // The message goes to the body and the buffer and not to the status line, as no analysis
        // has begun.
        QVERIFY(window.status_label()->text().isEmpty());
        QVERIFY(window.retry_button()->isEnabled());
    }

    // Anchors laid out on whatever screen the tests run on (at least 800 × 600).
    void placement_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("left part of the screen: to the right, centred") << "right";
        QTest::newRow("near the right edge: to the left") << "left";
        QTest::newRow("no room on either side: at the left edge") << "clamp";
        QTest::newRow("user made it 800 wide and 900 high") << "tall";
    }
    void placement()
    {
        QFETCH(QString, where);
        // Positions are taken relative to the usable screen area, so the test does not depend on
        // the screen's size or on where a task bar lies.
        const QRect s = QGuiApplication::primaryScreen()->availableGeometry();
        QRect anchor(s.left() + 20, s.top() + 23, 150, 554);
        QSize before(605, 554);
        // Moves the rectangle without resizing it. Twenty pixels are left on its right, far too
        // few for the window.
        if (where == u"left")
            anchor.moveRight(s.right() - 20);
        // Leaves 300 px on either side, while the window needs 605 and a gap of 8.
        if (where == u"clamp")
            anchor = QRect(s.left() + 300, s.top() + 23, s.width() - 600, 554);
        // The width goes back to 605, but a height above 554 is kept, so the window must come out
        // 605 × 900.
        if (where == u"tall")
            before = QSize(800, 900);

        QWidget panel(nullptr, Qt::FramelessWindowHint);
        panel.setGeometry(anchor);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        AiAnalysisWindow window;
        window.resize(before);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.place_beside(&panel);

        const QRect a = panel.frameGeometry();
        // The window manager must have left the panel where it was put, or the positions expected
        // below would be wrong.
        QCOMPARE(a, anchor);
        QCOMPARE(window.size(), QSize(605, std::max(before.height(), 554)));
        // Centred on the anchor: its centre row is top + 23 + 276, less half of 554.
        const int centred = s.top() + 22;
        // right() is the last column inside the panel: at a screen edge of 0 the panel covers
        // columns 20 to 169, and the window starts at 177. On the left side its full width and the
        // gap are taken off the panel's first column.
        if (where == u"right")
            QCOMPARE(window.pos(), QPoint(a.right() + 8, centred));
        else if (where == u"left")
            QCOMPARE(window.pos(), QPoint(a.left() - 605 - 8, centred));
        else if (where == u"clamp")
            QCOMPARE(window.pos(), QPoint(s.left(), centred));
        else  // taller than the screen: the top edge wins
            QCOMPARE(window.pos(), QPoint(a.right() + 8, s.top()));
    }

    // Each entry point shows the window with its title beside the given window.
    void entry_point_places_beside_anchor()
    {
        Setup setup;
        setup.server.route("POST", CHAT_PATH, answer_stream({QStringLiteral("好")}));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget panel(nullptr, Qt::FramelessWindowHint);
        // Far enough left for the window to fit on the right: the panel's last column is 169 from
        // the edge, so the window starts at 177.
        panel.setGeometry(QRect(available.topLeft() + QPoint(20, 100), QSize(150, 360)));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        AiAnalysisWindow window(setup.settings);
        window.analyze_portfolio(QStringLiteral("AI 分析 - 整仓总评"), small_snapshot(), std::nullopt, &panel);
        QVERIFY(window.isVisible());
        // Checked right after the call, so the placing is part of it and does not wait for the
        // answer.
        QCOMPARE(window.pos().x(), panel.frameGeometry().right() + 8);
        QTRY_COMPARE(window.status_label()->text(), QStringLiteral("完成"));
    }
};

// Supplies main() with the application object that widgets need. The generated file included after
// it holds the meta-object code, which has to be compiled here because the class is declared in
// this source file.
QTEST_MAIN(TestAiDialog)
#include "tst_ai_dialog.moc"

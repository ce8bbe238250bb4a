/*
 * Runs the HTTP client against servers on the local machine and checks requests, answers, error
 * texts and error kinds, time limits, the body cap, GBK decoding, streaming and cancelling. A
 * typical test sets up a route or a raw TCP server, makes the call through fail_text or
 * failure_of, and compares what the HttpError carried. The time-out tests set one limit short and
 * the others long, so that the error text and the elapsed time show which limit ended the call.
 * Blocking calls run in the test's own thread unless the test is about threads.
 */
#include "fake_server.h"
#include "models/errors.h"
#include "net/http.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QThread>
#include <QtTest>
#include <thread>

using namespace zorvane;
using test::FakeServer;
using test::RawTcpServer;
using test::Reply;

namespace {

// Returns the message of the HttpError that the call throws, or a marker text when it returns
// normally, so a missing error shows up as a failed comparison. Exceptions of other types pass
// through.
QString fail_text(const std::function<void()>& call)
{
    try {
        call();
    } catch (const HttpError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The defaults describe a call that did not fail, so a test that expects an error cannot pass on
// an untouched text.
struct Failure {
    QString text = QStringLiteral("<no error>");
    HttpError::Kind kind = HttpError::Kind::Other;
    long status = 0;
    qint64 elapsed_ms = 0;
};

// Like fail_text, but keeps kind, status and duration as well. The time is taken after the catch,
// so it covers failed and successful calls alike.
Failure failure_of(const std::function<void()>& call)
{
    Failure out;
    QElapsedTimer timer;
    timer.start();
    try {
        call();
    } catch (const HttpError& e) {
        out.text = e.message();
        out.kind = e.kind();
        out.status = e.status();
    }
    out.elapsed_ms = timer.elapsed();
    return out;
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port()
{
    // The port number is read while the server still exists; the server is destroyed on return,
    // which leaves the port without a listener.
    RawTcpServer closed(RawTcpServer::Mode::Close);
    return closed.port();
}

}  // namespace

class TestHttp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void query_order_and_headers()
    {
        FakeServer server;
        server.route("GET", "/q", Reply::text("ok"));
        HttpClient client({{"User-Agent", "zorvane-test"}, {"Referer", "https://a.example/"}});
        // The Referer given with the request must replace the client's own, while the User-Agent
        // set on the client is still sent.
        const HttpResponse r = client.get(server.base_url() + "/q",
                                          {{"secid", "1.600519"}, {"fields", "f43,f57"}, {"b", "中 文"}, {"a", ""}},
                                          {{"Referer", "https://b.example/"}});
        QCOMPARE(r.status, 200L);
        QCOMPARE(r.body, QByteArray("ok"));
        const auto req = server.requests().at(0);
        // Parameters keep the order given, with b before a. A comma becomes %2C, a space becomes
        // +, other text is percent-encoded as UTF-8, and an empty value keeps its equals sign.
        QCOMPARE(QString::fromStdString(req.target),
                 QStringLiteral("/q?secid=1.600519&fields=f43%2Cf57&b=%E4%B8%AD+%E6%96%87&a="));
        QCOMPARE(req.query.at(1).second, std::string("f43,f57"));
        QCOMPARE(req.header("Referer"), std::string("https://b.example/"));
        QCOMPARE(req.header("User-Agent"), std::string("zorvane-test"));
    }

    void status_errors_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("502") << 502;
    }

    void status_errors()
    {
        QFETCH(int, status);
        FakeServer server;
        server.route("GET", "/x", Reply::text("nope", status));
        const Failure f = failure_of([&] { HttpClient().get(server.base_url() + "/x"); });
        QCOMPARE(f.text, QStringLiteral("服务器返回错误 %1").arg(status));
        QCOMPARE(f.kind, HttpError::Kind::Status);
        QCOMPARE(f.status, long(status));
    }

    // Every way a request can fail reaches the user in Chinese, with the detail that
    // helps (host, port, limit) kept, and callers can tell the failures apart by kind.
    void failure_texts_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");  // the whole text, or its start when it ends in "…"
        QTest::addColumn<int>("kind");
        using K = HttpError::Kind;
        // The port is known only at run time, so %1 stays in the table and failure_texts fills it
        // in.
        QTest::newRow("refused port") << "refused"
                                      << "无法连接服务器 127.0.0.1 端口 %1（连接被拒绝）" << int(K::Refused);
        QTest::newRow("silent server") << "silent"
                                       << "网络请求超时（0.3 秒内没有收到数据）" << int(K::ReadTimeout);
        QTest::newRow("unknown host") << "unknown host"
                                      << "无法解析服务器地址 zorvane-test.invalid" << int(K::Resolve);
        QTest::newRow("HTTP 500") << "500"
                                  << "服务器返回错误 500" << int(K::Status);
        QTest::newRow("no TLS handshake") << "handshake"
                                          << "连接服务器超时（0.3 秒内没有连上 127.0.0.1）" << int(K::ConnectTimeout);
        QTest::newRow("not a TLS server") << "plain http"
                                          << "安全连接失败（…" << int(K::Tls);
        QTest::newRow("hung up") << "hang up"
                                 << "服务器中断了连接（…" << int(K::Dropped);
    }

    void failure_texts()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        QFETCH(int, kind);
#ifdef _WIN32
        // QSKIP returns from the function for this row, so it stands before the servers are
        // started.
        if (scenario == u"plain http")
            QSKIP(
                "Wine's Schannel (GnuTLS underneath) waits out the time-out on a plain HTTP answer; untested on Windows");
#endif
        FakeServer server;
        Reply late = Reply::text("late");
        // The delay is far longer than the 300 ms read limit used below, so the answer cannot
        // arrive before the time-out.
        late.delay_ms = 4000;
        server.route("GET", "/slow", late);
        server.route("GET", "/boom", Reply::text("busy", 500));
        RawTcpServer silent(RawTcpServer::Mode::Silent);
        RawTcpServer hang_up(RawTcpServer::Mode::Close);
        const int refused = closed_port();

        QString url;
        // The last branch takes whatever is not named above it, at present only "hang up". A new
        // scenario needs its own branch, or it would run as that one.
        if (scenario == u"refused") {
            url = QStringLiteral("http://127.0.0.1:%1/").arg(refused);
            expected = expected.arg(refused);
        } else if (scenario == u"silent") {
            url = server.base_url() + "/slow";
        } else if (scenario == u"unknown host") {
            url = QStringLiteral("http://zorvane-test.invalid/");
        } else if (scenario == u"500") {
            url = server.base_url() + "/boom";
        } else if (scenario == u"handshake") {
            url = QStringLiteral("https://127.0.0.1:%1/").arg(silent.port());
        } else if (scenario == u"plain http") {
            url = QStringLiteral("https://127.0.0.1:%1/boom").arg(server.port());
        } else {
            url = QStringLiteral("http://127.0.0.1:%1/").arg(hang_up.port());
        }
        // The name service may be slow here, and a TLS handshake with a busy machine's plain
        // HTTP server too; the unknown name and the refused handshake must fail as such, not
        // time out.
        const int connect_ms = scenario == u"unknown host" || scenario == u"plain http" ? 5000 : 300;
        const Failure f = failure_of([&] { HttpClient().get(url, {}, {}, HttpTimeouts{connect_ms, 300}); });
        // The detail inside the brackets is not fixed, so only the start and the closing bracket
        // are compared. The size check demands a real detail: for the 8 characters of the TLS text
        // the message needs at least 10, that is 7 of prefix, 2 of detail and the bracket.
        if (expected.endsWith(u'…')) {
            QVERIFY2(f.text.startsWith(expected.chopped(1)) && f.text.endsWith(u'）'), qPrintable(f.text));
            QVERIFY2(f.text.size() > expected.size() + 1, qPrintable(f.text));
        } else {
            QCOMPARE(f.text, expected);
        }
        QCOMPARE(int(f.kind), kind);
        // The longest connect limit above is 5000 ms, which leaves a second to spare.
        QVERIFY2(f.elapsed_ms < 6000, qPrintable(QString::number(f.elapsed_ms)));
    }

    void seconds_in_texts_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        // Whole seconds have no decimal part: 3000 ms gives 3 and not 3.0.
        QTest::newRow("whole") << 3000 << "3";
        QTest::newRow("tenths") << 1500 << "1.5";
        QTest::newRow("below one") << 300 << "0.3";
        QTest::newRow("long") << 120000 << "120";
    }

    void seconds_in_texts()
    {
        QFETCH(int, ms);
        QTEST(seconds_text(ms), "text");
    }

    void hang_up_without_answer()
    {
        RawTcpServer server(RawTcpServer::Mode::Close);
        // Only the presence of an HttpError matters here; failure_texts covers the wording and the
        // kind.
        const QString text =
            fail_text([&] { HttpClient().get(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())); });
        QVERIFY2(text != u"<no error>", qPrintable(text));
    }

    // The connect phase includes the TLS handshake: a peer that accepts and never answers
    // the handshake must hit the connect limit, not the (much longer) read limit.
    void connect_timeout_is_its_own()
    {
        RawTcpServer silent(RawTcpServer::Mode::Silent);
        QElapsedTimer timer;
        timer.start();
        const QString text = fail_text([&] {
            HttpClient().get(QStringLiteral("https://127.0.0.1:%1/").arg(silent.port()), {}, {},
                             HttpTimeouts{300, 20000});
        });
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(text, QStringLiteral("连接服务器超时（0.3 秒内没有连上 127.0.0.1）"));
        // The lower bound allows for a slightly early timer. The upper one is far below the read
        // limit of 20000 ms, so a time-out from the wrong limit would fail here.
        QVERIFY2(elapsed >= 250 && elapsed < 5000, qPrintable(QString::number(elapsed)));
    }

    // A server that is connected but silent must hit the read limit, not the connect one.
    void read_timeout_before_head()
    {
        FakeServer server;
        Reply late = Reply::text("late");
        late.delay_ms = 4000;
        server.route("GET", "/slow", late);
        QElapsedTimer timer;
        timer.start();
        const QString text = fail_text([&] {
            HttpClient().get(server.base_url() + "/slow", {}, {}, HttpTimeouts{20000, 300});
        });
        QCOMPARE(text, QStringLiteral("网络请求超时（0.3 秒内没有收到数据）"));
        // 3000 ms is less than the server's delay of 4000 ms, so the call must have ended before
        // the answer was sent.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void read_timeout_in_mid_body()
    {
        FakeServer server;
        Reply stall = Reply::text(QByteArray(100, 'x'));
        // The first 10 of 100 bytes arrive, then nothing for 4 seconds. The read limit must go on
        // working after the body has begun, and the partial body must not be returned as a result.
        stall.stall_at = 10;
        stall.stall_ms = 4000;
        server.route("GET", "/stall", stall);
        const QString text = fail_text([&] {
            HttpClient().get(server.base_url() + "/stall", {}, {}, HttpTimeouts{2000, 300});
        });
        QCOMPARE(text, QStringLiteral("网络请求超时（0.3 秒内没有收到数据）"));
    }

    // The read limit bounds each wait for more bytes, not the whole transfer.
    void read_timeout_is_idle_time()
    {
        FakeServer server;
        QList<QByteArray> lines;
        for (int i = 0; i < 8; ++i)
            lines << QByteArray::number(i);
        server.route("GET", "/drip", Reply::stream(lines, 120));
        const HttpResponse r = HttpClient().get(server.base_url() + "/drip", {}, {}, HttpTimeouts{2000, 600});
        QCOMPARE(r.body, QByteArray("0\n1\n2\n3\n4\n5\n6\n7\n"));
    }

    // A server that sends its head and then a byte a second never falls silent for long,
    // so only the limit on the whole exchange ends it.
    void trickle_hits_the_total_limit()
    {
        FakeServer server;
        // Each empty line is sent as a single newline. One per second stays under the read limit
        // of 1500 ms, and the 60 of them would far outlast the total limit of 2500 ms.
        server.route("GET", "/trickle", Reply::stream(QList<QByteArray>(60, QByteArray()), 1000));
        const Failure f = failure_of([&] {
            HttpClient().get(server.base_url() + "/trickle", {}, {}, HttpTimeouts{1000, 1500, 2500});
        });
        QCOMPARE(f.text, QStringLiteral("网络请求超时（2.5 秒内没有完成）"));
        QCOMPARE(f.kind, HttpError::Kind::TotalTimeout);
        QVERIFY2(f.elapsed_ms >= 2400 && f.elapsed_ms < 4500, qPrintable(QString::number(f.elapsed_ms)));
    }

    void dropped_mid_body()
    {
        FakeServer server;
        Reply drop = Reply::text(QByteArray(100, 'x'));
        // The connection ends after 10 of 100 bytes. That must be reported as an error and not
        // returned as a short body.
        drop.stall_at = 10;
        drop.drop_after_stall = true;
        server.route("GET", "/drop", drop);
        const QString text = fail_text([&] { HttpClient().get(server.base_url() + "/drop"); });
        QVERIFY2(text != u"<no error>", qPrintable(text));
    }

    void body_is_capped()
    {
        FakeServer server;
        // The double may compress the answer first, which takes a while on a busy machine.
        server.route("GET", "/huge", Reply::text(QByteArray(HttpClient::max_body_bytes + 1024, 'x')));
        // The body is only 1024 bytes over the cap. A run of one letter packs into far less than
        // that, so if the answer comes compressed, the cap has to count the unpacked bytes.
        const Failure f = failure_of([&] {
            HttpClient().get(server.base_url() + "/huge", {}, {}, HttpTimeouts{2000, 30000});
        });
        QCOMPARE(f.text, QStringLiteral("响应内容过大（超过 16 MB）"));
        QCOMPARE(f.kind, HttpError::Kind::TooLarge);
    }

    // An answer that announces a length above the cap is refused on its head: nothing
    // of the body is waited for or kept (this one would take ten seconds to arrive).
    void announced_oversize_refused_at_once()
    {
        FakeServer server;
        Reply huge = Reply::text(QByteArray(2 * HttpClient::max_body_bytes, 'x'));
        // Stalling at byte 0 lets the head out and holds back the whole body. An error within 2
        // seconds therefore has to come from the announced length.
        huge.stall_at = 0;
        huge.stall_ms = 10000;
        server.route("GET", "/huge", huge);
        const Failure f = failure_of([&] {
            HttpClient().get(server.base_url() + "/huge", {}, {}, HttpTimeouts{2000, 20000});
        });
        QCOMPARE(f.kind, HttpError::Kind::TooLarge);
        QVERIFY2(f.elapsed_ms < 2000, qPrintable(QString::number(f.elapsed_ms)));
    }

    // A body without a length (chunked) is dropped as soon as it passes the cap, while
    // the server is still sending.
    void chunked_oversize_stops_at_the_cap()
    {
        FakeServer server;
        // The stream adds a newline to each line, so a piece is exactly 1 MiB and the 64 of them
        // go far beyond the 16 MB cap.
        const QByteArray mib(1024 * 1024 - 1, 'x');
        server.route("GET", "/huge", Reply::stream(QList<QByteArray>(64, mib)));
        const Failure f = failure_of([&] {
            HttpClient().get(server.base_url() + "/huge", {}, {}, HttpTimeouts{2000, 5000});
        });
        QCOMPARE(f.kind, HttpError::Kind::TooLarge);
    }

    void two_threads_at_once()
    {
        FakeServer server;
        server.route("GET", "/a", [](const test::RecordedRequest& r) {
            Reply reply = Reply::text(QByteArray::fromStdString(r.param("n")));
            // The delay makes the two requests overlap. Each answer repeats its own n, so state
            // mixed up between calls on the shared client would show as a swapped or wrong body.
            reply.delay_ms = 200;
            return reply;
        });
        const HttpClient client;
        QByteArray first, second;
        std::thread t1([&] { first = client.get(server.base_url() + "/a", {{"n", "1"}}).body; });
        std::thread t2([&] { second = client.get(server.base_url() + "/a", {{"n", "2"}}).body; });
        // Both threads must be joined before the results are read, since each of them writes one
        // of the two arrays.
        t1.join();
        t2.join();
        QCOMPARE(first, QByteArray("1"));
        QCOMPARE(second, QByteArray("2"));
    }

    void gbk_decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Written as bytes: there is no GBK encoder on Windows to make them with.
        QTest::newRow("plain") << QByteArray("\xc6\xbd\xb0\xb2\xd2\xf8\xd0\xd0,10.5")
                               << QStringLiteral("平安银行,10.5");
        // The literal is split because a hex escape takes in as many hex digits as follow: written
        // in one piece, the b would become part of \xff.
        QTest::newRow("lone 0xff") << QByteArray(
                                          "a\xff"
                                          "b")
                                   << QStringLiteral("a\uFFFDb");
        QTest::newRow("cut pair") << QByteArray("a\xc6") << QStringLiteral("a\uFFFD");
        // A space cannot be the second byte of a pair, so only the lead byte is replaced and the
        // space must survive.
        QTest::newRow("lead without trail") << QByteArray("a\xc6 b") << QStringLiteral("a\uFFFD b");
        // An incomplete pair at the end gives one replacement character and leaves the character
        // decoded before it intact.
        QTest::newRow("pair then cut") << QByteArray("\xc6\xbd\xc6") << QStringLiteral("平\uFFFD");
    }

    void gbk_decoding()
    {
        QFETCH(QByteArray, bytes);
        QTEST(decode_gbk(bytes), "text");
    }

    void stream_delivers_head_and_pieces()
    {
        FakeServer server;
        Reply reply = Reply::stream({"data: 1", "data: 2"}, 20);
        reply.status = 201;
        server.route("POST", "/chat", reply);
        long status = 0;
        QByteArray collected;
        // The first callback gets the head and the second the data, returning true to go on. The
        // pieces are joined before comparing because the network may split or merge lines.
        HttpClient().post_stream(server.base_url() + "/chat", "{\"x\":1}", {{"Content-Type", "application/json"}},
                                 HttpTimeouts{2000, 2000},
                                 {[&](const HttpResponse& head) { status = head.status; },
                                  [&](const QByteArray& data) {
                                      collected += data;
                                      return true;
                                  }});
        QCOMPARE(status, 201L);
        QCOMPARE(collected, QByteArray("data: 1\ndata: 2\n"));
        QCOMPARE(server.requests().at(0).body, std::string("{\"x\":1}"));
        QCOMPARE(server.requests().at(0).header("Content-Type"), std::string("application/json"));
    }

    void stream_reports_error_status_with_reason()
    {
        FakeServer server;
        server.route("POST", "/chat", Reply::text("", 401));
        HttpResponse head;
        // Unlike get, a streaming call does not throw on an error status: it hands the head to the
        // callback and leaves the decision to the caller. A throw here would fail the test.
        HttpClient().post_stream(server.base_url() + "/chat", "{}", {}, HttpTimeouts{2000, 2000},
                                 {[&](const HttpResponse& h) { head = h; }, [](const QByteArray&) { return true; }});
        QCOMPARE(head.status, 401L);
        QCOMPARE(head.reason, QByteArray("Unauthorized"));
    }

    void stream_stops_when_asked()
    {
        FakeServer server;
        server.route("POST", "/chat", Reply::stream({"a", "b", "c", "d"}, 50));
        int pieces = 0;
        // The second piece makes the callback return false, and the call must then end normally
        // without delivering c and d. The head callback may be left null.
        HttpClient().post_stream(server.base_url() + "/chat", "{}", {}, HttpTimeouts{2000, 2000},
                                 {nullptr, [&](const QByteArray&) { return ++pieces < 2; }});
        QCOMPARE(pieces, 2);
    }

    void stream_cancelled_from_another_thread()
    {
        FakeServer server;
        // The second line comes only after 3 seconds and the read limit is a minute, so the flag
        // set after 150 ms is what should end the call while it waits.
        server.route("POST", "/chat", Reply::stream({"a", "b"}, 3000));
        std::atomic_bool cancel{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            cancel = true;
        });
        const QString text = fail_text([&] {
            HttpClient().post_stream(server.base_url() + "/chat", "{}", {}, HttpTimeouts{2000, 60000},
                                     {nullptr, [](const QByteArray&) { return true; }}, &cancel);
        });
        // The join comes before the check because a failing QCOMPARE returns at once, and
        // destroying a std::thread that was not joined ends the program.
        canceller.join();
        QCOMPARE(text, QStringLiteral("请求已取消"));
    }

    void thread_interruption_aborts()
    {
        FakeServer server;
        Reply late = Reply::text("x");
        late.delay_ms = 5000;
        server.route("GET", "/late", late);
        QString text;
        // No cancel flag is passed here: the client has to notice the interruption request of the
        // thread it runs in.
        QThread* worker = QThread::create([&] {
            text = fail_text([&] { HttpClient().get(server.base_url() + "/late", {}, {}, HttpTimeouts{2000, 60000}); });
        });
        worker->start();
        // Gives the worker time to get into the request; an interruption asked of a thread that is
        // not running has no effect.
        QTest::qWait(150);
        worker->requestInterruption();
        // Waiting 3 seconds is less than the server's delay of 5, so the late answer cannot be
        // what ends the thread. The wait also has to succeed before text is read and the worker
        // deleted, as destroying a running QThread ends the program.
        QVERIFY(worker->wait(3000));
        delete worker;
        QCOMPARE(text, QStringLiteral("请求已取消"));
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"

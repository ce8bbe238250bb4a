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

QString fail_text(const std::function<void()>& call)
{
    try {
        call();
    } catch (const HttpError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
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
        const HttpResponse r = client.get(server.base_url() + "/q",
                                          {{"secid", "1.600519"}, {"fields", "f43,f57"}, {"b", "中 文"}, {"a", ""}},
                                          {{"Referer", "https://b.example/"}});
        QCOMPARE(r.status, 200L);
        QCOMPARE(r.body, QByteArray("ok"));
        const auto req = server.requests().at(0);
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
        QCOMPARE(fail_text([&] { HttpClient().get(server.base_url() + "/x"); }),
                 QStringLiteral("The requested URL returned error: %1").arg(status));
    }

    void refused_connection_names_the_port()
    {
        int port = 0;
        {
            RawTcpServer closed(RawTcpServer::Mode::Close);
            port = closed.port();
        }
        const QString text = fail_text([&] { HttpClient().get(QStringLiteral("http://127.0.0.1:%1/").arg(port)); });
        QVERIFY2(text.contains(QString::number(port)), qPrintable(text));
    }

    void hang_up_without_answer()
    {
        RawTcpServer server(RawTcpServer::Mode::Close);
        const QString text = fail_text([&] { HttpClient().get(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())); });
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
            HttpClient().get(QStringLiteral("https://127.0.0.1:%1/").arg(silent.port()), {}, {}, HttpTimeouts{300, 20000});
        });
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(text.contains(u"imeout") || text.contains(u"timed out"), qPrintable(text));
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
        const QString text = fail_text([&] { HttpClient().get(server.base_url() + "/slow", {}, {}, HttpTimeouts{20000, 300}); });
        QVERIFY2(text.startsWith(u"Operation timed out after"), qPrintable(text));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void read_timeout_in_mid_body()
    {
        FakeServer server;
        Reply stall = Reply::text(QByteArray(100, 'x'));
        stall.stall_at = 10;
        stall.stall_ms = 4000;
        server.route("GET", "/stall", stall);
        const QString text = fail_text([&] { HttpClient().get(server.base_url() + "/stall", {}, {}, HttpTimeouts{2000, 300}); });
        QVERIFY2(text.startsWith(u"Operation timed out after"), qPrintable(text));
        QVERIFY2(text.contains(u"with 10 bytes received"), qPrintable(text));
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

    void dropped_mid_body()
    {
        FakeServer server;
        Reply drop = Reply::text(QByteArray(100, 'x'));
        drop.stall_at = 10;
        drop.drop_after_stall = true;
        server.route("GET", "/drop", drop);
        const QString text = fail_text([&] { HttpClient().get(server.base_url() + "/drop"); });
        QVERIFY2(text != u"<no error>", qPrintable(text));
    }

    void body_is_capped()
    {
        FakeServer server;
        server.route("GET", "/huge", Reply::text(QByteArray(HttpClient::max_body_bytes + 1024, 'x')));
        QVERIFY(fail_text([&] { HttpClient().get(server.base_url() + "/huge", {}, {}, HttpTimeouts{2000, 5000}); })
                    .contains(u"过大"));
    }

    void two_threads_at_once()
    {
        FakeServer server;
        server.route("GET", "/a", [](const test::RecordedRequest& r) {
            Reply reply = Reply::text(QByteArray::fromStdString(r.param("n")));
            reply.delay_ms = 200;
            return reply;
        });
        const HttpClient client;
        QByteArray first, second;
        std::thread t1([&] { first = client.get(server.base_url() + "/a", {{"n", "1"}}).body; });
        std::thread t2([&] { second = client.get(server.base_url() + "/a", {{"n", "2"}}).body; });
        t1.join();
        t2.join();
        QCOMPARE(first, QByteArray("1"));
        QCOMPARE(second, QByteArray("2"));
    }

    void gbk_decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QStringEncoder gbk("GBK");
        QTest::newRow("plain") << QByteArray(gbk.encode(QStringLiteral("平安银行,10.5"))) << QStringLiteral("平安银行,10.5");
        QTest::newRow("lone 0xff") << QByteArray("a\xff" "b") << QStringLiteral("a\uFFFDb");
        QTest::newRow("cut pair") << QByteArray("a\xc6") << QStringLiteral("a\uFFFD");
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
        HttpClient().post_stream(server.base_url() + "/chat", "{}", {}, HttpTimeouts{2000, 2000},
                                 {nullptr, [&](const QByteArray&) { return ++pieces < 2; }});
        QCOMPARE(pieces, 2);
    }

    void stream_cancelled_from_another_thread()
    {
        FakeServer server;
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
        QThread* worker = QThread::create([&] {
            text = fail_text([&] { HttpClient().get(server.base_url() + "/late", {}, {}, HttpTimeouts{2000, 60000}); });
        });
        worker->start();
        QTest::qWait(150);
        worker->requestInterruption();
        QVERIFY(worker->wait(3000));
        delete worker;
        QCOMPARE(text, QStringLiteral("请求已取消"));
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"

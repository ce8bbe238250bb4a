/*
 * Checks the AI client at three levels: whole stream_chat() calls against a scripted FakeServer,
 * the event-stream reader fed directly with chosen byte pieces, and the helpers that normalize,
 * mask and classify text. Network tests mostly go through chat(), which folds the answer, the
 * pieces and an AiClientError into one Outcome to compare. Each test sets up its own server and
 * routes, so none depends on another having run. Several tests rest on the ratio between a server
 * pause and the client's time-out; changing one of the two figures can empty the test of its
 * meaning.
 */
#include "ai/ai_client.h"
#include "ai/ai_system_prompts.h"
#include "models/errors.h"
#include "fake_server.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <QtTest>
#include <mutex>
#include <nlohmann/json.hpp>
#include <zlib.h>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::RawTcpServer;
using zorvane::test::read_fixture;
using zorvane::test::Reply;

namespace {

// Both texts are compared in full with what the client reports, so rewording them there means
// changing them here.
const QString EMPTY_ANSWER = QStringLiteral("模型未返回内容，请检查 Base URL / 模型名是否正确。");
const QString INCOMPLETE = QStringLiteral("回答不完整（连接提前结束）");
const std::string CHAT_PATH = "/v1/chat/completions";

// Builds one data line without its line end; callers that send raw bodies add the end they want to
// test. dump() escapes line breaks inside the content, so a piece such as "\n正文" still stays on
// one line.
QByteArray content_line(const QString& content)
{
    // The outermost braces after "choices" make an array, the next pair its single object.
    nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", {{"content", content.toStdString()}}}}}}};
    return "data: " + QByteArray::fromStdString(chunk.dump());
}

// The outcome of one stream_chat call.
struct Outcome {
    QString answer;
    QString error;  // empty when the call succeeded
    // In order of arrival, and kept when the call fails later.
    QStringList pieces;
};

// Runs stream_chat() with fixed model and prompts. An AiClientError becomes Outcome::error; an
// exception of another type passes through to the caller.
Outcome chat(const QString& base, double timeout = 5.0, const ChunkCallback& extra = {},
             const QString& key = QStringLiteral("sk-test-0123456789"), const std::atomic_bool* cancel = nullptr)
{
    Outcome out;
    try {
        out.answer = stream_chat(
            base, key, QStringLiteral("deepseek-chat"), QStringLiteral("你好"), QStringLiteral("系统提示"), timeout,
            [&out, &extra](const QString& piece) {
                // Recorded before `extra` runs, so a piece whose callback throws still shows up in
                // the outcome.
                out.pieces << piece;
                if (extra)
                    extra(piece);
            },
            cancel);
    } catch (const AiClientError& e) {
        out.error = e.message();
    }
    return out;
}

// The gzip stream of `parts`, cut after each part with a flush so that a reader can
// decompress every part as soon as it arrives (the header goes with the first part).
QList<QByteArray> gzip_flushed(const QList<QByteArray>& parts)
{
    // Zeroed allocator members make zlib use its own allocation functions.
    z_stream z{};
    // 15 is the window size in bits; adding 16 asks for a gzip wrapper instead of a zlib one.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QList<QByteArray> out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // zlib wants a pointer to writable bytes, and the copy has to live until the loop below
        // has consumed it.
        QByteArray input = parts[i];
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = uInt(input.size());
        QByteArray chunk;
        char buffer[4096];
        // A completely filled buffer may mean that more output is waiting, so deflate() is called
        // again until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            // Z_FINISH also writes the gzip trailer, without which the stream would be incomplete.
            deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            chunk.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        out << chunk;
    }
    deflateEnd(&z);
    return out;
}

Reply event_stream(const QByteArray& body)
{
    Reply r = Reply::text(body);
    r.content_type = "text/event-stream";
    return r;
}

// A stream that delivers `first`, pauses for `stall_ms`, then delivers `rest`.
Reply stalled_stream(const QByteArray& first, const QByteArray& rest, int stall_ms, bool drop = false)
{
    Reply r = event_stream(first + rest);
    // The pause is placed by byte offset in the joined body, so it may fall inside a line or
    // between a CR and its LF.
    r.stall_at = first.size();
    r.stall_ms = stall_ms;
    r.drop_after_stall = drop;
    return r;
}

// Feeds `body` to a fresh reader in pieces that end at the offsets in `cuts`, which must ascend,
// and returns the contents it handed over. Cuts {3, 5} on 9 bytes give pieces of 3, 2 and 4 bytes;
// no cuts give one piece.
QStringList read_all(const QByteArray& body, const QList<qsizetype>& cuts, const QByteArray& charset = {})
{
    QStringList pieces;
    detail::SseContentReader reader(charset);
    const ChunkCallback collect = [&pieces](const QString& p) { pieces << p; };
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        // False means that the reader has seen the end of the answer: the remaining bytes are not
        // fed and finish() is not called.
        if (!reader.feed(body.mid(from, cut - from), collect))
            return pieces;
        from = cut;
    }
    // finish() makes the reader take a last line that came without a line end.
    if (reader.feed(body.mid(from), collect))
        reader.finish(collect);
    return pieces;
}

}  // namespace

// A slot ending in _data fills a table, and Qt Test runs the slot of the same name without that
// ending once for each row, where QFETCH reads the columns by name. The names and types in
// addColumn() and QFETCH must therefore agree.
class TestAiClient : public QObject {
    Q_OBJECT

private slots:
    // --- request ------------------------------------------------------------------------

    void normalize_base_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // The blanks include U+3000, the full-width space, which a plain ASCII trim would leave in
        // place.
        QTest::newRow("blanks and trailing slash") << "  https://api.example.test/v1/ \u3000"
                                                   << "https://api.example.test/v1";
        // The client appends the endpoint path itself, so a base that already ends in it has to
        // lose it or the path would appear twice.
        QTest::newRow("full endpoint") << "https://api.example.test/v1/chat/completions"
                                       << "https://api.example.test/v1";
        QTest::newRow("full endpoint and slash") << "https://api.example.test/v1/chat/completions/"
                                                 << "https://api.example.test/v1";
        QTest::newRow("several slashes") << "https://api.example.test/v1///"
                                         << "https://api.example.test/v1";
        // Repeated stripping would turn this into the bare host; one suffix goes and the other
        // stays as part of the base.
        QTest::newRow("suffix cut once") << "https://api.example.test/chat/completions/chat/completions"
                                         << "https://api.example.test/chat/completions";
        QTest::newRow("no version path") << "https://api.example.test"
                                         << "https://api.example.test";
    }
    void normalize_base()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(_normalize_base(base), expected);
    }

    void messages_fall_back_to_portfolio_prompt()
    {
        // A missing prompt and an empty one must both lead to the portfolio prompt.
        for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
            const QList<ChatMessage> m = build_messages(QStringLiteral("问题"), none);
            QCOMPARE(m.size(), 2);
            QCOMPARE(m.at(0).role, QStringLiteral("system"));
            QCOMPARE(m.at(0).content, PORTFOLIO_SYSTEM_PROMPT);
            QCOMPARE(m.at(1).role, QStringLiteral("user"));
            QCOMPARE(m.at(1).content, QStringLiteral("问题"));
        }
        // A prompt that is given replaces the default unchanged.
        QCOMPARE(build_messages(QStringLiteral("问题"), SINGLE_STOCK_SYSTEM_PROMPT).at(0).content,
                 SINGLE_STOCK_SYSTEM_PROMPT);
    }

    // What the service receives: one POST, the exact headers and the body in member order.
    void request_on_the_wire()
    {
        FakeServer server;
        server.route("POST", CHAT_PATH, Reply::stream({content_line("好"), "data: [DONE]"}));
        const QString answer =
            stream_chat(QStringLiteral("  ") + server.base_url() + QStringLiteral("/v1/chat/completions/ "),
                        QStringLiteral(" sk-test-0123456789\u3000"), QStringLiteral(" deepseek-chat "),
                        QStringLiteral("用户问题"), QStringLiteral("系统提示"));
        QCOMPARE(answer, QStringLiteral("好"));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), size_t(1));
        const auto& r = requests.front();
        QCOMPARE(r.method, std::string("POST"));
        QCOMPARE(r.target, CHAT_PATH);
        QCOMPARE(r.header("Authorization"), std::string("Bearer sk-test-0123456789"));
        QCOMPARE(r.header("Content-Type"), std::string("application/json"));
        // The body is compared as text, not as parsed JSON, so reordered members, added spaces or
        // another spelling of 0.4 would fail here.
        QCOMPARE(QString::fromStdString(r.body),
                 QStringLiteral(R"({"model":"deepseek-chat","messages":[{"role":"system","content":"系统提示"},)"
                                R"({"role":"user","content":"用户问题"}],"stream":true,"temperature":0.4})"));
    }

    void settings_checked_before_network_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("error");
        const QString no_key = QStringLiteral("未配置 API Key，请先在设置 → 模型配置 中填写。");
        // With both settings missing, the key is the one reported.
        QTest::newRow("blank key, no model") << " \u3000 "
                                             << "" << no_key;
        QTest::newRow("empty key") << ""
                                   << "deepseek-chat" << no_key;
        // U+00A0, the no-break space, counts as blank too.
        QTest::newRow("blank model") << "sk-test"
                                     << " \u00a0"
                                     << "未配置模型名称。";
    }
    void settings_checked_before_network()
    {
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QString, error);
        FakeServer server;
        try {
            // Not this computer: a key is needed.
            stream_chat(QStringLiteral("https://api.example.com/v1"), key, model, QStringLiteral("问题"));
            // Reached when nothing was thrown.
            QFAIL("no error");
        } catch (const AiClientError& e) {
            QCOMPARE(e.message(), error);
        }
        QVERIFY(server.requests().empty());
    }

    // A line break in the key would split the Authorization header into two headers.
    void key_with_line_break_is_refused_without_echo()
    {
        FakeServer server;
        // Here the base does point at the server, so the empty request list below shows that the
        // key was refused before anything was sent.
        const Outcome out = chat(server.base_url() + "/v1", 5.0, {}, QStringLiteral("sk-secret-123\r\nX-Evil: 1"));
        QVERIFY(out.error.startsWith(QStringLiteral("网络请求失败：")));
        QVERIFY(!out.error.contains(QStringLiteral("sk-secret")));
        QVERIFY(server.requests().empty());
    }

    // --- local models, key masking, failure reasons ----------------------------------------

    void loopback_base_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "http://localhost:11434/v1" << true;
        // Host names ignore case, and a trailing dot only marks the name as fully qualified.
        QTest::newRow("LOCALHOST with dot") << "http://LOCALHOST.:8080" << true;
        QTest::newRow("127.0.0.1") << " http://127.0.0.1:8000/v1/ " << true;
        QTest::newRow("127.255.3.9") << "https://127.255.3.9/v1/chat/completions" << true;
        QTest::newRow("::1") << "http://[::1]:8000/v1" << true;
        QTest::newRow("128.0.0.1") << "http://128.0.0.1/v1" << false;
        // This row and the next one fail if the host is matched by its beginning instead of as a
        // whole.
        QTest::newRow("looks local") << "http://localhost.example.com/v1" << false;
        QTest::newRow("127 in a name") << "http://127.0.0.1.example.com/v1" << false;
        // What stands before the @ is a user name; the host is example.com.
        QTest::newRow("user part") << "http://localhost@example.com/v1" << false;
        QTest::newRow("remote") << "https://api.example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void loopback_base()
    {
        QFETCH(QString, base);
        QFETCH(bool, loopback);
        QCOMPARE(is_loopback_base(base), loopback);
    }

    // A model server on this computer is asked without a key and without the header.
    void empty_key_for_local_model()
    {
        FakeServer server;
        server.route("POST", CHAT_PATH,
                     event_stream(content_line(QStringLiteral("本地模型")) + "\n\ndata: [DONE]\n\n"));
        // A key of two blanks counts as no key, and for a loopback base that is no error.
        const Outcome out = chat(server.base_url() + "/v1", 5.0, {}, QStringLiteral("  "));
        QCOMPARE(out.error, QString());
        QCOMPARE(out.answer, QStringLiteral("本地模型"));
        const auto requests = server.requests_to(CHAT_PATH);
        QCOMPARE(requests.size(), std::size_t(1));
        // Goes through the raw header list so that an Authorization header with an empty value is
        // noticed as well. Header names are case-insensitive in HTTP, hence the comparison.
        for (const auto& [name, value] : requests[0].headers)
            QVERIFY2(QString::fromStdString(name).compare(QStringLiteral("Authorization"), Qt::CaseInsensitive) != 0,
                     value.c_str());
        QCOMPARE(requests[0].header("Content-Type"), std::string("application/json"));
    }

    void mask_key_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("long key anywhere") << "bad key sk-abcdef123456 given"
                                           << "sk-abcdef123456"
                                           << "bad key *** given";
        QTest::newRow("at start and end") << "sk-abcdef123456 x sk-abcdef123456"
                                          << "sk-abcdef123456"
                                          << "*** x ***";
        // A 15-character key is masked even within a longer word, unlike the 5-character key
        // further down.
        QTest::newRow("inside a word") << "xsk-abcdef123456y"
                                       << "sk-abcdef123456"
                                       << "x***y";
        // JSON may write a slash as \/, so a service that quotes the key in its error can return a
        // spelling that differs from the key. The escaped form has to be masked too.
        QTest::newRow("JSON escaped slash") << R"({"message":"key ab\/cd\/efgh12 refused"})"
                                            << "ab/cd/efgh12"
                                            << R"({"message":"key *** refused"})";
        QTest::newRow("JSON escaped quote") << R"(key ab\"cdefgh1)"
                                            << "ab\"cdefgh1"
                                            << "key ***";
        // A short key is masked where it stands alone, with blanks, punctuation or the text's ends
        // around it.
        QTest::newRow("5-char key as a token") << "Invalid key: k3y9z (HTTP 401)"
                                               << "k3y9z"
                                               << "Invalid key: *** (HTTP 401)";
        // Here the same five characters are part of longer words, which stay readable.
        QTest::newRow("5-char key inside a word") << "tok k3y9zz and ak3y9z"
                                                  << "k3y9z"
                                                  << "tok k3y9zz and ak3y9z";
        // Masking this key as a mere substring would riddle messages with asterisks wherever a 7
        // occurs.
        QTest::newRow("1-char key") << "key 7 is wrong, 401"
                                    << "7"
                                    << "key *** is wrong, 401";
        QTest::newRow("short key at both ends") << "abc: bad abc"
                                                << "abc"
                                                << "***: bad ***";
        // An empty search text matches at every position, so a plain replacement would insert
        // asterisks throughout.
        QTest::newRow("empty key") << "nothing"
                                   << ""
                                   << "nothing";
    }
    void mask_key()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The qualification is needed: inside the class, the bare name means this slot and hides
        // the function under test.
        QCOMPARE(zorvane::mask_key(text, key), expected);
    }

    // The key is masked in the whole error body before it is cut to 300 characters: a key
    // across the cut, a JSON-escaped key and a short key all stay hidden.
    void key_masked_before_truncation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("body");
        const QByteArray pad(290, 'x');
        // 290 fillers and a blank take 291 characters, so the cut at 300 leaves nine of the key,
        // "sk-012345". Cutting first would leave a fragment that a search for the whole key no
        // longer finds.
        QTest::newRow("cut at 300") << "sk-0123456789abcdef" << QByteArray(pad + " sk-0123456789abcdef");
        QTest::newRow("escaped slash") << "sk-01/23456789"
                                       << QByteArray(R"({"error":{"message":"bad sk-01\/23456789"}})");
        QTest::newRow("short key") << "k3y9z" << QByteArray(R"({"error":"invalid api key k3y9z"})");
        // 296 fillers and a blank put the cut three characters into the key.
        QTest::newRow("short key cut at 300") << "k3y9z" << QByteArray(QByteArray(296, 'x') + " k3y9z");
    }
    void key_masked_before_truncation()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, body);
        FakeServer server;
        server.route("POST", CHAT_PATH, Reply::json(body, 401));
        const Outcome out = chat(server.base_url() + "/v1", 5.0, {}, key);
        QVERIFY2(out.error.startsWith(QStringLiteral("接口错误 HTTP 401：")), qPrintable(out.error));
        QVERIFY2(!out.error.contains(key), qPrintable(out.error));
        // The first four characters catch what the previous check misses: a key shortened by the
        // cut, or one still in its escaped spelling, where the backslash breaks the match.
        QVERIFY2(!out.error.contains(key.left(4)), qPrintable(out.error));
    }

    // The failure is classified from the message text alone, so these rows tie
    // describe_ai_failure() to the prefixes and wordings of the client's errors. A reworded error
    // needs a matching row here.
    void describe_failure_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason_part");
        QTest::newRow("401") << "接口错误 HTTP 401：{\"error\":\"bad key\"}" << int(AiFailureKind::KeyRefused)
                             << "API Key 被拒绝（HTTP 401）";
        QTest::newRow("403") << "接口错误 HTTP 403：Forbidden" << int(AiFailureKind::KeyRefused) << "HTTP 403";
        QTest::newRow("500") << "接口错误 HTTP 500：upstream down" << int(AiFailureKind::ServiceError)
                             << "upstream down";
        QTest::newRow("in the stream") << "接口返回错误：overloaded" << int(AiFailureKind::ServiceError)
                                       << "overloaded";
        // This prefix is shared with the connect time-out below; the words after it decide between
        // Unreachable and TimedOut.
        QTest::newRow("refused")
            << "网络请求失败：Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"
            << int(AiFailureKind::Unreachable) << "无法连接模型服务";
        QTest::newRow("unresolved") << "网络请求失败：无法解析服务器地址 api.example.com"
                                    << int(AiFailureKind::Unreachable) << "api.example.com";
        QTest::newRow("connect time-out")
            << "网络请求失败：Connection timed out after 10001 milliseconds" << int(AiFailureKind::TimedOut) << "超时";
        // A stream that falls silent can be reported in English or, as in the next row, in
        // Chinese; both must come out as the same kind with the same reason.
        QTest::newRow("silent stream")
            << "解析流式响应失败：Operation timed out after 120000 milliseconds with 52 bytes received"
            << int(AiFailureKind::TimedOut) << "流式响应已超时";
        QTest::newRow("silent stream, Chinese") << "解析流式响应失败：网络请求超时（120 秒内没有收到数据）"
                                                << int(AiFailureKind::TimedOut) << "流式响应已超时";
        // A message of no known form becomes Other, and its own text stays in the reason.
        QTest::newRow("empty answer") << EMPTY_ANSWER << int(AiFailureKind::Other) << EMPTY_ANSWER;
    }
    void describe_failure()
    {
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(QString, reason_part);
        const AiFailure failure = describe_ai_failure(message);
        QCOMPARE(int(failure.kind), kind);
        QVERIFY2(failure.reason.contains(reason_part), qPrintable(failure.reason));
    }

    // A service that compresses its event stream (flushing after each event): every
    // piece is handed over as it arrives, not when the answer ends.
    void gzip_stream_arrives_in_pieces()
    {
        QList<QByteArray> events;
        for (int i = 0; i < 5; ++i)
            events << content_line(QStringLiteral("第%1块").arg(i)) + "\n\n";
        events << "data: [DONE]\n\n";
        FakeServer server;
        Reply reply;
        reply.content_type = "text/event-stream";
        reply.headers = {{"Content-Encoding", "gzip"}};
        // Six compressed parts, one for each of the five pieces and one for "[DONE]", sent 300 ms
        // apart.
        reply.lines = gzip_flushed(events);
        // The parts must go out exactly as they are: line ends added between them would corrupt
        // the gzip data.
        reply.raw_lines = true;
        reply.line_interval_ms = 300;
        server.route("POST", CHAT_PATH, reply);
        QElapsedTimer timer;
        timer.start();
        // -1 means that no piece has arrived; the callback sets the time for the first one and
        // then leaves it alone.
        qint64 first_ms = -1;
        const Outcome out = chat(server.base_url() + "/v1", 5.0, [&](const QString&) {
            if (first_ms < 0)
                first_ms = timer.elapsed();
        });
        // A client that held everything back until the end would have its first piece close to
        // this time. The check below asks for a lead of more than 900 ms, three of the 300 ms
        // pauses, which leaves room for a slow machine.
        const qint64 total_ms = timer.elapsed();
        QCOMPARE(out.error, QString());
        QCOMPARE(out.pieces.size(), 5);
        QCOMPARE(out.answer, QStringLiteral("第0块第1块第2块第3块第4块"));
        // The last event goes out six pauses after the first piece's.
        QVERIFY2(first_ms >= 0 && first_ms < total_ms - 900,
                 qPrintable(QStringLiteral("first piece at %1 ms, end at %2 ms").arg(first_ms).arg(total_ms)));
    }

    // --- the event stream -----------------------------------------------------------------

    void stream_data()
    {
        // `pieces` is what the callback gets and `answer` what the call returns. They are separate
        // columns because pieces already delivered remain when the call then fails and returns
        // nothing.
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error");
        // Comments, blank lines, other fields and a data line with broken JSON are passed over
        // without an error.
        QTest::newRow("mixed stream yields one piece")
            << QList<QByteArray>{": keep-alive",          "",
                                 "event: message",        "id: 7",
                                 "data: {\"choices\": [", content_line("你好"),
                                 "data: [DONE]"}
            << QStringList{"你好"} << "你好"
            << "";
        // The space after "data:" is optional, and the event after the end marker must not be
        // delivered.
        QTest::newRow("[DONE] without blank ends reading")
            << QList<QByteArray>{content_line("甲"), "data:[DONE]", content_line("乙")} << QStringList{"甲"} << "甲"
            << "";
        // Valid JSON that carries no text is no failure: null members, empty content, an empty or
        // null choices and even a top-level array give neither a piece nor an error.
        QTest::newRow("null delta, null and empty content")
            << QList<QByteArray>{R"(data: {"choices":[{"delta":null}]})",
                                 R"(data: {"choices":[{"delta":{"content":null}}]})",
                                 R"(data: {"choices":[{"delta":{"content":""}}]})",
                                 R"(data: {"choices":[]})",
                                 R"(data: {"choices":null})",
                                 "data: [1,2]",
                                 content_line("好"),
                                 "data: [DONE]"}
            << QStringList{"好"} << "好"
            << "";
        // Joined, the two halves would be valid JSON and yield "x". Each line is parsed by itself,
        // so both are skipped. With no text at all the empty-answer error is reported, although
        // "[DONE]" is missing as well.
        QTest::newRow("data lines are never joined")
            << QList<QByteArray>{"data: {\"choices\":", R"(data: [{"delta":{"content":"x"}}]})"} << QStringList{} << ""
            << EMPTY_ANSWER;
        QTest::newRow("role announcements only")
            << QList<QByteArray>{R"(data: {"choices":[{"delta":{"role":"assistant"},"finish_reason":null}]})",
                                 R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})", "data: [DONE]"}
            << QStringList{} << "" << EMPTY_ANSWER;
        // The callback gets the blanks as they came, but an answer that is empty after trimming
        // counts as no answer.
        QTest::newRow("whitespace only") << QList<QByteArray>{content_line("  "), content_line("\u3000\n")}
                                         << QStringList{"  ", "\u3000\n"} << "" << EMPTY_ANSWER;
        // Only the returned answer is trimmed, and only at its ends, U+00A0 included; the break
        // between the two pieces stays. Joined pieces can therefore differ from the answer.
        QTest::newRow("pieces raw, answer trimmed")
            << QList<QByteArray>{content_line("\n\n### 技术面"), content_line("\n正文\u00a0 "), "data: [DONE]"}
            << QStringList{"\n\n### 技术面", "\n正文\u00a0 "} << "### 技术面\n正文"
            << "";
        QTest::newRow("reasoning members are ignored")
            << QList<QByteArray>{R"(data: {"choices":[{"delta":{"reasoning_content":"想"}}]})", content_line("答"),
                                 "data: [DONE]"}
            << QStringList{"答"} << "答"
            << "";
        // Each of these characters takes two QChar units and four UTF-8 bytes.
        QTest::newRow("characters outside the BMP")
            << QList<QByteArray>{content_line("😀📈"), "data: [DONE]"} << QStringList{"😀📈"} << "😀📈"
            << "";
        QTest::newRow("non-text content as text")
            << QList<QByteArray>{R"(data: {"choices":[{"delta":{"content":42}}]})", "data: [DONE]"} << QStringList{"42"}
            << "42"
            << "";
        // Without "[DONE]" only a finish_reason says the answer is whole.
        QTest::newRow("body ends without [DONE] nor finish_reason")
            << QList<QByteArray>{content_line("未完")} << QStringList{"未完"} << "" << INCOMPLETE;
        // The finish_reason stands in for the missing "[DONE]", even in an event that brings no
        // text.
        QTest::newRow("body ends after a finish_reason")
            << QList<QByteArray>{content_line("完"), R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"}
            << QStringList{"完"} << "完"
            << "";
        // Content and finish_reason in one event both count, and "length" completes the answer
        // just as "stop" does.
        QTest::newRow("finish_reason with the last piece")
            << QList<QByteArray>{R"(data: {"choices":[{"delta":{"content":"完"},"finish_reason":"length"}]})"}
            << QStringList{"完"} << "完"
            << "";
        // The error ends the reading: the piece before it stays delivered, the one after it is
        // not, and no partial answer is returned.
        QTest::newRow("error object after a piece")
            << QList<QByteArray>{content_line("甲"), R"(data: {"error":{"message":"额度不足","type":"billing"}})",
                                 content_line("乙")}
            << QStringList{"甲"} << ""
            << "接口返回错误：额度不足";
        QTest::newRow("error string") << QList<QByteArray>{R"(data: {"error":"bad request"})"} << QStringList{} << ""
                                      << "接口返回错误：bad request";
        // Without a message the error object itself is shown as compact JSON.
        QTest::newRow("error object without message")
            << QList<QByteArray>{R"(data: {"error":{"code":500}})"} << QStringList{} << ""
            << R"(接口返回错误：{"code":500})";
        // A service may send the error member with each event; null in it means that there is
        // none.
        QTest::newRow("null error is read for choices")
            << QList<QByteArray>{R"(data: {"error":null,"choices":[{"delta":{"content":"好"}}]})", "data: [DONE]"}
            << QStringList{"好"} << "好"
            << "";
        // A member of the wrong type is reported, in contrast to the null or empty one above,
        // which is skipped.
        QTest::newRow("choices of the wrong shape")
            << QList<QByteArray>{content_line("甲"), R"(data: {"choices":{"0":{}}})"} << QStringList{"甲"} << ""
            << "解析流式响应失败：choices 不是数组";
        QTest::newRow("choice that is no object")
            << QList<QByteArray>{R"(data: {"choices":["x"]})"} << QStringList{} << ""
            << "解析流式响应失败：choices[0] 不是 JSON 对象";
        QTest::newRow("delta that is no object")
            << QList<QByteArray>{R"(data: {"choices":[{"delta":"x"}]})"} << QStringList{} << ""
            << "解析流式响应失败：delta 不是 JSON 对象";
        // \xff cannot occur in UTF-8, and \xe4\xbd is a three-byte character that lacks its last
        // byte; both go, while the letters around them stay. The literal is split before the b
        // because b is a hex digit and would become part of the escape.
        QTest::newRow("undecodable bytes dropped")
            << QList<QByteArray>{"data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\xe4\xbd" "b\"}}]}", "data: [DONE]"}
            << QStringList{"ab"} << "ab" << "";
    }
    void stream()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QStringList, pieces);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        FakeServer server;
        server.route("POST", CHAT_PATH, Reply::stream(lines));
        const Outcome out = chat(server.base_url() + "/v1");
        QCOMPARE(out.pieces, pieces);
        QCOMPARE(out.answer, answer);
        QCOMPARE(out.error, error);
    }

    void recorded_streams_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("error");
        const QByteArray deepseek = read_fixture("openai_sse_deepseek.txt");
        const QByteArray keepalive = read_fixture("openai_sse_keepalive_comments.txt");
        QTest::newRow("deepseek") << deepseek << QStringList{"你好", "！", "✨"} << "";
        // Comments ahead of the first event, here two recordings of them, must not change the
        // result.
        QTest::newRow("keep-alive comments first")
            << keepalive + keepalive + deepseek << QStringList{"你好", "！", "✨"} << "";
        // The stream holds no event with text, so the outcome is the empty-answer error.
        QTest::newRow("keep-alive only") << keepalive << QStringList{} << EMPTY_ANSWER;
        QTest::newRow("error inside the stream")
            << read_fixture("openai_sse_error.txt") << QStringList{"こん"} << "接口返回错误：...";
        QByteArray crlf = deepseek;
        // This works as long as the fixture has plain LF ends; a CR LF already in it would become
        // CR CR LF.
        crlf.replace("\n", "\r\n");
        QTest::newRow("deepseek with CR LF") << crlf << QStringList{"你好", "！", "✨"} << "";
        QByteArray cr = deepseek;
        cr.replace("\n", "\r");
        QTest::newRow("deepseek with CR") << cr << QStringList{"你好", "！", "✨"} << "";
    }
    void recorded_streams()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, pieces);
        QFETCH(QString, error);
        FakeServer server;
        server.route("POST", CHAT_PATH, event_stream(body));
        const Outcome out = chat(server.base_url() + "/v1");
        QCOMPARE(out.pieces, pieces);
        QCOMPARE(out.error, error);
        // Joined pieces equal the answer here because the recorded text has no blanks at its ends
        // to trim. After an error there is no answer to compare.
        if (error.isEmpty())
            QCOMPARE(out.answer, pieces.join(QString()));
    }

    // However the body is cut into network pieces (a CR and its LF apart, a character
    // split in the middle), the reader sees the same lines.
    void reader_any_split_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void reader_any_split()
    {
        QFETCH(QByteArray, ending);
        QByteArray body = read_fixture("openai_sse_deepseek.txt");
        body.replace("\n", ending);
        const QStringList expected{"你好", "！", "✨"};
        // Both ends are included: a cut at 0 or at the full size feeds an empty piece, which must
        // change nothing.
        for (qsizetype cut = 0; cut <= body.size(); ++cut)
            QCOMPARE(read_all(body, {cut}), expected);
        // One byte for each feed, so that a partial line and a partial character are carried over
        // many calls; 你, for example, arrives in three. A single cut cannot show that.
        QList<qsizetype> every_byte;
        for (qsizetype i = 1; i < body.size(); ++i)
            every_byte << i;
        QCOMPARE(read_all(body, every_byte), expected);
    }

    void reader_last_line_without_end_and_done()
    {
        // With neither a line end nor "[DONE]", the text comes out when finish() is called.
        QCOMPARE(read_all(content_line("尾"), {}), QStringList{"尾"});
        // "[DONE]" with its field name is 12 bytes and the CR the 13th, so the first piece ends
        // right after the CR. Nothing behind the marker may be delivered.
        QCOMPARE(read_all("data: [DONE]\r" + content_line("后"), {13}), QStringList{});
        // The same with everything in one piece: text before the marker counts, text after it does
        // not.
        QCOMPARE(read_all(content_line("前") + "\ndata: [DONE]\n" + content_line("后") + "\n", {}), QStringList{"前"});
        // The quotes are removed and the name is lowercased; a type without the parameter gives an
        // empty name.
        QCOMPARE(detail::charset_of("text/event-stream; charset=\"GBK\""), QByteArray("gbk"));
        QCOMPARE(detail::charset_of("text/event-stream"), QByteArray());
    }

    // One line is kept whole until its end arrives, up to 16 MiB: a line of exactly that
    // size is read, one byte more stops the reading at the piece that passes the limit,
    // so no more than the limit and one piece is ever held.
    void reader_line_limit()
    {
        const qsizetype limit = detail::SseContentReader::max_line_bytes;
        QCOMPARE(limit, qsizetype(16) * 1024 * 1024);
        const QByteArray mib(1024 * 1024, 'x');
        QStringList pieces;
        const ChunkCallback collect = [&pieces](const QString& p) { pieces << p; };

        // A comment of exactly the limit, its end, and an event after it.
        detail::SseContentReader at_limit{QByteArray()};
        // The colon and 1 MiB less one byte make the first MiB; the 15 pieces of the loop bring
        // the line to 16 MiB exactly. The colon also makes it a comment, so the line itself yields
        // no piece.
        QVERIFY(at_limit.feed(":" + mib.left(mib.size() - 1), collect));
        for (int i = 1; i < 16; ++i)
            QVERIFY(at_limit.feed(mib, collect));
        // The line end does not count towards the limit, and the reader must go on normally with
        // the next event.
        QVERIFY(at_limit.feed("\n" + content_line("后") + "\n", collect));
        QCOMPARE(pieces, QStringList{"后"});

        // The same line one byte longer, in 1 MiB pieces without an end.
        detail::SseContentReader over{QByteArray()};
        int fed = 0;
        QString error;
        try {
            QVERIFY(over.feed(":", collect));
            // The bound of 64 ends the test if no limit is enforced. The feed that throws skips
            // ++fed, so the counter holds the number of pieces accepted.
            for (; fed < 64; ++fed)
                over.feed(mib, collect);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, QStringLiteral("单行数据超过 16 MB，已停止读取"));
        QCOMPARE(fed, 15);  // the 16th piece takes the line to 16 MiB + 1 byte
    }

    // A service that sends one line of more than 16 MiB: the answer ends with the limit's
    // text as soon as the line passes it, without waiting for the rest of the stream.
    void one_line_over_the_limit_ends_the_stream()
    {
        FakeServer server;
        // One MiB above the limit, so the line passes it before the server reaches its pause.
        const QByteArray huge = "data: " + QByteArray(17 * 1024 * 1024, 'x');
        // After the huge line the server goes quiet; waiting for it would end in the
        // time-out's text instead.
        server.route("POST", CHAT_PATH,
                     stalled_stream(content_line("开头") + "\n\n" + huge, "\n\n" + content_line("迟") + "\n\n", 60000));
        // The 20 seconds leave time to transfer 17 MiB and still end well before the server's
        // pause of 60 seconds does.
        const Outcome out = chat(server.base_url() + "/v1", 20.0);
        // The event ahead of the huge line was complete and is still delivered.
        QCOMPARE(out.pieces, QStringList{"开头"});
        QCOMPARE(out.error, QStringLiteral("解析流式响应失败：单行数据超过 16 MB，已停止读取"));
    }

    void reader_keeps_zero_width_no_break_space()
    {
        // Inside an answer U+FEFF is text, not a byte-order mark to drop.
        const QString text = QStringLiteral("前") + QChar(0xFEFF) + QStringLiteral("后");
        QCOMPARE(read_all(content_line(text) + "\n", {}), QStringList{text});
        // EF BB BF is U+FEFF in UTF-8 and is kept even at the very start, where decoders commonly
        // drop it. The literal is split because the a would otherwise be read as a further hex
        // digit of \xBF.
        QCOMPARE(detail::decode_utf8_dropping_invalid("\xEF\xBB\xBF"
                                                      "a\xF0\x9F\x98\x80"),
                 QString(QChar(0xFEFF)) + QStringLiteral("a") + QString::fromUtf8("\xF0\x9F\x98\x80"));
    }

    // An event whose value nests far too deeply is skipped like one that is not JSON;
    // the stream goes on.
    void reader_skips_events_nested_too_deeply_data()
    {
        QTest::addColumn<QByteArray>("member");
        // The brackets balance, so this is well-formed JSON and its depth is the sole ground for
        // skipping it.
        const QByteArray deep = QByteArray(65000, '[') + QByteArray(65000, ']');
        // The two rows put the deep value in places the reader evaluates: an error would otherwise
        // be reported, and content that is not text would be turned into text.
        QTest::newRow("error") << QByteArray("\"error\": " + deep);
        QTest::newRow("content") << QByteArray("\"choices\": [{\"delta\": {\"content\": " + deep + "}}]");
    }

    void reader_skips_events_nested_too_deeply()
    {
        QFETCH(QByteArray, member);
        const QByteArray body = "data: {" + member + "}\n\n" + content_line("后") + "\n";
        QCOMPARE(read_all(body, {}), QStringList{"后"});
    }

    void declared_charset_is_used()
    {
#ifdef _WIN32
        QSKIP("the Windows Qt has no ICU: a stream in another charset than UTF-8 is read as UTF-8");
#else
        QStringEncoder gbk("GBK");
        // The body is built as UTF-8, decoded and encoded anew. JSON syntax and field names are
        // ASCII and keep their bytes in GBK; only the Chinese text changes.
        const QByteArray body = gbk.encode(QString::fromUtf8(content_line("贵州茅台") + "\n\ndata: [DONE]\n"));
        FakeServer server;
        Reply r = event_stream(body);
        r.content_type = "text/event-stream; charset=GBK";
        server.route("POST", CHAT_PATH, r);
        // Reading these bytes as UTF-8 would not give back the name, so equality shows that the
        // declared charset was applied.
        QCOMPARE(chat(server.base_url() + "/v1").answer, QStringLiteral("贵州茅台"));
#endif
    }

    // --- failures ---------------------------------------------------------------------------

    void http_status_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // With no body to quote, the standard phrase for the status code takes its place.
        QTest::newRow("401 empty body gives the reason") << 401 << QByteArray() << "接口错误 HTTP 401：Unauthorized";
        // A body of blanks alone is treated like an empty one.
        QTest::newRow("blank body gives the reason")
            << 503 << QByteArray(" \n\t ") << "接口错误 HTTP 503：Service Unavailable";
        QTest::newRow("body trimmed") << 400 << QByteArray("\n  {\"error\":{\"message\":\"模型不存在\"}}  \n")
                                      << R"(接口错误 HTTP 400：{"error":{"message":"模型不存在"}})";
        const QString long_body = QString(2000, QChar(u'错'));
        // The limit counts characters, not bytes: 错 takes three bytes in UTF-8, so the 300 kept
        // here are 900 bytes of the body.
        QTest::newRow("2000 characters cut to 300")
            << 500 << long_body.toUtf8() << QStringLiteral("接口错误 HTTP 500：") + QString(300, QChar(u'错'));
        // 299 blanks and the X fill the 300 characters; the Y is cut and trimming then leaves "X".
        // Trimming first would have given "XY".
        QTest::newRow("cut counts characters before trimming")
            << 502 << (QByteArray(299, ' ') + "XY") << "接口错误 HTTP 502：X";
    }
    void http_status()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FakeServer server;
        server.route("POST", CHAT_PATH, Reply::text(body, status));
        const Outcome out = chat(server.base_url() + "/v1");
        QCOMPARE(out.error, error);
        // The body of an error response goes into the message and must not reach the callback as
        // text.
        QVERIFY(out.pieces.isEmpty());
    }

    void key_never_echoed()
    {
        FakeServer server;
        server.route("POST", CHAT_PATH,
                     Reply::json(R"({"error":{"message":"Incorrect API key provided: sk-test-0123456789"}})", 401));
        // Called without a key argument, chat() sends its default key, the one the body quotes.
        const Outcome out = chat(server.base_url() + "/v1");
        QVERIFY(out.error.startsWith(QStringLiteral("接口错误 HTTP 401：")));
        // Shows that the service's message is still quoted, with the key masked in it, and was not
        // dropped altogether.
        QVERIFY(out.error.contains(QStringLiteral("***")));
        QVERIFY(!out.error.contains(QStringLiteral("sk-test-0123456789")));
    }

    void network_failures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("connection closed before the head") << 0;
        QTest::newRow("invalid URL") << 1;
        QTest::newRow("read time-out before the head") << 2;
    }
    void network_failures()
    {
        // Both servers are set up for every row; `kind` decides which base is used, and row 1 uses
        // neither.
        QFETCH(int, kind);
        RawTcpServer closing(RawTcpServer::Mode::Close);
        FakeServer server;
        Reply late = Reply::stream({content_line("迟")});
        // Ten times the 0.3 second time-out used below, so the response head comes too late.
        late.delay_ms = 3000;
        server.route("POST", CHAT_PATH, late);
        // Kind 1 keeps a well-formed address but uses a scheme the client does not accept.
        const QString base = kind == 0   ? QStringLiteral("http://127.0.0.1:%1/v1").arg(closing.port())
                             : kind == 1 ? QStringLiteral("ftp://127.0.0.1/v1")
                                         : server.base_url() + QStringLiteral("/v1");
        const Outcome out = chat(base, 0.3);
        QVERIFY2(out.error.startsWith(QStringLiteral("网络请求失败：")), qPrintable(out.error));
        // A reason has to follow the prefix.
        QVERIFY(out.error.size() > QStringLiteral("网络请求失败：").size());
        QVERIFY(out.pieces.isEmpty());
    }

    // A pause longer than the read time-out in mid-stream fails, after the pieces that
    // came before it were delivered.
    void pause_in_mid_stream()
    {
        FakeServer server;
        server.route("POST", CHAT_PATH,
                     stalled_stream(content_line("第一段") + "\n\n", content_line("第二段") + "\n\n", 3000));
        // The server pauses for 3 seconds, far beyond the 0.4 allowed here.
        const Outcome out = chat(server.base_url() + "/v1", 0.4);
        QCOMPARE(out.pieces, QStringList{"第一段"});
        // Once the stream has begun, a time-out carries this prefix; one before the response head
        // carries the network prefix checked in network_failures().
        QVERIFY2(out.error.startsWith(QStringLiteral("解析流式响应失败：")), qPrintable(out.error));
        QVERIFY2(out.error.contains(QStringLiteral("网络请求超时（0.4 秒内没有收到数据）")), qPrintable(out.error));
    }

    void pause_shorter_than_timeout_is_fine()
    {
        FakeServer server;
        // The CR and its LF arrive in different network pieces.
        server.route("POST", CHAT_PATH,
                     stalled_stream(content_line("第一段") + "\r",
                                    "\n" + content_line("第二段") + "\r\ndata: [DONE]\r\n", 300));
        // The pause of 300 ms is well within the 2 seconds. The time-out applies to silence, and
        // the transfer resumes in time.
        const Outcome out = chat(server.base_url() + "/v1", 2.0);
        QCOMPARE(out.error, QString());
        // The extra parentheses keep the macro from taking the comma in the list as a separator of
        // its arguments.
        QCOMPARE(out.pieces, (QStringList{"第一段", "第二段"}));
    }

    // "[DONE]" ends the transfer at once: what the server still holds back is not waited for.
    void done_ends_the_transfer()
    {
        FakeServer server;
        server.route("POST", CHAT_PATH,
                     stalled_stream(content_line("全文") + "\n\ndata: [DONE]\n\n", content_line("多余") + "\n\n",
                                    60000));
        // The server holds the rest back for 60 seconds, so a client that read on after the marker
        // would fail with a time-out after 1 second.
        const Outcome out = chat(server.base_url() + "/v1", 1.0);
        QCOMPARE(out.error, QString());
        QCOMPARE(out.answer, QStringLiteral("全文"));
    }

    void connection_dropped_mid_stream()
    {
        FakeServer server;
        server.route("POST", CHAT_PATH,
                     stalled_stream(content_line("第一段") + "\n\n", content_line("第二段") + "\n\n", 50, true));
        const Outcome out = chat(server.base_url() + "/v1", 2.0);
        // What arrived is kept; the answer is not whole.
        QCOMPARE(out.pieces, QStringList{"第一段"});
        // The early end is reported as an incomplete answer, because neither "[DONE]" nor a
        // finish_reason had come.
        QCOMPARE(out.error, INCOMPLETE);
    }

    void callback_failures()
    {
        FakeServer server;
        server.route("POST", CHAT_PATH, Reply::stream({content_line("甲"), content_line("乙")}));
        // An ordinary exception from the callback stops the stream and is reported with the
        // stream's prefix before its text.
        const Outcome plain =
            chat(server.base_url() + "/v1", 2.0, [](const QString&) { throw std::runtime_error("窗口已关闭"); });
        QCOMPARE(plain.error, QStringLiteral("解析流式响应失败：窗口已关闭"));
        // The failing piece is listed because chat() records it first; the second one is not
        // handed over any more.
        QCOMPARE(plain.pieces, QStringList{"甲"});
        // An AiClientError thrown by the callback passes through with its message unchanged,
        // without a prefix.
        const Outcome own =
            chat(server.base_url() + "/v1", 2.0, [](const QString&) { throw AiClientError(QStringLiteral("自定义")); });
        QCOMPARE(own.error, QStringLiteral("自定义"));
    }

    // --- cancellation -------------------------------------------------------------------------

    void cancel_data()
    {
        QTest::addColumn<bool>("by_flag");
        QTest::newRow("thread interruption") << false;
        QTest::newRow("cancel flag") << true;
    }
    void cancel()
    {
        QFETCH(bool, by_flag);
        FakeServer server;
        server.route("POST", CHAT_PATH,
                     stalled_stream(content_line("第一段") + "\n\n", content_line("第二段") + "\n\n", 60000));
        // Atomic, since this thread sets the flag while the worker reads it; first_piece goes the
        // other way.
        std::atomic_bool flag{false};
        std::atomic_bool first_piece{false};
        Outcome out;
        // The lambda refers to locals of this slot, so the worker has to end before the slot
        // returns. `out` needs no lock: the worker writes it, and it is read here after wait() has
        // returned.
        QThread* worker = QThread::create([&] {
            out = chat(
                server.base_url() + "/v1", 120.0, [&first_piece](const QString&) { first_piece = true; },
                QStringLiteral("sk-test-0123456789"), by_flag ? &flag : nullptr);
        });
        worker->start();
        // Cancelling before the first piece would test the connection phase instead of a stream
        // that is waiting for data.
        QTRY_VERIFY_WITH_TIMEOUT(first_piece.load(), 5000);
        if (by_flag)
            flag = true;
        else
            worker->requestInterruption();
        // Far below the server's minute-long pause: the transfer was aborted, not timed out.
        QVERIFY(worker->wait(5000));
        // The caller owns a thread made by QThread::create(), and it must have finished before it
        // is deleted.
        delete worker;
        // Cancelling keeps the pieces already delivered, and the call ends with an error instead
        // of returning a partial answer.
        QCOMPARE(out.pieces, QStringList{"第一段"});
        QVERIFY2(out.error.startsWith(QStringLiteral("解析流式响应失败：")), qPrintable(out.error));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output that a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestAiClient)
#include "tst_ai_client.moc"

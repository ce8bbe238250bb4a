// An OpenAI-compatible chat-completions service that streams the simulated analyst's
// answer as server-sent events, a few characters per event at a model's pace.

#include "ai_report.h"
#include "sim_context.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <httplib.h>
#include <memory>

namespace zorvane::sim {
namespace {

// How long a "silent" stream stalls: past the program's 120-second read limit.
constexpr int STALL_MS = 150000;

// Takes the code as Json so that it can be a number or null; reply_error and write_stream both
// pass the HTTP-style status, so 401 gives "code":401.
Json error_body(const std::string& message, const std::string& type, const Json& code)
{
    return Json{{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}};
}

void reply_error(httplib::Response& res, int status, const std::string& message, const std::string& type)
{
    // The status goes out twice, as the HTTP status and as the code in the body, so that the two
    // cannot disagree.
    res.status = status;
    res.set_content(error_body(message, type, status).dump(-1, ' ', false, Json::error_handler_t::replace),
                    "application/json");
}

// Pieces of one to four characters, never splitting a surrogate pair.
QStringList pieces_of(const QString& text, quint64 seed)
{
    // Counts in UTF-16 units but steps by whole characters. The pieces joined again give the exact
    // text; an empty text gives an empty list.
    QStringList pieces;
    qsizetype at = 0;
    qint64 n = 0;
    while (at < text.size()) {
        // A noise of 0.6 gives 1 + int(2.4) = 3 characters. The counter n moves on with each piece
        // so that the lengths vary along the answer.
        int want = 1 + int(content_noise(seed, QStringLiteral("piece"), n++) * 4.0);
        qsizetype end = at;
        // A high surrogate with a unit after it takes two units but uses up one of the wanted
        // characters. One standing last in the text advances by one, which keeps end within the
        // text.
        while (end < text.size() && want-- > 0)
            end += text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        pieces << text.mid(at, end - at);
        at = end;
    }
    return pieces;
}

// What write_stream needs after chat has returned, copied out of the request. An empty failure
// means a normal stream, and pace is the mean number of pieces per second, with no pauses at zero
// or below.
struct Stream {
    std::string id;
    std::string model;
    qint64 created = 0;
    QStringList pieces;
    std::optional<Failure> failure;
    int pace = 45;
    int completion_tokens = 0;
};

// The blank line ends the event. An indent of -1 keeps the JSON on one line and newlines inside
// strings are escaped, so the content cannot end an event early. Invalid UTF-8 is replaced, where
// the default would throw.
std::string event(const Json& data)
{
    return "data: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

// One streamed step of the answer. The finish reason stays null until the closing chunk, which
// passes "stop"; id and created are the same in all chunks of a stream.
Json chunk(const Stream& s, const Json& delta, const Json& finish)
{
    return Json{{"id", s.id},
                {"object", "chat.completion.chunk"},
                {"created", s.created},
                {"model", s.model},
                {"system_fingerprint", "fp_zorvane_sim"},
                {"choices",
                 Json::array({Json{{"index", 0}, {"delta", delta}, {"logprobs", nullptr}, {"finish_reason", finish}}})}};
}

// Writes the whole stream; false when the client went away or the simulator stops.
bool write_stream(const SimContext& ctx, const Stream& s, httplib::DataSink& sink)
{
    const auto send = [&sink](const std::string& text) { return sink.write(text.data(), text.size()); };
    // Some services keep the connection warm with comment lines before the first token.
    if (!send(": keep-alive\n\n") || !send(event(chunk(s, Json{{"role", "assistant"}, {"content", ""}}, nullptr))))
        return false;

    // Status is only a neutral value for a stream without a failure: chat answers a real Status
    // failure before it comes to streaming.
    const FailMode mode = s.failure ? s.failure->mode : FailMode::Status;
    const bool failing = s.failure.has_value();
    // Two fifths of the way through: with 10 pieces, 0 to 3 are sent and the break comes before
    // piece 4. With one or two pieces the result is 0, so the break comes before the first.
    const qsizetype break_at = s.pieces.size() * 2 / 5;
    for (qsizetype i = 0; i < s.pieces.size(); ++i) {
        // Only the loop ends here: the client still gets the closing chunk and [DONE], a
        // well-formed stream without text.
        if (failing && mode == FailMode::Empty)
            break;
        if (failing && i == break_at && mode == FailMode::StreamError) {
            send(event(error_body("模拟服务：上游模型过载，请稍后重试（simulated overload）", "server_error", 500)));
            // Returns true so that the HTTP body ends properly. The client sees the error event
            // last, with neither a finish reason nor [DONE] after it.
            return true;
        }
        if (failing && i == break_at && mode == FailMode::Silence) {
            // The result of the pause does not matter, since the stream is given up with false
            // whether the stall ran its full time or was interrupted.
            ctx.pause(STALL_MS);
            return false;
        }
        std::string line = event(chunk(s, Json{{"content", s.pieces.at(i).toStdString()}}, nullptr));
        // Half of the event's bytes and a fresh blank line: the event framing survives while the
        // JSON inside is cut off.
        if (failing && mode == FailMode::Garbage)
            line = line.substr(0, line.size() / 2) + "\n\n";
        if (!send(line))
            return false;
        if (s.pace > 0) {
            // A model's pace is uneven: 0.6 to 1.4 times the mean gap.
            const double jitter = 0.6 + 0.8 * content_noise(quint64(s.created), QStringLiteral("pace"), i);
            // At a pace of 45 the mean gap is 22.2 ms, so the pauses run from 13 to 31 ms. A false
            // from the pause ends the stream unfinished.
            if (!ctx.pause(int(1000.0 / s.pace * jitter)))
                return false;
        }
    }
    // The closing chunk has no text but carries the finish reason and the token usage, and must
    // come before [DONE], which ends the stream for the client.
    Json done = chunk(s, Json{{"content", ""}}, "stop");
    done["usage"] = Json{{"prompt_tokens", 1200},
                         {"completion_tokens", s.completion_tokens},
                         {"total_tokens", 1200 + s.completion_tokens}};
    return send(event(done)) && send("data: [DONE]\n\n");
}

void chat(SimContext& ctx, const httplib::Request& req, httplib::Response& res)
{
    // Looked up once and before the key and body are checked, so a Status failure answers even a
    // malformed request. Other modes are handed on to write_stream.
    const std::optional<Failure> failure = ctx.failures.lookup({"ai", "all"});
    if (failure && failure->mode == FailMode::Status) {
        if (failure->status == 401)
            reply_error(res, 401, "Authentication Fails (simulated): your api key is invalid", "authentication_error");
        else
            reply_error(res, failure->status, "simulated service failure", "server_error");
        return;
    }

    const std::string auth = req.get_header_value("Authorization");
    // rfind with position 0 is a prefix test. The substr(7) runs only once the prefix has matched,
    // so it cannot go out of range. A key of blanks counts as missing.
    if (auth.rfind("Bearer ", 0) != 0 || QString::fromStdString(auth.substr(7)).trimmed().isEmpty()) {
        reply_error(res, 401, "Authentication Fails, no api key provided", "authentication_error");
        return;
    }
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // check turns into a 400.
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        reply_error(res, 400, "Failed to deserialize the JSON body into the target type", "invalid_request_error");
        return;
    }
    const std::string model = body.value("model", std::string());
    if (model.empty()) {
        reply_error(res, 400, "Model Not Exist", "invalid_request_error");
        return;
    }
    QString system_prompt;
    QString user_message;
    if (body.contains("messages") && body["messages"].is_array()) {
        for (const Json& m : body["messages"]) {
            // Entries without a plain string as content are skipped, not refused. Of the rest, the
            // system ones are joined into one text and the other roles into another, without a
            // separator.
            if (!m.is_object() || !m.contains("content") || !m["content"].is_string())
                continue;
            const QString content = QString::fromStdString(m["content"].get<std::string>());
            (m.value("role", std::string()) == "system" ? system_prompt : user_message) += content;
        }
    }

    QString answer;
    // Either marker is enough to ask for the full analysis; other questions get a short echo of
    // their first 60 characters.
    if (user_message.contains(QStringLiteral("【分析时刻】")) || system_prompt.contains(QStringLiteral("_draft")))
        answer = analysis_answer(system_prompt, user_message);
    else
        answer = QStringLiteral("（离线模拟分析师）已收到你的问题：%1").arg(user_message.left(60));

    // Shared with the content provider below, which the HTTP library calls after this function has
    // returned.
    auto stream = std::make_shared<Stream>();
    stream->created = QDateTime::currentSecsSinceEpoch();
    stream->id = "chatcmpl-sim-" + std::to_string(stream->created);
    stream->model = model;
    stream->pieces = pieces_of(answer, ctx.seed ^ quint64(stream->created));
    stream->failure = failure;
    stream->pace = ctx.options.ai_pace;
    // A rough count of two tokens for three characters: 900 characters give 600.
    stream->completion_tokens = int(answer.size() * 2 / 3);

    if (!body.value("stream", false)) {
        const Json message{{"role", "assistant"}, {"content", answer.toStdString()}};
        Json out{{"id", stream->id},
                 {"object", "chat.completion"},
                 {"created", stream->created},
                 {"model", model},
                 {"choices", Json::array({Json{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}};
        res.set_content(out.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    // Exactly "text/event-stream" (UTF-8 is the format's own encoding): the HTTP library
    // leaves only that type uncompressed, and a compressed stream would be held back by
    // the compressor until the answer ends.
    res.set_chunked_content_provider("text/event-stream", [&ctx, stream](size_t, httplib::DataSink& sink) {
        // The whole stream is written in a single call of the provider. done() ends the chunked
        // body; returning false instead makes the library drop the connection, which the client
        // sees as a broken answer.
        const bool ok = write_stream(ctx, *stream, sink);
        if (ok)
            sink.done();
        return ok;
    });
}

}  // namespace

// The handler keeps a reference to ctx, so ctx must outlive the server.
void register_ai_routes(httplib::Server& server, SimContext& ctx)
{
    // Any base path works: "/v1/chat/completions", "/chat/completions", "/beta/...".
    server.Post(R"((?:/[\w.-]+)*/chat/completions)",
                [&ctx](const httplib::Request& req, httplib::Response& res) { chat(ctx, req, res); });
}

}  // namespace zorvane::sim

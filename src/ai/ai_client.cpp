/*
 * Sends one question to a chat-completions service and delivers the streamed answer, in pieces
 * through a callback and whole as the return value. stream_chat checks key, address and model,
 * then run_stream posts the request. The response head fixes status and charset; the body then
 * goes either to an error buffer or to an SseContentReader, which cuts lines and extracts content.
 * StreamState carries what the handlers gather to the decisions made after the transfer. Failures
 * leave as AiClientError with fixed Chinese prefixes, which describe_ai_failure matches to sort
 * them, so that wording must stay in step.
 */
#include "ai/ai_client.h"

#include "ai/ai_system_prompts.h"
#include "models/errors.h"
#include "models/json_depth.h"
#include "net/http.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zorvane {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr int CONNECT_TIMEOUT_MS = 10000;
constexpr int ERROR_DETAIL_CHARS = 300;
// Enough bytes for 300 characters in any common encoding; the rest of an error page is
// not read.
constexpr qsizetype ERROR_BODY_BYTES = 8192;

// describe_ai_failure recognises failures by these two prefixes, so the throwing code and the
// classifier share the constants.
const QString PARSE_FAILED = QStringLiteral("解析流式响应失败：");
const QString NETWORK_FAILED = QStringLiteral("网络请求失败：");

// Python-style truth of a JSON value: null, false, 0, "", [] and {} count as nothing.
bool truthy(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return v.get<bool>();
    case Json::value_t::number_integer:
        return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return v.get<double>() != 0.0;
    case Json::value_t::string:
        return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !v.empty();
    // Binary and discarded values end here and count as nothing too.
    default:
        return false;
    }
}

// A string comes back bare, without JSON quotes; any other value is dumped as compact JSON. The
// replace handler turns invalid UTF-8 into U+FFFD where the default one would throw.
QString text_form(const Json& v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Prefers a non-empty message member of an error object; a plain string, or an object without that
// member, becomes the text as a whole.
QString error_message(const Json& error)
{
    if (error.is_object()) {
        const auto message = error.find("message");
        if (message != error.end() && truthy(*message))
            return text_form(*message);
    }
    return text_form(error);
}

// Counts a surrogate pair as one character, so the cut cannot split one: with count 2, an emoji
// followed by "ab" keeps three UTF-16 units, the emoji and "a".
QString first_code_points(const QString& text, int count)
{
    qsizetype i = 0;
    for (int n = 0; n < count && i < text.size(); ++n)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return text.left(i);
}

// An empty, UTF-8 or unknown charset ends at fromUtf8, which puts replacement characters where
// bytes are invalid.
QString decode_body(const QByteArray& bytes, const QByteArray& charset)
{
    if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

bool is_token_char(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-';
}

// Masks the needle only where no letter, digit, underscore or hyphen touches it: for "abc", the
// text "key abc." becomes "key ***." while "abcd" stays. The needle must not be empty, which
// mask_key ensures.
void mask_whole_tokens(QString& text, const QString& needle)
{
    qsizetype at = 0;
    while ((at = text.indexOf(needle, at)) >= 0) {
        const qsizetype end = at + needle.size();
        const bool alone =
            (at == 0 || !is_token_char(text.at(at - 1))) && (end >= text.size() || !is_token_char(text.at(end)));
        if (alone) {
            text.replace(at, needle.size(), QStringLiteral("***"));
            // Step over the asterisks just written; a needle of "*" would otherwise match its own
            // mask without end.
            at += 3;
        } else {
            ++at;
        }
    }
}

// Filled by the stream handlers during the transfer and read by run_stream afterwards. head
// separates a failure before any response from one after it. reader is built only for a status
// below 400, and error_body is filled only from 400 up.
struct StreamState {
    bool head = false;
    long status = 0;
    QByteArray reason;
    QByteArray charset;
    QByteArray error_body;
    std::optional<detail::SseContentReader> reader;
    QString answer;
    bool too_long = false;
};

// The key is masked in the whole body before it is cut to length: a cut key would no
// longer be recognised.
[[noreturn]] void throw_status_error(const StreamState& s, const QString& key)
{
    QString detail =
        first_code_points(mask_key(decode_body(s.error_body, s.charset), key), ERROR_DETAIL_CHARS).trimmed();
    // An empty error page falls back to the server's reason phrase, then to the standard one; for
    // a status not in that table only the number is left.
    if (detail.isEmpty()) {
        const QByteArray reason = s.reason.isEmpty() ? detail::standard_reason_phrase(s.status) : s.reason;
        detail = QString::fromLatin1(reason);
    }
    throw AiClientError(QStringLiteral("接口错误 HTTP %1：").arg(s.status) + detail);
}

// Runs one step of reading; everything but an AiClientError becomes the parse failure.
template <typename Step>
auto guarded(Step&& step)
{
    try {
        return step();
    } catch (const AiClientError&) {
        // These already carry their final wording, such as the error event thrown by handle_line,
        // so they pass without the parse prefix.
        throw;
    } catch (const std::exception& e) {
        throw AiClientError(PARSE_FAILED + error_text(e));
    } catch (...) {
        throw AiClientError(PARSE_FAILED + QStringLiteral("未知错误"));
    }
}

// Posts the request and turns each way it can end into the trimmed answer or an exception. The
// order of the tests after the transfer matters: finish needs the reader, which exists only once a
// head with a status below 400 has come.
QString run_stream(const QString& api_base, const QString& key, const QString& model, const QString& user_content,
                   const std::optional<QString>& system_prompt, double timeout, const ChunkCallback& on_chunk,
                   const std::atomic_bool* cancel)
{
    // A key with a line break would end the Authorization header early and smuggle the
    // rest into the request as headers of its own.
    if (std::any_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        throw AiClientError(NETWORK_FAILED + QStringLiteral("API Key 中含有换行等控制字符，无法作为请求头发送。"));

    const QString url = _normalize_base(api_base) + QStringLiteral("/chat/completions");
    const QByteArray body = build_request_body(model, build_messages(user_content, system_prompt));
    HeaderList headers;
    // A local model server without a key gets no Authorization header at all.
    if (!key.isEmpty())
        headers.emplace_back("Authorization", "Bearer " + key.toUtf8());
    headers.emplace_back("Content-Type", "application/json");
    HttpTimeouts timeouts;
    timeouts.connect_ms = CONNECT_TIMEOUT_MS;
    // The timeout is in seconds, so 30 gives 30000 ms. NaN or infinity falls back to 120 s, and
    // the clamp to between 1 ms and 24 hours keeps the cast to int in range.
    const double read_ms = std::isfinite(timeout) ? timeout * 1000.0 : 120000.0;
    timeouts.read_ms = int(std::clamp(read_ms, 1.0, 24.0 * 3600 * 1000));

    StreamState s;
    // Past the cap nothing more is kept or handed on, and the transfer ends.
    const ChunkCallback deliver = [&s, &on_chunk](const QString& piece) {
        // One piece of data can hold several events, so feed may still call this after the cap was
        // reached.
        if (s.too_long)
            return;
        QString part = piece;
        const qsizetype room = MAX_ANSWER_CHARS - s.answer.size();
        // A part that exactly fills the room already counts as too long. With 10 units left, a
        // part of 9 passes and the stream goes on; a part of 10 is kept whole but ends it.
        if (part.size() >= room) {
            qsizetype keep = room;
            // Step back one unit when the cut would fall between the halves of a surrogate pair.
            if (keep > 0 && keep < part.size() && part.at(keep - 1).isHighSurrogate())
                --keep;
            part.truncate(keep);
            s.too_long = true;
        }
        s.answer += part;
        if (on_chunk && !part.isEmpty())
            on_chunk(part);
    };

    HttpClient::StreamHandlers handlers;
    // Has to run before the first on_data call, which picks its branch by the status and
    // dereferences the reader built here.
    handlers.on_head = [&s](const HttpResponse& head) {
        s.head = true;
        s.status = head.status;
        s.reason = head.reason;
        s.charset = detail::charset_of(head.header("Content-Type"));
        if (s.status < 400)
            s.reader.emplace(s.charset);
    };
    handlers.on_data = [&s, &deliver](const QByteArray& data) {
        if (s.status >= 400) {
            // Takes only what still fits, so the buffer stops at ERROR_BODY_BYTES; once it is full
            // the handler returns false to end the transfer.
            s.error_body += data.left(ERROR_BODY_BYTES - s.error_body.size());
            return s.error_body.size() < ERROR_BODY_BYTES;
        }
        // feed returns false after "[DONE]", so either that or the length cap stops the transfer.
        return guarded([&] { return s.reader->feed(data, deliver); }) && !s.too_long;
    };

    try {
        HttpClient().post_stream(url, body, headers, timeouts, handlers, cancel);
    } catch (const AiClientError&) {
        throw;
    } catch (const std::exception& e) {
        if (!s.head)
            throw AiClientError(NETWORK_FAILED + error_text(e));
        // The service already said what is wrong; a broken error page adds nothing.
        if (s.status >= 400)
            throw_status_error(s, key);
        // A connection that breaks off mid-answer leaves an answer cut short, as one that
        // closes early does.
        const auto* http = dynamic_cast<const HttpError*>(&e);
        // Only a dropped connection with some visible text becomes a cut answer. Other failures
        // take the parse prefix, under which describe_ai_failure still looks for timeout wording.
        if (http && http->kind() == HttpError::Kind::Dropped && !s.answer.trimmed().isEmpty())
            throw AiAnswerCut(AiAnswerCut::Reason::Incomplete, s.answer);
        throw AiClientError(PARSE_FAILED + error_text(e));
    }

    if (!s.head)
        throw AiClientError(NETWORK_FAILED + QStringLiteral("服务器没有返回响应头"));
    if (s.status >= 400)
        throw_status_error(s, key);
    // Tested before the leftover line is parsed, so a broken last line cannot replace the partial
    // answer with a parse error.
    if (s.too_long)
        throw AiAnswerCut(AiAnswerCut::Reason::TooLong, s.answer);
    // The stream may end without a line break; finish handles the last line that the reader is
    // still holding.
    guarded([&] { s.reader->finish(deliver); });

    // The return value is trimmed, while the pieces already delivered and the partial text in
    // AiAnswerCut keep their white space.
    QString answer = s.answer.trimmed();
    if (answer.isEmpty())
        throw AiClientError(QStringLiteral("模型未返回内容，请检查 Base URL / 模型名是否正确。"));
    // Without "[DONE]" and without a finish_reason nothing says the answer is whole.
    if (!s.reader->done() && !s.reader->saw_finish_reason())
        throw AiAnswerCut(AiAnswerCut::Reason::Incomplete, s.answer);
    return answer;
}

}  // namespace

// The message holds only the fixed wording for the reason; the text received so far is kept apart
// from it in m_partial.
AiAnswerCut::AiAnswerCut(Reason reason, QString partial)
    : AiClientError(reason == Reason::TooLong ? QStringLiteral("回答过长，已停止")
                                              : QStringLiteral("回答不完整（连接提前结束）")),
      m_reason(reason), m_partial(std::move(partial))
{
}

// Judges the host by its spelling, with no DNS lookup: localhost, ::1 or a dotted address whose
// first number is 127. One trailing dot is dropped first, so "localhost." matches as well.
bool is_loopback_base(const QString& api_base)
{
    const QUrl url(_normalize_base(api_base));
    if (!url.isValid())
        return false;
    QString host = url.host().toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host == u"localhost" || host == u"::1")
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // Each part must be a number from 0 to 255 of at most three characters, so a name such as
        // 127.0.0.example does not pass for loopback.
        if (!ok || value < 0 || value > 255 || part.isEmpty() || part.size() > 3)
            return false;
    }
    return parts.first().toInt() == 127;
}

namespace {

// Normalises as is_loopback_base does. An invalid URL gives an empty host, which
// is_private_network_base treats as not private.
QString base_host(const QString& api_base)
{
    const QUrl url(_normalize_base(api_base));
    if (!url.isValid())
        return {};
    QString host = url.host().toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

// The four numbers of a dotted IPv4 address, or nothing.
std::optional<std::array<int, 4>> ipv4(const QString& host)
{
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = parts.at(i).toInt(&ok);
        if (!ok || parts.at(i).isEmpty() || parts.at(i).size() > 3 || value < 0 || value > 255)
            return std::nullopt;
        out[size_t(i)] = value;
    }
    return out;
}

}  // namespace

bool is_private_network_base(const QString& api_base)
{
    if (is_loopback_base(api_base))
        return true;
    const QString host = base_host(api_base);
    if (host.isEmpty())
        return false;
    // The size test refuses a bare ".local" with no name before it.
    if (host.endsWith(QLatin1String(".local")) && host.size() > 6)
        return true;
    if (const auto a = ipv4(host))
        return (*a)[0] == 10 || ((*a)[0] == 172 && (*a)[1] >= 16 && (*a)[1] <= 31) ||
               ((*a)[0] == 192 && (*a)[1] == 168);
    if (host.contains(u':')) {
        // fc00::/7: the first group is fc.. or fd.. (a full four-digit group).
        const QString first = host.section(u':', 0, 0);
        bool ok = false;
        const int group = first.toInt(&ok, 16);
        // The mask keeps the top seven bits: fd12 gives fc00 and passes, while the link-local fe80
        // gives fe00 and does not.
        return ok && first.size() == 4 && (group & 0xfe00) == 0xfc00;
    }
    return false;
}

bool allows_empty_key(const QString& api_base)
{
    return is_private_network_base(api_base);
}

// An empty result means the key may be sent; otherwise the result is the text to show. Plain http
// is accepted only without a key or on loopback, so a server elsewhere on a private network still
// needs https once a key is set.
QString key_transport_problem(const QString& api_base, const QString& api_key)
{
    if (api_key.trimmed().isEmpty() || is_loopback_base(api_base))
        return {};
    const QUrl url(_normalize_base(api_base));
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return {};
    return QString::fromUtf8(KEY_NEEDS_HTTPS_TEXT);
}

// Hides the key as typed and as it may stand inside JSON text, where ab/cd can appear as ab\/cd.
// From 8 characters on, each occurrence is replaced; a shorter key could be part of an ordinary
// word, so it is masked only as a whole token.
QString mask_key(const QString& text, const QString& key)
{
    if (key.isEmpty())
        return text;
    QString json_form = key;
    // Backslashes go first; later, the ones added before quotes and slashes would be doubled.
    json_form.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'/', QStringLiteral("\\/"));
    QStringList forms = {key};
    if (json_form != key)
        forms << json_form;
    QString out = text;
    for (const QString& form : std::as_const(forms)) {
        if (key.size() >= 8)
            out.replace(form, QStringLiteral("***"));
        else
            mask_whole_tokens(out, form);
    }
    return out;
}

namespace {

bool mentions_timeout(const QString& text)
{
    return text.contains(QLatin1String("timed out"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("Timeout was reached"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("超时"));
}

}  // namespace

// Sorts a failure by the prefix of its message, the only thing it is given. Text with no known
// prefix, and a parse failure that mentions no timeout, come back unchanged as Other.
AiFailure describe_ai_failure(const QString& message)
{
    // These must equal the openings used in throw_status_error and handle_line; a change on one
    // side alone would send such failures to Other.
    static const QString http_prefix = QStringLiteral("接口错误 HTTP ");
    static const QString stream_error_prefix = QStringLiteral("接口返回错误：");
    if (message.startsWith(http_prefix)) {
        // The full-width colon parts status from detail: "接口错误 HTTP 429：busy" gives "429" and
        // "busy". Without a colon the whole rest is taken as the status.
        const qsizetype colon = message.indexOf(u'：');
        const QString status = message.mid(http_prefix.size(), colon < 0 ? -1 : colon - http_prefix.size()).trimmed();
        const QString detail = colon < 0 ? QString() : message.mid(colon + 1).trimmed();
        if (status == u"401" || status == u"403")
            return {AiFailureKind::KeyRefused,
                    QStringLiteral("API Key 被拒绝（HTTP %1），请在设置中检查 API Key。").arg(status)};
        return {AiFailureKind::ServiceError, QStringLiteral("模型服务返回错误（HTTP %1）：%2").arg(status, detail)};
    }
    if (message.startsWith(stream_error_prefix))
        return {AiFailureKind::ServiceError,
                QStringLiteral("模型服务报告错误：") + message.mid(stream_error_prefix.size()).trimmed()};
    if (message.startsWith(NETWORK_FAILED)) {
        const QString detail = message.mid(NETWORK_FAILED.size()).trimmed();
        if (mentions_timeout(detail))
            return {AiFailureKind::TimedOut, QStringLiteral("连接模型服务超时，服务或网络无法访问（%1）").arg(detail)};
        return {AiFailureKind::Unreachable,
                QStringLiteral("无法连接模型服务，请检查网络与 Base URL（%1）").arg(detail)};
    }
    if (message.startsWith(PARSE_FAILED) && mentions_timeout(message))
        return {AiFailureKind::TimedOut, QStringLiteral("模型服务长时间没有继续输出，流式响应已超时（%1）")
                                             .arg(message.mid(PARSE_FAILED.size()).trimmed())};
    return {AiFailureKind::Other, message};
}

// Accepts a base address or the full endpoint: host/v1/chat/completions/ becomes host/v1, and
// run_stream appends the path again. Slashes are stripped first, because the suffix would not
// match with one behind it.
QString _normalize_base(const QString& api_base)
{
    QString base = api_base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString suffix = QStringLiteral("/chat/completions");
    if (base.endsWith(suffix))
        base.chop(suffix.size());
    return base;
}

// A missing or empty system prompt falls back to PORTFOLIO_SYSTEM_PROMPT, so the list is one
// system message followed by one user message.
QList<ChatMessage> build_messages(const QString& user_content, const std::optional<QString>& system_prompt)
{
    const QString system = system_prompt && !system_prompt->isEmpty() ? *system_prompt : PORTFOLIO_SYSTEM_PROMPT;
    return {{QStringLiteral("system"), system}, {QStringLiteral("user"), user_content}};
}

QByteArray build_request_body(const QString& model, const QList<ChatMessage>& messages)
{
    OrderedJson list = OrderedJson::array();
    for (const ChatMessage& m : messages) {
        OrderedJson entry;
        entry["role"] = m.role.toStdString();
        entry["content"] = m.content.toStdString();
        list.push_back(std::move(entry));
    }
    OrderedJson body;
    body["model"] = model.trimmed().toStdString();
    body["messages"] = std::move(list);
    // run_stream reads the reply as an event stream, so this must stay true.
    body["stream"] = true;
    body["temperature"] = 0.4;
    return QByteArray::fromStdString(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

// Refuses a missing key, an unencrypted connection for the key or a blank model name before
// anything is sent. The key is trimmed once, so the form that is sent is also the form that is
// masked in error messages.
QString stream_chat(const QString& api_base, const QString& api_key, const QString& model, const QString& user_content,
                    const std::optional<QString>& system_prompt, double timeout, const ChunkCallback& on_chunk,
                    const std::atomic_bool* cancel)
{
    const QString key = api_key.trimmed();
    if (key.isEmpty() && !allows_empty_key(api_base))
        throw AiClientError(QStringLiteral("未配置 API Key，请先在设置 → 模型配置 中填写。"));
    if (const QString problem = key_transport_problem(api_base, key); !problem.isEmpty())
        throw AiClientError(problem);
    if (model.trimmed().isEmpty())
        throw AiClientError(QStringLiteral("未配置模型名称。"));
    try {
        return run_stream(api_base, key, model, user_content, system_prompt, timeout, on_chunk, cancel);
    } catch (const AiClientError& e) {
        const QString message = e.message();
        const QString safe = mask_key(message, key);
        // Rethrowing keeps the original type, such as AiAnswerCut with its partial text. Only a
        // message that contained the key is replaced by a plain AiClientError.
        if (safe == message)
            throw;
        throw AiClientError(safe);
    }
}

namespace detail {

// A decoder is kept only for a known charset other than UTF-8; without one, decode takes the UTF-8
// path that drops invalid bytes.
SseContentReader::SseContentReader(const QByteArray& charset)
{
    const QByteArray name = charset.trimmed().toLower();
    if (!name.isEmpty() && name != "utf-8" && name != "utf8") {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            m_decoder.emplace(std::move(decoder));
    }
}

// Cuts the bytes into lines at LF, CR or CRLF, wherever the pieces were split, and passes each
// full line to handle_line. The unfinished rest waits in m_pending, so a character split between
// two pieces is whole again before it is decoded. Returns false once "[DONE]" was seen, and later
// calls then do nothing.
bool SseContentReader::feed(const QByteArray& data, const ChunkCallback& on_content)
{
    if (m_done)
        return false;
    const qsizetype n = data.size();
    qsizetype i = 0;
    // The previous piece ended in CR, so a leading LF belongs to that same line end. An empty
    // piece leaves the flag set for the next one.
    if (m_skip_lf && n > 0) {
        if (data.at(0) == '\n')
            i = 1;
        m_skip_lf = false;
    }
    qsizetype line_start = i;
    while (i < n) {
        const char c = data.at(i);
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        QByteArray line = m_pending + QByteArray::fromRawData(data.constData() + line_start, i - line_start);
        m_pending.clear();
        if (c == '\r') {
            if (i + 1 < n) {
                if (data.at(i + 1) == '\n')
                    ++i;
            } else {
                m_skip_lf = true;  // its LF may come with the next piece
            }
        }
        ++i;
        line_start = i;
        handle_line(line, on_content);
        if (m_done)
            return false;
    }
    m_pending.append(data.constData() + line_start, n - line_start);
    // Bounds the unfinished line, which would otherwise grow for as long as no line break comes.
    if (m_pending.size() > max_line_bytes)
        throw std::runtime_error("单行数据超过 16 MB，已停止读取");
    return true;
}

// Meant for after the last feed: it treats the held bytes as a complete line, and does nothing
// after "[DONE]" or when none are left.
void SseContentReader::finish(const ChunkCallback& on_content)
{
    if (m_done || m_pending.isEmpty())
        return;
    const QByteArray line = m_pending;
    m_pending.clear();
    handle_line(line, on_content);
}

QString SseContentReader::decode(const QByteArray& raw)
{
    if (m_decoder)
        return m_decoder->decode(raw);
    return decode_utf8_dropping_invalid(raw);
}

// Reads one line of the stream and delivers choices[0].delta.content when it is not empty: data:
// {"choices":[{"delta":{"content":"Hi"}}]} delivers "Hi". Other fields, comments and payloads that
// are not JSON objects are skipped. Members of the wrong shape throw runtime_error, which guarded
// turns into the parse failure.
void SseContentReader::handle_line(const QByteArray& raw, const ChunkCallback& on_content)
{
    const QString line = decode(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(':')) || !line.startsWith(QLatin1String("data:")))
        return;
    const QString payload = line.mid(5).trimmed();
    if (payload == QLatin1String("[DONE]")) {
        m_done = true;
        return;
    }
    // Nesting beyond the limit counts as "not JSON": the value would be printed later.
    const Json value = parse_bounded_json(payload.toStdString());
    if (value.is_discarded() || !value.is_object())
        return;

    const auto error = value.find("error");
    if (error != value.end() && truthy(*error))
        throw AiClientError(QStringLiteral("接口返回错误：") + error_message(*error));

    const auto choices = value.find("choices");
    if (choices == value.end() || !truthy(*choices))
        return;
    if (!choices->is_array())
        throw std::runtime_error("choices 不是数组");
    // truthy has already ruled out an empty array, so there is a first element.
    const Json& first = choices->front();
    if (!first.is_object())
        throw std::runtime_error("choices[0] 不是 JSON 对象");
    // Noted before the delta is looked at, because a closing event may have an empty delta and
    // return below.
    if (const auto reason = first.find("finish_reason"); reason != first.end() && truthy(*reason))
        m_finish_reason = true;
    const auto delta = first.find("delta");
    if (delta == first.end() || !truthy(*delta))
        return;
    if (!delta->is_object())
        throw std::runtime_error("delta 不是 JSON 对象");
    const auto content = delta->find("content");
    if (content == delta->end() || !truthy(*content))
        return;
    on_content(text_form(*content));
}

// Searches the parameters after the media type: text/event-stream; charset="GBK" gives gbk. An
// empty result makes the decoders use UTF-8.
QByteArray charset_of(const QByteArray& content_type)
{
    const QList<QByteArray> parts = content_type.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts.at(i).trimmed();
        if (param.size() > 8 && param.left(8).toLower() == "charset=") {
            QByteArray value = param.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value.toLower();
        }
    }
    return {};
}

// Removes invalid bytes instead of putting U+FFFD in their place: 41 FF 42 gives "AB", and a
// sequence cut off at the end of the input vanishes.
QString decode_utf8_dropping_invalid(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += QChar(b);
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        // C0, C1, F5 and above, and stray continuation bytes match no branch; length stays 0 and
        // marks them invalid.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            high = b == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        }
        // The length test comes first, so the loop never reads past the end of the bytes.
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char c = p[i + k];
            valid = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
            // Each continuation byte adds six bits: E4 BD A0 goes from 4 to 13D to 4F60.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            ++i;  // drop the byte; stray continuation bytes that follow are dropped in turn
            continue;
        }
        // Appended as UTF-16 units: decoding one UTF-32 character on its own would take a
        // U+FEFF in the text for a byte-order mark and drop it.
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += length;
    }
    return out;
}

// Stands in when the server sent no reason phrase; a status not listed gives an empty result.
QByteArray standard_reason_phrase(long status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Request Entity Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return {};
    }
}

}  // namespace detail

}  // namespace zorvane

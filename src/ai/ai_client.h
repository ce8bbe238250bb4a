#pragma once

#include "models/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <atomic>
#include <functional>
#include <optional>

namespace zorvane {

using ChunkCallback = std::function<void(const QString& piece)>;

// The longest answer kept: a service that never stops writing must not fill the memory.
inline constexpr qsizetype MAX_ANSWER_CHARS = 2'000'000;

// The answer ended before its end: it reached MAX_ANSWER_CHARS ("回答过长，已停止"), or the
// stream closed without "[DONE]" and without a finish_reason ("回答不完整（连接提前结束）").
// Everything that arrived (up to the cap) went to `on_chunk` and is in partial().
class AiAnswerCut : public AiClientError {
public:
    enum class Reason { TooLong, Incomplete };
    AiAnswerCut(Reason reason, QString partial);
    Reason reason() const { return m_reason; }
    const QString& partial() const { return m_partial; }

private:
    Reason m_reason;
    QString m_partial;
};

// Sends one chat-completions request to an OpenAI-compatible service, reads the
// server-sent events as they arrive and hands every non-empty content piece to
// `on_chunk` (on the calling thread, before the next piece is read). Returns the whole
// answer trimmed of Unicode whitespace; never empty. An answer cut short throws
// AiAnswerCut (see there). An empty key is allowed only for a base URL on this computer
// or the local network (allows_empty_key); a key only over https or to this computer.
//
// `timeout` is the longest wait in seconds for further data at any point (connecting
// has its own 10 s); a stream that keeps delivering may run for any time. The transfer
// stops soon after `cancel` becomes true or the calling QThread is asked to stop.
// Blocks: never call it on the GUI thread. Every failure is an AiClientError whose
// Chinese text never contains the API key.
QString stream_chat(const QString& api_base, const QString& api_key, const QString& model, const QString& user_content,
                    const std::optional<QString>& system_prompt = std::nullopt, double timeout = 120.0,
                    const ChunkCallback& on_chunk = {}, const std::atomic_bool* cancel = nullptr);

// Whether the base URL's host is this computer (localhost, 127.0.0.0/8, ::1): a local
// model server needs no API key, and the request then carries no Authorization header.
bool is_loopback_base(const QString& api_base);

// Whether the host is on the user's own network: this computer, 10/8, 172.16/12,
// 192.168/16, fc00::/7 or a name ending in ".local", where users run models of their own.
bool is_private_network_base(const QString& api_base);

// Whether a request may go without a key: to this computer or the local network.
bool allows_empty_key(const QString& api_base);

// A key never travels in clear text: with a key, a base URL that is neither https nor on
// this computer is refused with this text; empty when the pair is fine.
QString key_transport_problem(const QString& api_base, const QString& api_key);
inline constexpr const char* KEY_NEEDS_HTTPS_TEXT = "使用 API Key 时 AI 服务地址须为 https（本机地址除外）";

// `text` with every appearance of `key` replaced by "***": as typed and as JSON writes it
// ("\/" for "/"). A key shorter than 8 characters is replaced only where it stands as a
// whole token, so that a short key does not mangle "HTTP 401" or ordinary words.
QString mask_key(const QString& text, const QString& key);

// What went wrong, read from a stream_chat failure text, for a window that explains it.
enum class AiFailureKind {
    KeyRefused,    // HTTP 401 or 403: the service does not accept the key
    Unreachable,   // no connection, no answer, the address does not resolve
    TimedOut,      // the answer stopped arriving
    ServiceError,  // the service reported an error (HTTP status or an error in the stream)
    Other,         // settings missing, an empty or unreadable answer, anything else
};
struct AiFailure {
    AiFailureKind kind = AiFailureKind::Other;
    // A short Chinese sentence for the status line and the window, with the service's or
    // network's own words where they help.
    QString reason;
};
AiFailure describe_ai_failure(const QString& message);

struct ChatMessage {
    QString role;
    QString content;
};

// [system, user]; an absent or empty system prompt means the portfolio prompt.
QList<ChatMessage> build_messages(const QString& user_content,
                                  const std::optional<QString>& system_prompt = std::nullopt);

// The base URL to which "/chat/completions" is appended: trimmed, trailing slashes
// removed, and one trailing "/chat/completions" cut off.
QString _normalize_base(const QString& api_base);

// The request body: {"model", "messages", "stream": true, "temperature": 0.4}, in that order.
QByteArray build_request_body(const QString& model, const QList<ChatMessage>& messages);

namespace detail {

// The event-stream reader behind stream_chat, fed with body pieces as they arrive.
// Lines end at CR, LF or CR LF (also when CR and LF arrive in different pieces); each
// line stands alone. Comment lines, fields other than "data:" and data that is not JSON
// are skipped; "data: [DONE]" ends the stream. Throws AiClientError for an "error"
// object in the stream and std::runtime_error for a choice or delta of the wrong shape.
class SseContentReader {
public:
    // `charset` is the one the response declares; empty means UTF-8.
    explicit SseContentReader(const QByteArray& charset = {});

    // Reads the complete lines of `data`, calling `on_content` for each content piece.
    // Returns false once "[DONE]" was seen; the rest of the body must not be read then.
    bool feed(const QByteArray& data, const ChunkCallback& on_content);
    // The body ended: reads a last line that had no line end.
    void finish(const ChunkCallback& on_content);

    bool done() const { return m_done; }
    // Whether a choice named a finish_reason: the service ended the answer itself.
    bool saw_finish_reason() const { return m_finish_reason; }

    // Lines longer than this (a server that never ends a line) fail the stream.
    static constexpr qsizetype max_line_bytes = qsizetype(16) * 1024 * 1024;

private:
    void handle_line(const QByteArray& raw, const ChunkCallback& on_content);
    QString decode(const QByteArray& raw);

    QByteArray m_pending;
    bool m_skip_lf = false;  // the previous piece ended in CR; a leading LF belongs to it
    bool m_done = false;
    bool m_finish_reason = false;
    std::optional<QStringDecoder> m_decoder;
};

// Content-Type's charset parameter ("text/event-stream; charset=utf-8" gives "utf-8").
QByteArray charset_of(const QByteArray& content_type);

// UTF-8 with every byte that is not part of a valid sequence dropped.
QString decode_utf8_dropping_invalid(const QByteArray& bytes);

// The standard reason phrase of a status code, for answers that carry none (HTTP/2).
QByteArray standard_reason_phrase(long status);

}  // namespace detail

}  // namespace zorvane

#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace zorvane {

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;
using QueryList = std::vector<std::pair<QString, QString>>;

struct HttpTimeouts {
    int connect_ms = 1500;
    // The longest wait for the next bytes of the answer, not a limit on the whole transfer.
    int read_ms = 3000;
    // A limit on the whole exchange, connecting included; 0 for none. A server that
    // trickles a byte now and then never hits the read limit, only this one.
    int total_ms = 0;
};

struct HttpResponse {
    long status = 0;
    QByteArray reason;  // reason phrase of the status line, e.g. "Unauthorized"
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;  // case-insensitive, empty if absent
    QString text_utf8() const;
    QString text_gbk() const;
};

// A small blocking HTTP client on libcurl. Every call uses its own curl handle, so one
// client may be used from several threads at once. Status 400 and above, network
// failures and time-outs raise HttpError: a Chinese text for the user (libcurl's own
// detail in brackets where it helps) and a kind for callers that tell failures apart.
class HttpClient {
public:
    explicit HttpClient(HeaderList default_headers = {});

    const HeaderList& default_headers() const { return m_default_headers; }

    HttpResponse get(const QString& url, const QueryList& query = {}, const HeaderList& headers = {},
                     HttpTimeouts timeouts = {}) const;

    struct StreamHandlers {
        // Called once the whole response head has arrived (any status).
        std::function<void(const HttpResponse& head)> on_head;
        // Called for each piece of the body; returning false ends the transfer quietly.
        std::function<bool(const QByteArray& data)> on_data;
    };

    // POSTs body and hands the answer over as it streams; status >= 400 does not raise
    // here, the caller reads the status in on_head. A transfer ends early, with an
    // HttpError, when `cancel` becomes true or the calling QThread is asked to stop.
    void post_stream(const QString& url, const QByteArray& body, const HeaderList& headers, HttpTimeouts timeouts,
                     const StreamHandlers& handlers, const std::atomic_bool* cancel = nullptr) const;

    // Largest body kept in memory; bigger answers fail, those that announce their length
    // before any of the body is read.
    static constexpr qint64 max_body_bytes = qint64(16) * 1024 * 1024;

    // "a=1&b=x%2Cy": form encoding, pairs in the given order.
    static QByteArray encode_query(const QueryList& query);

private:
    HeaderList merged_headers(const HeaderList& headers) const;

    HeaderList m_default_headers;
};

// A time limit in seconds as the error texts write it: 3000 → "3", 1500 → "1.5".
QString seconds_text(int ms);

// Decodes GBK text (the Sina text services); undecodable bytes become U+FFFD.
QString decode_gbk(const QByteArray& bytes);

}  // namespace zorvane

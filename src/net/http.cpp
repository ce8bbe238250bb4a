/*
 * Performs blocking HTTP GETs and streamed POSTs through libcurl's multi interface. Both request
 * methods keep a Transfer on their own stack, configure a handle with make_easy and drive it with
 * perform, while libcurl calls on_header and on_write to fill the response or pass pieces to the
 * stream handlers. Those callbacks run inside multi_perform on the calling thread, so Transfer
 * needs no lock. A callback stops the transfer by returning 0; perform then decides from the state
 * in Transfer and libcurl's result code whether to throw or return quietly.
 */
#include "net/http.h"

#include "net/curl_library.h"

#include "models/errors.h"
#include "platform/gbk.h"
#include "platform/socket_error.h"

#include <QThread>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

namespace zorvane {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl, loaded on the first request.
const CurlLibrary& curl()
{
    return curl_library();
}

// These deleters let unique_ptr release libcurl objects through the function table loaded at run
// time.
struct EasyDeleter {
    void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl().multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

// State of one request, shared by the callbacks and perform. libcurl holds a raw pointer to it, so
// it must stay at the same address for as long as the easy handle is in use.
struct Transfer {
    HttpResponse response;
    bool head_done = false;
    bool streaming = false;
    // Borrowed from the caller of post_stream and null for get, so the callbacks test streaming
    // before they touch it.
    const HttpClient::StreamHandlers* handlers = nullptr;
    Clock::time_point last_activity = Clock::now();
    qint64 received = 0;
    bool too_large = false;
    // An exception must not unwind through libcurl's C frames: the callbacks park it here and
    // perform rethrows it after the transfer has ended.
    std::exception_ptr handler_error;
};

// libcurl passes one header line per call without a terminating NUL, hence the explicit length.
// Returning anything but n makes it abort the transfer with CURLE_WRITE_ERROR.
size_t on_header(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    const QByteArray line = QByteArray(buffer, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line: an interim 1xx answer or the real one.
        t->response.headers.clear();
        const QList<QByteArray> parts = line.split(' ');
        // A missing or non-numeric code becomes 0, which the blank-line branch below does not take
        // for a final answer.
        t->response.status = parts.size() > 1 ? parts.at(1).toLong() : 0;
        // The reason is what follows the second space: "HTTP/1.1 404 Not Found" has spaces at 8
        // and 12, giving "Not Found". "HTTP/2 200" has no second space, so the search yields -1
        // and the reason stays empty.
        const qsizetype reason_at = line.indexOf(' ', line.indexOf(' ') + 1);
        t->response.reason = reason_at > 0 ? line.mid(reason_at + 1).trimmed() : QByteArray();
        return n;
    }
    // A blank line ends a header block. Interim 1xx blocks fall below 200 and are passed over, and
    // head_done keeps the steps below from running twice in one transfer.
    if (line.isEmpty()) {
        if (t->response.status >= 200 && !t->head_done) {
            t->head_done = true;
            // An answer that announces more than we keep is refused before its body comes.
            if (!t->streaming && t->response.header("Content-Length").toLongLong() > HttpClient::max_body_bytes) {
                t->too_large = true;
                return 0;
            }
            if (t->streaming && t->handlers->on_head) {
                try {
                    t->handlers->on_head(t->response);
                } catch (...) {
                    t->handler_error = std::current_exception();
                    return 0;
                }
            }
        }
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        t->response.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    t->received += qint64(n);
    if (t->streaming) {
        try {
            // A false return from the handler stops the transfer without setting any flag, which
            // is how perform recognises a wanted stop. Without an on_data handler the bytes are
            // discarded and the transfer runs on.
            if (t->handlers->on_data && !t->handlers->on_data(QByteArray(data, qsizetype(n))))
                return 0;
        } catch (...) {
            t->handler_error = std::current_exception();
            return 0;
        }
        return n;
    }
    // Covers answers without a Content-Length, which on_header reads as 0 and lets through. The
    // count is checked before appending, so a body of exactly 16777216 bytes is kept and one byte
    // more fails.
    if (t->received > HttpClient::max_body_bytes) {
        t->too_large = true;
        return 0;
    }
    t->response.body.append(data, qsizetype(n));
    return n;
}

// Combines the caller's flag, which may be null, with Qt's interruption request for the current
// thread. get passes no flag, so only the second can stop it.
bool interruption_requested(const std::atomic_bool* cancel)
{
    if (cancel && cancel->load())
        return true;
    QThread* thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

// What a failure message names: the host and port the request went to.
struct Target {
    QString host;
    int port = 0;
};

Target target_of(const QByteArray& url)
{
    const QUrl parsed(QString::fromUtf8(url));
    const int default_port = parsed.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    return {parsed.host(), parsed.port(default_port)};
}

// libcurl's reason for a failed connection, in the user's words where we know them.
QString connect_reason(CURL* easy, const QString& curl_text)
{
    long os_errno = 0;
    curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    // Only recognised system errors get a wording of their own; the rest fall back to libcurl's
    // text.
    switch (connect_failure_of(os_errno)) {
    case ConnectFailure::Refused:
        return QStringLiteral("连接被拒绝");
    case ConnectFailure::NetworkUnreachable:
        return QStringLiteral("网络不可达");
    case ConnectFailure::HostUnreachable:
        return QStringLiteral("主机不可达");
    case ConnectFailure::Other:
        break;
    }
    return curl_text;
}

bool is_tls_failure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// The error for a transfer that libcurl ended with `code`.
HttpError curl_failure(CURL* easy, CURLcode code, const char* error_buffer, const Target& target, int connect_ms)
{
    // The error buffer is more specific than curl_easy_strerror ("Failed to connect to
    // 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"); it stays as the detail.
    const QString detail = QString::fromUtf8(error_buffer[0] != '\0' ? error_buffer : curl().easy_strerror(code));
    using Kind = HttpError::Kind;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError(QStringLiteral("无法解析服务器地址 %1").arg(target.host), Kind::Resolve);
    case CURLE_COULDNT_CONNECT:
        return HttpError(QStringLiteral("无法连接服务器 %1 端口 %2（%3）")
                             .arg(target.host)
                             .arg(target.port)
                             .arg(connect_reason(easy, detail)),
                         Kind::Refused);
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl reports a slow name lookup and a slow connect with the same code, so only the
        // message text tells them apart.
        if (detail.startsWith(u"Resolving timed out")) {
            return HttpError(QStringLiteral("无法解析服务器地址 %1（%2 秒内没有结果）")
                                 .arg(target.host, seconds_text(connect_ms)),
                             Kind::Resolve);
        }
        // The handle is given no time limit but the connect one, so this code stands for the
        // connect phase; perform raises the read and total limits itself.
        return HttpError(QStringLiteral("连接服务器超时（%1 秒内没有连上 %2）")
                             .arg(seconds_text(connect_ms), target.host),
                         Kind::ConnectTimeout);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return HttpError(QStringLiteral("服务器中断了连接（%1）").arg(detail), Kind::Dropped);
    default:
        break;
    }
    if (is_tls_failure(code))
        return HttpError(QStringLiteral("安全连接失败（%1）").arg(detail), Kind::Tls);
    return HttpError(QStringLiteral("网络错误（%1）").arg(detail), Kind::Other);
}

HttpError too_large()
{
    return HttpError(QStringLiteral("响应内容过大（超过 %1 MB）")
                         .arg(HttpClient::max_body_bytes / (qint64(1024) * 1024)),
                     HttpError::Kind::TooLarge);
}

// Runs one transfer on a private multi handle, polling every 50 ms so that our own time
// limits (idle time since the last bytes, and the whole exchange) and cancellation are
// enforced promptly; libcurl's own low-speed limits react far too late for a 3 s budget.
void perform(CURL* easy, Transfer& t, const Target& target, HttpTimeouts timeouts, const std::atomic_bool* cancel,
             const char* error_buffer)
{
    std::unique_ptr<CURLM, MultiDeleter> multi(curl().multi_init());
    if (!multi)
        throw HttpError(QStringLiteral("网络错误（curl_multi_init failed）"));
    curl().multi_add_handle(multi.get(), easy);
    // Declared after multi, so it is destroyed first: the easy handle is detached before the multi
    // handle is cleaned up, also when an exception leaves this function.
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl().multi_remove_handle(m, e); }
    } detach{multi.get(), easy};

    const auto started = Clock::now();
    bool connected = false;
    int running = 1;
    while (true) {
        const CURLMcode mc = curl().multi_perform(multi.get(), &running);
        if (mc != CURLM_OK)
            throw HttpError(QStringLiteral("网络错误（%1）").arg(QString::fromUtf8(curl().multi_strerror(mc))));
        if (t.too_large)
            throw too_large();
        // Leaving before the checks below means that a transfer completed in this round counts as
        // finished, even if it was cancelled or ran out of time meanwhile.
        if (!running)
            break;
        if (interruption_requested(cancel))
            throw HttpError(QStringLiteral("请求已取消"), HttpError::Kind::Cancelled);
        // Stays 0 until the connection, including any TLS handshake, is ready for the request.
        // Until then only the connect and total limits apply.
        curl_off_t pretransfer = 0;
        curl().easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        const auto now = Clock::now();
        // Tested before the idle limit, so when both have run out the error is TotalTimeout.
        if (timeouts.total_ms > 0 &&
            std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count() >= timeouts.total_ms) {
            throw HttpError(QStringLiteral("网络请求超时（%1 秒内没有完成）").arg(seconds_text(timeouts.total_ms)),
                            HttpError::Kind::TotalTimeout);
        }
        if (pretransfer > 0) {
            // The idle clock restarts once the connection is up, because last_activity was first
            // set when the Transfer was created. With a connect of 1200 ms and read_ms at 3000, a
            // silent server fails at about 4200 ms, not at 3000.
            if (!connected) {
                connected = true;
                t.last_activity = std::max(t.last_activity, now);
            }
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t.last_activity);
            if (idle.count() >= timeouts.read_ms) {
                throw HttpError(QStringLiteral("网络请求超时（%1 秒内没有收到数据）")
                                    .arg(seconds_text(timeouts.read_ms)),
                                HttpError::Kind::ReadTimeout);
            }
        }
        // Returns early when a socket becomes ready, so 50 ms delays no data; it only bounds how
        // late a limit or a cancellation is noticed.
        curl().multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = curl().multi_info_read(multi.get(), &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
            result = msg->data.result;
    }
    // Must come before the write-error test below: a throwing handler also ends in
    // CURLE_WRITE_ERROR, and its exception would be swallowed as a quiet stop.
    if (t.handler_error)
        std::rethrow_exception(t.handler_error);
    if (t.too_large)
        throw too_large();
    if (result == CURLE_WRITE_ERROR && t.streaming)
        return;  // the stream handler asked to stop
    if (result != CURLE_OK)
        throw curl_failure(easy, result, error_buffer, target, timeouts.connect_ms);
}

// The returned handle keeps pointers to t, the header list and error_buffer without owning them.
// The caller has to declare all three before the handle, so that they outlive it.
std::unique_ptr<CURL, EasyDeleter> make_easy(const QByteArray& url, const HeaderList& headers, HttpTimeouts timeouts,
                                             Transfer& t, std::unique_ptr<curl_slist, SlistDeleter>& slist,
                                             char* error_buffer)
{
    std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
    if (!easy)
        throw HttpError(QStringLiteral("网络错误（curl_easy_init failed）"));
    CURL* h = easy.get();
    curl().easy_setopt(h, CURLOPT_URL, url.constData());
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable with requests
    // on several threads.
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connect_ms));
    curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    // A URL with another scheme, such as file, fails instead of being opened.
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // In libcurl's syntax "Name:" removes a header, while "Name;" sends it with an empty
        // value. An empty value therefore needs the semicolon form.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        list = curl().slist_append(list, line.constData());
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger POST bodies.
    list = curl().slist_append(list, "Expect:");
    // The handle only refers to the list, so ownership goes to the caller's slist.
    slist.reset(list);
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, list);
    return easy;
}

}  // namespace

QString seconds_text(int ms)
{
    return QString::number(ms / 1000.0, 'g', 6);
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated; an absent header and an empty one look the
    // same to the caller.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpResponse::text_utf8() const
{
    return QString::fromUtf8(body);
}

QString HttpResponse::text_gbk() const
{
    return decode_gbk(body);
}

HttpClient::HttpClient(HeaderList default_headers) : m_default_headers(std::move(default_headers)) {}

HeaderList HttpClient::merged_headers(const HeaderList& headers) const
{
    HeaderList merged;
    for (const auto& pair : m_default_headers) {
        bool replaced = false;
        for (const auto& own : headers)
            replaced = replaced || own.first.compare(pair.first, Qt::CaseInsensitive) == 0;
        if (!replaced)
            merged.push_back(pair);
    }
    merged.insert(merged.end(), headers.begin(), headers.end());
    return merged;
}

QByteArray HttpClient::encode_query(const QueryList& query)
{
    QByteArray out;
    for (const auto& [key, value] : query) {
        // Each pair adds at least its "=", so out is empty only before the first one, even if key
        // and value are empty.
        if (!out.isEmpty())
            out += '&';
        // A real plus sign has already become %2B, so the "+" put in for spaces stays unambiguous:
        // "a b+c" gives "a+b%2Bc".
        out += QUrl::toPercentEncoding(key).replace("%20", "+");
        out += '=';
        out += QUrl::toPercentEncoding(value).replace("%20", "+");
    }
    return out;
}

HttpResponse HttpClient::get(const QString& url, const QueryList& query, const HeaderList& headers,
                             HttpTimeouts timeouts) const
{
    QByteArray full = url.toUtf8();
    // Extends a query already in the URL: "/q?x=1" with a=2 becomes "/q?x=1&a=2".
    if (!query.empty())
        full += (full.contains('?') ? '&' : '?') + encode_query(query);
    // Declared ahead of easy on purpose: locals are destroyed in reverse order, so the handle goes
    // before the data it points to.
    Transfer t;
    std::unique_ptr<curl_slist, SlistDeleter> slist;
    char error_buffer[CURL_ERROR_SIZE] = {};
    auto easy = make_easy(full, merged_headers(headers), timeouts, t, slist, error_buffer);
    curl().easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    perform(easy.get(), t, target_of(full), timeouts, nullptr, error_buffer);
    // Redirects are not switched on in the handle, so a 3xx answer is returned to the caller as it
    // is.
    if (t.response.status >= 400) {
        throw HttpError(QStringLiteral("服务器返回错误 %1").arg(t.response.status), HttpError::Kind::Status,
                        t.response.status);
    }
    return std::move(t.response);
}

void HttpClient::post_stream(const QString& url, const QByteArray& body, const HeaderList& headers,
                             HttpTimeouts timeouts, const StreamHandlers& handlers,
                             const std::atomic_bool* cancel) const
{
    Transfer t;
    // Streaming also lifts the max_body_bytes limit, since nothing is collected in memory here.
    t.streaming = true;
    t.handlers = &handlers;
    std::unique_ptr<curl_slist, SlistDeleter> slist;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const QByteArray full = url.toUtf8();
    auto easy = make_easy(full, merged_headers(headers), timeouts, t, slist, error_buffer);
    curl().easy_setopt(easy.get(), CURLOPT_POST, 1L);
    // With an explicit size, a body containing NUL bytes is sent whole; libcurl would otherwise
    // measure it as a C string.
    curl().easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    // libcurl does not copy this buffer, so body must stay unchanged until perform returns.
    curl().easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.constData());
    perform(easy.get(), t, target_of(full), timeouts, cancel, error_buffer);
}

QString decode_gbk(const QByteArray& bytes)
{
    return decode_gbk_text(bytes);
}

}  // namespace zorvane

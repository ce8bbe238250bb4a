/*
 * Gives tests local servers with scripted behaviour: an HTTP server driven by a route table, and a
 * bare TCP listener that stays silent or hangs up. Each HTTP request goes through handle(), which
 * records it, picks a handler under the mutex, calls that handler with the mutex released and
 * turns its Reply into a streamed, stalling or plain response. Routes can therefore be changed,
 * and the recorded requests read, while the server runs. Both servers work on a background thread
 * that their destructors stop by setting m_stopping and joining.
 */
#include "fake_server.h"

#include <QDir>
#include <QFile>
#include "platform/gbk.h"

#include <QUrl>
#include <chrono>
#include <httplib.h>
#include <stdexcept>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zorvane::test {
namespace {

// SOCKET on Windows, int elsewhere; kept as a qintptr in the header (-1 when invalid).
using native_socket = decltype(::socket(0, 0, 0));

#ifdef _WIN32
// Winsock (started by cpp-httplib) under the names the code below uses.
using socklen_t = int;
int close_socket(qintptr fd)
{
    return ::closesocket(SOCKET(fd));
}
int poll_socket(pollfd* p, int timeout_ms)
{
    return ::WSAPoll(p, 1, timeout_ms);
}
#else
int close_socket(qintptr fd)
{
    return ::close(int(fd));
}
int poll_socket(pollfd* p, int timeout_ms)
{
    return ::poll(p, 1, timeout_ms);
}
#endif

// Turns '+' into a space before the percent escapes are decoded, so an escaped plus survives:
// "a%2Bb+c" becomes "a+b c".
std::string decode_component(const std::string& s)
{
    QByteArray bytes = QByteArray::fromStdString(s);
    bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes).toStdString();
}

bool iequals(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal gets no end for b and would read past a
    // shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

Reply Reply::text(const QByteArray& body, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

Reply Reply::json(const QByteArray& body, int status)
{
    Reply r = text(body, status);
    r.content_type = "application/json; charset=utf-8";
    return r;
}

Reply Reply::gbk(const QString& text, int status)
{
    Reply r;
    r.status = status;
    r.body = encode_gbk_text(text);
    r.content_type = "application/javascript; charset=GBK";
    return r;
}

// An empty list does not stream: handle() then falls through to an ordinary response with an empty
// body.
Reply Reply::stream(const QList<QByteArray>& lines, int interval_ms)
{
    Reply r;
    r.content_type = "text/event-stream";
    r.lines = lines;
    r.line_interval_ms = interval_ms;
    return r;
}

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers) {
        if (iequals(k, name))
            return v;
    }
    return {};
}

std::string RecordedRequest::param(const std::string& key) const
{
    for (const auto& [k, v] : query) {
        if (k == key)
            return v;
    }
    return {};
}

FakeServer::FakeServer() : m_server(std::make_unique<httplib::Server>())
{
    // Every path of the four methods below lands in handle(), which does the routing itself, so
    // routes can be added after the server has started. The pointers lose their types because the
    // header declares only httplib's Server.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(&req, &res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    // Binding happens before the thread starts, so the port is known, and a failure can be thrown,
    // in the constructor.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fake server: cannot bind to 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits up to about a second (500 times 2 ms) for the listener to come up, then goes on
    // without an error.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeServer::~FakeServer()
{
    // Set before stop(), so that a handler in the middle of a scripted delay wakes up and the join
    // does not have to sit it out.
    m_stopping = true;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString FakeServer::base_url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeServer::route(const std::string& method, const std::string& path, Reply reply)
{
    route(method, path, [reply](const RecordedRequest&) { return reply; });
}

// Setting the same method and path again replaces the handler, so a test can change an answer
// midway. A request already being answered keeps the copy it took.
void FakeServer::route(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const std::string key = method + " " + path;
    for (auto& entry : m_routes) {
        if (entry.first == key) {
            entry.second = std::move(handler);
            return;
        }
    }
    m_routes.emplace_back(key, std::move(handler));
}

void FakeServer::route_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies)
{
    // The replies and the counter are shared because handle() copies the handler for each request;
    // a counter held by value would start again at 0 in each copy. With three replies, the
    // requests get indexes 0, 1, 2, 2 and so on. The list must not be empty, or at() throws.
    auto shared = std::make_shared<std::vector<Reply>>(std::move(replies));
    auto next = std::make_shared<std::atomic_size_t>(0);
    route(method, path, [shared, next](const RecordedRequest&) {
        const size_t i = next->fetch_add(1);
        return shared->at(std::min(i, shared->size() - 1));
    });
}

std::vector<RecordedRequest> FakeServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakeServer::requests_to(const std::string& path_prefix) const
{
    std::vector<RecordedRequest> out;
    // Works on the copy from requests(), which has released the mutex by then; locking it here
    // around that call would deadlock, as it is not recursive.
    for (const auto& r : requests()) {
        if (r.path.rfind(path_prefix, 0) == 0)
            out.push_back(r);
    }
    return out;
}

void FakeServer::clear_requests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Sleeps in 5 ms steps and returns early once the server is stopping, so callers check m_stopping
// afterwards where it matters.
void FakeServer::sleep_interruptible(int ms) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void FakeServer::handle(const void* request, void* response)
{
    const auto& req = *static_cast<const httplib::Request*>(request);
    auto& res = *static_cast<httplib::Response*>(response);

    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    rec.body = req.body;
    for (const auto& [k, v] : req.headers)
        rec.headers.emplace_back(k, v);
    // The query is taken from the raw target to keep its order and duplicates: "a=1&b&a=2" is
    // recorded as (a, 1), (b, ""), (a, 2), and param("a") gives 1. Pairs are split before they are
    // decoded, so an escaped '&' or '=' stays inside its value.
    if (const auto q = req.target.find('?'); q != std::string::npos) {
        const QByteArray query = QByteArray::fromStdString(req.target.substr(q + 1));
        for (const QByteArray& pair : query.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            const std::string key = pair.left(eq < 0 ? pair.size() : eq).toStdString();
            const std::string value = eq < 0 ? std::string() : pair.mid(eq + 1).toStdString();
            rec.query.emplace_back(decode_component(key), decode_component(value));
        }
    }

    // Copied out under the lock and called after it is released, so a slow handler does not hold
    // up other requests and a handler may itself use route() or requests().
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the lookup, so requests that end in a 404 are kept as well.
        m_requests.push_back(rec);
        size_t best = 0;
        for (const auto& [key, h] : m_routes) {
            const auto space = key.find(' ');
            if (key.compare(0, space, rec.method) != 0)
                continue;
            const std::string path = key.substr(space + 1);
            // An exact path ends the search and overrides a prefix route found earlier.
            if (path == rec.path) {
                handler = h;
                break;
            }
            if (!path.empty() && path.back() == '*') {
                const std::string prefix = path.substr(0, path.size() - 1);
                if (rec.path.rfind(prefix, 0) == 0 && prefix.size() + 1 > best) {
                    best = prefix.size() + 1;
                    handler = h;
                }
            }
        }
    }
    if (!handler) {
        res.status = 404;
        res.set_content("not routed", "text/plain");
        return;
    }

    const Reply reply = handler(rec);
    if (reply.delay_ms > 0)
        sleep_interruptible(reply.delay_ms);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers)
        res.set_header(k.c_str(), v);

    // Lines take precedence over a stall, and a stall over the plain body; status, headers and
    // delay apply to all three.
    if (!reply.lines.isEmpty()) {
        // httplib calls the provider after handle() has returned, when reply is gone, so the
        // lambda gets copies of what it needs.
        const QList<QByteArray> lines = reply.lines;
        const int interval = reply.line_interval_ms;
        const bool raw = reply.raw_lines;
        res.set_chunked_content_provider(reply.content_type,
                                         [this, lines, interval, raw](size_t, httplib::DataSink& sink) {
                                             // One call sends the whole stream. Returning false
                                             // instead of reaching done() breaks the response off
                                             // without its proper end.
                                             for (const QByteArray& line : lines) {
                                                 if (interval > 0)
                                                     sleep_interruptible(interval);
                                                 if (m_stopping)
                                                     return false;
                                                 const QByteArray out = raw ? line : line + '\n';
                                                 if (!sink.write(out.constData(), size_t(out.size())))
                                                     return false;
                                             }
                                             sink.done();
                                             return true;
                                         });
        return;
    }

    if (reply.stall_at >= 0) {
        const QByteArray body = reply.body;
        // Limited to the body's size, so a larger value sends everything and never stalls.
        const size_t stall_at = size_t(std::min(reply.stall_at, body.size()));
        const int stall_ms = reply.stall_ms;
        const bool drop = reply.drop_after_stall;
        // Shared between the provider's calls, so the pause happens once.
        auto stalled = std::make_shared<bool>(false);
        res.set_content_provider(size_t(body.size()), reply.content_type,
                                 [this, body, stall_at, stall_ms, drop, stalled](size_t offset, size_t,
                                                                                 httplib::DataSink& sink) {
                                     // With a body of 10 bytes and stall_at 4, the first call
                                     // sends 4 bytes. The next comes with offset 4, pauses, then
                                     // sends the other 6, or with drop returns false and leaves
                                     // the client short of the announced 10.
                                     if (offset < stall_at)
                                         return sink.write(body.constData() + offset, stall_at - offset);
                                     if (!*stalled) {
                                         *stalled = true;
                                         sleep_interruptible(stall_ms);
                                         if (drop || m_stopping)
                                             return false;
                                     }
                                     return sink.write(body.constData() + offset, size_t(body.size()) - offset);
                                 });
        return;
    }
    res.set_content(reply.body.constData(), size_t(reply.body.size()), reply.content_type.c_str());
}

RawTcpServer::RawTcpServer(Mode mode) : m_mode(mode)
{
    m_listen_fd = qintptr(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname() reads back below.
    addr.sin_port = 0;
    if (m_listen_fd < 0 || ::bind(native_socket(m_listen_fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(native_socket(m_listen_fd), 16) != 0)
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(native_socket(m_listen_fd), reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] {
        while (!m_stopping) {
            pollfd p{native_socket(m_listen_fd), POLLIN, 0};
            // The short timeout lets the loop notice m_stopping; accept() is reached only when the
            // listening socket reports something, so it does not hold up the shutdown.
            if (poll_socket(&p, 20) <= 0)
                continue;
            const qintptr fd = qintptr(::accept(native_socket(m_listen_fd), nullptr, nullptr));
            if (fd < 0)
                continue;
            if (m_mode == Mode::Close)
                close_socket(fd);
            else
                m_clients.push_back(fd);
        }
    });
}

RawTcpServer::~RawTcpServer()
{
    m_stopping = true;
    // The thread is joined before any socket is closed: it polls the listening one and appends to
    // m_clients, which has no lock.
    if (m_thread.joinable())
        m_thread.join();
    for (qintptr fd : m_clients)
        close_socket(fd);
    close_socket(m_listen_fd);
}

QByteArray read_fixture(const QString& name)
{
    QFile file(QStringLiteral(ZORVANE_FIXTURE_DIR "/") + name);
    // A missing file throws, so it cannot pass for an empty fixture. The bytes are read as they
    // are, without newline conversion.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture: " + name.toStdString());
    return file.readAll();
}

}  // namespace zorvane::test

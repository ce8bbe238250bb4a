#pragma once

// A scriptable HTTP server on 127.0.0.1 for tests: each route answers with a status,
// headers and raw bytes, optionally late, stalled in mid-body, cut off, or as lines
// streamed at intervals. Every request is recorded so tests can check what was sent.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zorvane::test {

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type = "text/plain; charset=utf-8";
    QByteArray body;
    int delay_ms = 0;         // wait before the response head
    qsizetype stall_at = -1;  // send this many body bytes, then stall or drop
    int stall_ms = 0;
    bool drop_after_stall = false;  // close the connection at stall_at instead of going on
    QList<QByteArray> lines;        // when set: a chunked body, each line followed by "\n"
    int line_interval_ms = 0;       // pause before each streamed line
    bool raw_lines = false;         // write the lines exactly as given, without a "\n" each

    static Reply text(const QByteArray& body, int status = 200);
    static Reply json(const QByteArray& body, int status = 200);
    static Reply gbk(const QString& text, int status = 200);  // text encoded as GBK
    static Reply stream(const QList<QByteArray>& lines, int interval_ms = 0);
};

struct RecordedRequest {
    std::string method;
    std::string path;                                        // decoded path, without the query
    std::string target;                                      // path and query as sent
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const;  // case-insensitive, "" if absent
    std::string param(const std::string& key) const;    // first value, "" if absent
};

class FakeServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_port; }
    QString base_url() const;  // http://127.0.0.1:port

    // `path` matches exactly, or as a prefix when it ends in '*'. Unrouted requests get 404.
    void route(const std::string& method, const std::string& path, Reply reply);
    void route(const std::string& method, const std::string& path, Handler handler);
    // Successive requests take the replies in turn; the last one repeats.
    void route_sequence(const std::string& method, const std::string& path, std::vector<Reply> replies);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path_prefix) const;
    void clear_requests();

private:
    void handle(const void* request, void* response);
    void sleep_interruptible(int ms) const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic_bool m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Handler>> m_routes;  // "METHOD path"
    std::vector<RecordedRequest> m_requests;
};

// A bare TCP listener on 127.0.0.1: `Silent` accepts and never says a word (a TLS
// handshake to it never completes), `Close` accepts and hangs up at once.
class RawTcpServer {
public:
    enum class Mode { Silent, Close };
    explicit RawTcpServer(Mode mode);
    ~RawTcpServer();
    int port() const { return m_port; }

private:
    Mode m_mode;
    qintptr m_listen_fd = -1;  // a socket (SOCKET on Windows)
    int m_port = 0;
    std::atomic_bool m_stopping{false};
    std::thread m_thread;
    std::vector<qintptr> m_clients;
};

// The contents of a file in the shared samples folder of the test tree.
QByteArray read_fixture(const QString& name);

}  // namespace zorvane::test

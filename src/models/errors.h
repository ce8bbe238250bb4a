#pragma once

#include <QString>
#include <stdexcept>

namespace zorvane {

// Every error the services raise carries a text the user can read (Chinese; network
// failures keep the client's own detail in brackets). what() holds it as UTF-8.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class HoldingsLoadError : public Error {
    using Error::Error;
};

// A failed exchange with a web service. The text is for the user; the kind tells callers
// why it failed without reading the text (the AI window names the reason, for example).
class HttpError : public Error {
public:
    enum class Kind {
        Other,           // anything below does not fit
        Resolve,         // the host name could not be resolved
        Refused,         // no connection (refused, network or host unreachable)
        ConnectTimeout,  // no connection (TLS handshake included) within the connect limit
        ReadTimeout,     // connected, but no bytes for longer than the read limit
        TotalTimeout,    // the whole exchange took longer than its limit
        Tls,             // the secure connection failed (certificate, handshake)
        Dropped,         // the server closed or reset the connection mid-way
        Status,          // the server answered with status 400 or above
        TooLarge,        // the answer is larger than the client keeps
        Cancelled,       // the caller asked the transfer to stop
    };

    explicit HttpError(const QString& message, Kind kind = Kind::Other, long status = 0)
        : Error(message), m_kind(kind), m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    // The HTTP status for Kind::Status, else 0.
    long status() const { return m_status; }
    bool timed_out() const
    {
        return m_kind == Kind::ConnectTimeout || m_kind == Kind::ReadTimeout || m_kind == Kind::TotalTimeout;
    }
    // The service could not be reached at all.
    bool unreachable() const
    {
        return m_kind == Kind::Resolve || m_kind == Kind::Refused || m_kind == Kind::ConnectTimeout ||
               m_kind == Kind::Tls;
    }

private:
    Kind m_kind;
    long m_status;
};

class AiClientError : public Error {
    using Error::Error;
};
class InvalidInputError : public Error {
    using Error::Error;
};
// "第 3 行" for the table row at index 2: how an editor's InvalidInputError about one of
// its rows begins.
inline QString row_prefix(int row)
{
    return QStringLiteral("第 %1 行").arg(row + 1);
}
class NotImplementedError : public Error {
    using Error::Error;
};

// The text of any exception, for workers that hand errors to the GUI thread as text.
inline QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace zorvane

#pragma once

#include <QString>
#include <stdexcept>

namespace zorvane {

// Every error the services raise carries a text the user can read (Chinese, or the HTTP
// client's own text for network failures). what() holds it as UTF-8.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class HoldingsLoadError : public Error { using Error::Error; };
class HttpError : public Error { using Error::Error; };
class AiClientError : public Error { using Error::Error; };
class InvalidInputError : public Error { using Error::Error; };
class NotImplementedError : public Error { using Error::Error; };

// The text of any exception, for workers that hand errors to the GUI thread as text.
inline QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace zorvane

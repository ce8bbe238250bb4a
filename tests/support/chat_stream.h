#pragma once

// A fake model's streamed answer: OpenAI-style server-sent events of content pieces.

#include "fake_server.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace zorvane::test {

// The event line ("data: {...}") that carries one piece of the answer.
inline QByteArray chat_content_line(const QString& content)
{
    const nlohmann::json chunk = {{"choices", {{{"index", 0}, {"delta", {{"content", content.toStdString()}}}}}}};
    return "data: " + QByteArray::fromStdString(chunk.dump());
}

// The event stream of an answer given in these pieces, ended by "[DONE]"; the server
// waits `line_interval_ms` before each line (an event is two lines).
inline Reply chat_answer_stream(const QStringList& pieces, int line_interval_ms = 0)
{
    QList<QByteArray> lines;
    for (const QString& piece : pieces)
        lines << chat_content_line(piece) << QByteArray();
    lines << "data: [DONE]" << QByteArray();
    return Reply::stream(lines, line_interval_ms);
}

}  // namespace zorvane::test

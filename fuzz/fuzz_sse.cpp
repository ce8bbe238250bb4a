// The chat-completions event stream, fed in pieces of arbitrary sizes: the first bytes
// of the input choose where the rest is cut.

#include "ai/ai_client.h"
#include "fuzz_target.h"

#include <QByteArray>
#include <stdexcept>

using namespace zorvane;

ZORVANE_FUZZ_TARGET(sse)
{
    if (size < 2)
        return 0;
    // Byte 0 picks the declared charset, byte 1 seeds the piece sizes.
    const QByteArray charset = data[0] % 4 == 0 ? QByteArray("gbk") : QByteArray();
    unsigned seed = data[1];
    const QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    detail::SseContentReader reader(charset);
    const ChunkCallback collect = [](const QString& piece) { ZORVANE_FUZZ_CHECK(!piece.isEmpty()); };
    try {
        qsizetype at = 0;
        bool more = true;
        while (more && at < body.size()) {
            seed = seed * 1103515245u + 12345u;
            const qsizetype piece = 1 + qsizetype((seed >> 16) % 64);
            more = reader.feed(body.mid(at, piece), collect);
            at += piece;
        }
        if (more)
            reader.finish(collect);
    } catch (const std::exception&) {
        // an error event or a malformed choice ends the stream with a message
    }
    return 0;
}

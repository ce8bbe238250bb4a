#pragma once

#include <QByteArray>
#include <QString>

namespace zorvane {

// Decodes GBK (code page 936) text; every byte or pair that is not GBK becomes one U+FFFD,
// and a lead byte without its trail byte at the end as well.
QString decode_gbk_text(const QByteArray& bytes);

// Encodes text as GBK; characters GBK lacks become '?'.
QByteArray encode_gbk_text(const QString& text);

}  // namespace zorvane

#include "platform/gbk.h"

#include <algorithm>

#ifdef Q_OS_WIN
#include <string>
#include <windows.h>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

namespace zorvane {
namespace {

// A stray 0xFF byte decodes to a private-use character (ICU and code page 936 agree on
// this); it is shown as the usual replacement mark like every other byte that is not GBK.
constexpr char16_t STRAY_FF = 0xF8F5;

#ifdef Q_OS_WIN

constexpr UINT GBK_CODE_PAGE = 936;

// Decodes `size` bytes as code page 936; false when any of them is not valid there.
bool convert(const char* data, int size, QString& out)
{
    if (size == 0)
        return true;
    const int n = MultiByteToWideChar(GBK_CODE_PAGE, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(GBK_CODE_PAGE, MB_ERR_INVALID_CHARS, data, size, wide.data(), n);
    out += QString::fromWCharArray(wide.data(), n);
    return true;
}

bool is_lead(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}
bool is_trail(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

#endif

}  // namespace

QString decode_gbk_text(const QByteArray& bytes)
{
    QString text;
#ifdef Q_OS_WIN
    // The common case, valid text, in one call; otherwise unit by unit, with the same rule
    // as ICU's: a lead byte and a trail byte form one character (or one mark when they
    // stand for none); a lead byte without a trail byte is a mark and the next byte is read
    // on its own.
    if (!convert(bytes.constData(), int(bytes.size()), text)) {
        text.clear();
        qsizetype i = 0;
        while (i < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80) {
                text += QChar(c);
                ++i;
                continue;
            }
            const bool pair = is_lead(c) && i + 1 < bytes.size() && is_trail(static_cast<unsigned char>(bytes[i + 1]));
            const int width = pair ? 2 : 1;
            if (!convert(bytes.constData() + i, width, text))
                text += QChar::ReplacementCharacter;
            i += width;
        }
    }
#else
    QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    // A dangling lead byte at the very end would otherwise wait in the decoder for a
    // trail byte that never comes; a final NUL flushes it out as a replacement mark.
    text = decoder.decode(bytes + '\0');
    if (text.endsWith(QChar(u'\0')))
        text.chop(1);
#endif
    text.replace(QChar(STRAY_FF), QChar::ReplacementCharacter);
    return text;
}

QByteArray encode_gbk_text(const QString& text)
{
#ifdef Q_OS_WIN
    if (text.isEmpty())
        return {};
    const std::wstring wide = text.toStdWString();
    const int n = WideCharToMultiByte(GBK_CODE_PAGE, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    QByteArray out(qsizetype(std::max(n, 0)), '\0');
    WideCharToMultiByte(GBK_CODE_PAGE, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
#else
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
#endif
}

}  // namespace zorvane

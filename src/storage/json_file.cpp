#include "storage/json_file.h"

#include "models/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace zorvane {

QByteArray to_writing_form(const OrderedJson& value)
{
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

void write_file_atomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw Error(QStringLiteral("无法创建文件夹：%1").arg(info.absolutePath()));
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("无法写入文件：%1\n%2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("无法写入文件：%1\n%2").arg(path, reason));
    }
    if (!file.commit())
        throw Error(QStringLiteral("无法写入文件：%1\n%2").arg(path, file.errorString()));
}

namespace {

// A scanner that walks JSON the way common strict decoders do and stops at the first
// character that cannot continue the document. It only locates the fault; parsing
// itself is nlohmann's.
class Locator {
public:
    explicit Locator(std::u32string text) : s(std::move(text)) {}

    size_t locate()
    {
        try {
            skip_ws();
            value();
            skip_ws();
            if (i < s.size())
                return i;  // extra data after the document
            return s.size();
        } catch (size_t at) {
            return at;
        }
    }

private:
    void skip_ws()
    {
        while (i < s.size() && (s[i] == U' ' || s[i] == U'\t' || s[i] == U'\n' || s[i] == U'\r'))
            ++i;
    }
    [[noreturn]] void fail(size_t at) { throw at; }

    void value()
    {
        if (i >= s.size())
            fail(i);
        const char32_t c = s[i];
        if (c == U'{')
            return object();
        if (c == U'[')
            return array();
        if (c == U'"')
            return string();
        if (c == U'-' || (c >= U'0' && c <= U'9'))
            return number();
        for (const std::u32string word : {U"true", U"false", U"null"}) {
            if (s.compare(i, word.size(), word) == 0) {
                i += word.size();
                return;
            }
        }
        fail(i);
    }

    void object()
    {
        ++i;
        skip_ws();
        if (i < s.size() && s[i] == U'}') {
            ++i;
            return;
        }
        while (true) {
            if (i >= s.size() || s[i] != U'"')
                fail(i);
            string();
            skip_ws();
            if (i >= s.size() || s[i] != U':')
                fail(i);
            ++i;
            skip_ws();
            value();
            skip_ws();
            if (i < s.size() && s[i] == U'}') {
                ++i;
                return;
            }
            if (i >= s.size() || s[i] != U',')
                fail(i);
            ++i;
            skip_ws();
        }
    }

    void array()
    {
        ++i;
        skip_ws();
        if (i < s.size() && s[i] == U']') {
            ++i;
            return;
        }
        while (true) {
            skip_ws();
            value();
            skip_ws();
            if (i < s.size() && s[i] == U']') {
                ++i;
                return;
            }
            if (i >= s.size() || s[i] != U',')
                fail(i);
            ++i;
        }
    }

    void string()
    {
        const size_t start = i;
        ++i;
        while (true) {
            if (i >= s.size())
                fail(start);  // unterminated string: reported where it began
            const char32_t c = s[i];
            if (c == U'"') {
                ++i;
                return;
            }
            if (c < 0x20)
                fail(i);
            if (c == U'\\') {
                if (i + 1 >= s.size())
                    fail(start);
                const char32_t e = s[i + 1];
                if (e == U'u') {
                    for (size_t k = i + 2; k < i + 6; ++k) {
                        if (k >= s.size() || !std::isxdigit(int(s[k] < 128 ? s[k] : 0)))
                            fail(i);
                    }
                    i += 6;
                    continue;
                }
                if (std::u32string_view(U"\"\\/bfnrt").find(e) == std::u32string_view::npos)
                    fail(i);
                i += 2;
                continue;
            }
            ++i;
        }
    }

    void number()
    {
        const size_t start = i;
        if (s[i] == U'-')
            ++i;
        if (i >= s.size() || s[i] < U'0' || s[i] > U'9')
            fail(start);
        if (s[i] == U'0') {
            ++i;
        } else {
            while (i < s.size() && s[i] >= U'0' && s[i] <= U'9')
                ++i;
        }
        if (i + 1 < s.size() && s[i] == U'.' && s[i + 1] >= U'0' && s[i + 1] <= U'9') {
            ++i;
            while (i < s.size() && s[i] >= U'0' && s[i] <= U'9')
                ++i;
        }
        if (i < s.size() && (s[i] == U'e' || s[i] == U'E')) {
            size_t j = i + 1;
            if (j < s.size() && (s[j] == U'+' || s[j] == U'-'))
                ++j;
            if (j < s.size() && s[j] >= U'0' && s[j] <= U'9') {
                i = j;
                while (i < s.size() && s[i] >= U'0' && s[i] <= U'9')
                    ++i;
            }
        }
    }

    std::u32string s;
    size_t i = 0;
};

}  // namespace

JsonErrorPosition json_error_position(const QString& text)
{
    const QList<uint> ucs4 = text.toUcs4();
    std::u32string chars(ucs4.begin(), ucs4.end());
    const size_t at = Locator(chars).locate();
    JsonErrorPosition pos;
    size_t line_start = 0;
    for (size_t k = 0; k < at && k < chars.size(); ++k) {
        if (chars[k] == U'\n') {
            ++pos.line;
            line_start = k + 1;
        }
    }
    pos.column = int(at - line_start) + 1;
    return pos;
}

}  // namespace zorvane

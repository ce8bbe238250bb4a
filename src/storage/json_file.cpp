#include "storage/json_file.h"

#include "models/errors.h"
#include "storage/json_depth.h"

#include "platform/file_replace.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <charconv>
#include <optional>
#include <string>
#include <vector>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>

namespace zorvane {

QByteArray to_writing_form(const OrderedJson& value)
{
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

namespace {

// A save writes a hidden copy beside the file and renames it over the file. A copy left
// by a save that never finished (the program killed, the machine off) carries this
// suffix, which nothing else uses, so the next good save can clear it away safely.
const QString TEMP_SUFFIX = QStringLiteral(".zvtmp");

QString temp_prefix(const QString& file_name)
{
    return u'.' + file_name + u'.';
}

// What the system said, in the user's terms for the failures a user can act on.
QString write_failure_reason(const QFile& file)
{
    const QString system = file.errorString();
    auto is = [&system](int code) { return system == qt_error_string(code); };
    if (file.error() == QFileDevice::ResourceError || is(ENOSPC))
        return QStringLiteral("磁盘空间不足");
#ifdef EDQUOT
    if (is(EDQUOT))
        return QStringLiteral("磁盘空间不足（超出磁盘配额）");
#endif
    if (is(EROFS))
        return QStringLiteral("磁盘或文件夹为只读");
    if (is(EACCES) || is(EPERM))
        return QStringLiteral("没有写入权限");
    if (file.error() == QFileDevice::NoError || system.isEmpty() || system == QLatin1String("Unknown error"))
        return QStringLiteral("写入未能完成（系统没有说明原因）");
    return QStringLiteral("系统报告：%1").arg(system);
}

Error write_error(const QString& path, const QString& reason)
{
    return Error(QStringLiteral("无法写入文件：%1\n%2").arg(QDir::toNativeSeparators(path), reason));
}

// Opens a new, not yet existing hidden copy beside `path`.
bool open_temp_copy(const QString& path, QFile& temp)
{
    const QFileInfo info(path);
    const QString base = info.absoluteDir().filePath(temp_prefix(info.fileName()));
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = base;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet) - 1)]);
        temp.setFileName(name + TEMP_SUFFIX);
        // Readable by the owner alone from the moment it exists.
        if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return true;
        if (temp.exists())
            continue;  // taken: draw another name
        return false;
    }
    return false;
}

// Copies left by earlier saves of this file that never reached their rename.
void remove_stray_copies(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = temp_prefix(info.fileName());
    QDir folder = info.absoluteDir();
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("*") + TEMP_SUFFIX}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - TEMP_SUFFIX.size());
        static const QRegularExpression random_part(QStringLiteral("^[A-Za-z0-9]{6}$"));
        if (random_part.match(middle).hasMatch())
            folder.remove(name);
    }
}

// Writes all of `bytes`. A write the system cut short (the disk filled up on the way)
// reports no error of its own; the next write on the rest then says why.
bool write_all(QFile& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

void write_file_atomically(const QString& path, const QByteArray& bytes, FolderAccess access)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!make_private_path(folder))
        throw Error(QStringLiteral("无法创建文件夹：%1").arg(QDir::toNativeSeparators(folder)));
    if (access == FolderAccess::Private)
        restrict_to_owner(folder);

    QFile temp;
    if (!open_temp_copy(path, temp))
        throw write_error(path, write_failure_reason(temp));
    // Whatever goes wrong below, the old file is never touched and the copy goes away.
    auto fail = [&](const QString& reason) {
        temp.close();
        temp.remove();
        return write_error(path, reason);
    };
    // A file the user made read-only stays so; nobody else gains access.
    if (info.exists())
        temp.setPermissions(QFile(path).permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // Every byte must be on the disk before the copy may take the file's place: a
    // write that the system cut short (a full disk) would otherwise replace the user's
    // file with a shorter or an empty one.
    if (!write_all(temp, bytes))
        throw fail(write_failure_reason(temp));
    if (!temp.flush() || temp.size() != bytes.size())
        throw fail(write_failure_reason(temp));
    if (!sync_file(temp))
        throw fail(temp.error() != QFileDevice::NoError ? write_failure_reason(temp)
                                                         : QStringLiteral("无法把数据写入磁盘"));
    temp.close();
    if (temp.error() != QFileDevice::NoError)
        throw fail(write_failure_reason(temp));

    const QString reason = replace_file(temp.fileName(), path);
    if (!reason.isEmpty()) {
        QFile::remove(temp.fileName());
        throw write_error(path, reason);
    }
    sync_folder(folder);
    remove_stray_copies(path);
}

namespace {

// A scanner that walks JSON the way common strict decoders do and stops at the first
// character that cannot continue the document. It only locates the fault; parsing
// itself is nlohmann's. Nesting is tracked on a stack of its own, never by recursion,
// and a bracket that would open a level deeper than JSON_MAX_DEPTH is the fault.
class Locator {
public:
    explicit Locator(std::u32string text) : s(std::move(text)) {}

    bool too_deep = false;

    size_t locate()
    {
        try {
            skip_ws();
            document();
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

    void document()
    {
        std::vector<char32_t> open;  // the closing bracket of every open container
        while (true) {
            // A value starts here.
            skip_ws();
            if (i >= s.size())
                fail(i);
            bool closed_at_once = false;
            const char32_t c = s[i];
            if (c == U'{' || c == U'[') {
                if (open.size() >= size_t(JSON_MAX_DEPTH)) {
                    too_deep = true;
                    fail(i);
                }
                const char32_t closing = c == U'{' ? U'}' : U']';
                ++i;
                skip_ws();
                if (i < s.size() && s[i] == closing) {
                    ++i;
                    closed_at_once = true;
                } else {
                    open.push_back(closing);
                    if (closing == U'}')
                        key();
                    continue;
                }
            }
            if (!closed_at_once)
                scalar();
            // After a value: close what ends here, then find the next member or element.
            while (true) {
                if (open.empty())
                    return;
                skip_ws();
                if (i < s.size() && s[i] == open.back()) {
                    ++i;
                    open.pop_back();
                    continue;
                }
                if (i >= s.size() || s[i] != U',')
                    fail(i);
                ++i;
                if (open.back() == U'}') {
                    skip_ws();
                    key();
                }
                break;
            }
        }
    }

    // An object member's name and its colon.
    void key()
    {
        if (i >= s.size() || s[i] != U'"')
            fail(i);
        string();
        skip_ws();
        if (i >= s.size() || s[i] != U':')
            fail(i);
        ++i;
    }

    void scalar()
    {
        const char32_t c = s[i];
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

    // The code unit of the escape starting at `at` (backslash, "u", four hex digits), or nothing.
    std::optional<char32_t> escape_unit(size_t at) const
    {
        if (at + 6 > s.size() || s[at] != U'\\' || s[at + 1] != U'u')
            return std::nullopt;
        char32_t unit = 0;
        for (size_t k = at + 2; k < at + 6; ++k) {
            const char32_t h = s[k];
            unit <<= 4;
            if (h >= U'0' && h <= U'9')
                unit |= h - U'0';
            else if (h >= U'a' && h <= U'f')
                unit |= h - U'a' + 10;
            else if (h >= U'A' && h <= U'F')
                unit |= h - U'A' + 10;
            else
                return std::nullopt;
        }
        return unit;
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
                    const std::optional<char32_t> unit = escape_unit(i);
                    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
                        fail(i);  // not four hex digits, or a low surrogate on its own
                    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                        // A high surrogate must be followed by its low half.
                        const std::optional<char32_t> low = escape_unit(i + 6);
                        if (!low || *low < 0xDC00 || *low > 0xDFFF)
                            fail(i);
                        i += 6;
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
        // The parser refuses a number too large for a double (1e999, 400 digits): the
        // number itself is the fault. Tiny ones (1e-999) read as 0 and pass.
        std::string text(i - start, '0');
        for (size_t k = start; k < i; ++k)
            text[k - start] = char(s[k]);
        double value = 0.0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec == std::errc::result_out_of_range && text.find("e-") == std::string::npos &&
            text.find("E-") == std::string::npos)
            fail(start);
    }

    std::u32string s;
    size_t i = 0;
};

}  // namespace

JsonErrorPosition json_error_position(const QString& text)
{
    const QList<uint> ucs4 = text.toUcs4();
    std::u32string chars(ucs4.begin(), ucs4.end());
    Locator locator(chars);
    const size_t at = locator.locate();
    JsonErrorPosition pos;
    pos.too_deep = locator.too_deep;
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

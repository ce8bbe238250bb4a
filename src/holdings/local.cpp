/*
 * Loads, checks and rewrites the JSON file that holds the positions, the total capital and the
 * refresh interval. The bytes pass a UTF-8 check, a depth-bounded JSON parse and then the field
 * rules, and the first fault met raises HoldingsLoadError. Reloading copies the parsed values into
 * the members and, when a stored date is not in its normal form, saves the file straight back.
 * Saving builds a new document from the given list and the members, puts aside a copy of a file
 * that no longer parses, and only then replaces it. The positions in memory change after a parse
 * or a write has succeeded, so a failure leaves the earlier list in place.
 */
#include "holdings/local.h"

#include "models/errors.h"
#include "models/json_depth.h"
#include "models/json_text.h"
#include "platform/atomic_file.h"
#include "storage/damaged_file.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace zorvane {
namespace {

using Json = nlohmann::json;

// A string gives its bare text, without quotes; another value gives its JSON form. A code or date
// typed as a number therefore still works: 20240105 becomes the text "20240105".
QString json_text(const Json& v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

// Python-style truthiness: null, false, zero, "" and empty containers are false.
bool truthy(const Json& v)
{
    if (v.is_null())
        return false;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    // empty() on a JSON string is false even for "", because a string counts as one element, so
    // the text itself has to be tested too.
    if (v.is_string() || v.is_array() || v.is_object())
        return !v.empty() && !(v.is_string() && v.get<std::string>().empty());
    return true;
}

// A finite number, or a text holding one; anything else (inf, nan, 1e999, a word)
// does not convert.
std::optional<double> to_float(const Json& v)
{
    std::optional<double> d;
    if (v.is_boolean()) {
        d = v.get<bool>() ? 1.0 : 0.0;
    } else if (v.is_number()) {
        d = v.get<double>();
    } else if (v.is_string()) {
        bool ok = false;
        const double read = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            d = read;
    }
    if (d && !std::isfinite(*d))
        return std::nullopt;
    return d;
}

// A whole number: numbers are cut toward zero, texts must hold a whole number.
std::optional<qint64> to_int(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    // Tested before is_number_integer(), which is true for unsigned values as well and would skip
    // the range check.
    if (v.is_number_unsigned()) {
        // 18446744073709551615 would wrap to -1: a count beyond 64 bits does not convert.
        const std::uint64_t n = v.get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(n);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Converting a double outside the 64-bit range is undefined in C++; 9.0e18 stays below the
        // limit of about 9.22e18. Within it 12.7 gives 12 and -12.7 gives -12, while the text
        // "12.7" is refused further down.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Numbers and texts follow different rules: the number 2 counts as set, the text "2" does not.
// Texts are trimmed and lowercased first, so " YES " counts; null, arrays and objects do not.
bool old_flag_true(const Json& v)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0.0;
    if (v.is_string()) {
        const QString t = QString::fromStdString(v.get<std::string>()).trimmed().toLower();
        return t == u"1" || t == u"y" || t == u"yes" || t == u"true" || t == u"今" || t == u"是";
    }
    return false;
}

// Turns an ISO year, week and weekday (1 is Monday) into a date, or an invalid date when there is
// no such week. For 2024, week 1, day 1: 4 January is a Thursday, so going back 3 days gives
// Monday 1 January, and the offset is 0.
QDate week_date(int year, int week, int day)
{
    if (week < 1 || day < 1 || day > 7)
        return {};
    // ISO week 1 is the week holding 4 January.
    const QDate jan4(year, 1, 4);
    const QDate week1_monday = jan4.addDays(1 - jan4.dayOfWeek());
    const QDate result = week1_monday.addDays((week - 1) * 7 + (day - 1));
    int iso_year = 0;
    // Converting back catches a week the year does not have: week 53 of 2021 lands on 2022-01-03,
    // which is week 1 of 2022.
    if (result.weekNumber(&iso_year) != week || iso_year != year)
        return {};
    return result;
}

// Both texts go in through a single arg call, so a "%2" inside the detail is not mistaken for a
// place to fill in.
QString field_error(const QString& path, const QString& detail)
{
    return QStringLiteral("持仓配置内容无效：%1\n文件：%2").arg(detail, path);
}

// A value as it stands in the file, cut short for a message.
QString shown_value(const Json& v)
{
    // With the replace handler, dump() substitutes bad UTF-8 instead of throwing, so building an
    // error message does not raise a different error.
    QString text = QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return text;
}

// The longest refresh interval read from the file: one hour.
constexpr qint64 MAX_REFRESH_INTERVAL_MS = qint64(3600) * 1000;
// Prices are below ten million yuan a share.
constexpr double MAX_PRICE = 1e7;

// Finds the first bad byte by feeding a decoder that remembers its state one byte at a time. A
// character still waiting for its remaining bytes is no error yet, so text that merely breaks off
// at the end gets the general message without a position.
QString decode_failure(const QByteArray& bytes)
{
    QStringDecoder probe(QStringDecoder::Utf8);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        (void)probe.decode(QByteArrayView(bytes.constData() + i, 1));
        if (probe.hasError())
            return QStringLiteral("文件不是有效的 UTF-8 文本（第 %1 字节无法解码）").arg(i + 1);
    }
    return QStringLiteral("文件不是有效的 UTF-8 文本");
}

}  // namespace

// Slashes become dashes, the first four characters must be the year, and the fifth tells the
// dashed forms from the compact ones. Lengths are matched exactly, so "2024/1/5" is refused while
// "2024/01/05" gives 2024-01-05.
std::optional<QString> normalize_bought_date(const QString& stored)
{
    QString text = stored.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    text.replace(u'/', u'-');
    // Four forms, read by hand (a regular expression engine is not worth loading at every
    // start for one date a holding): 2024-01-05, 20240105, 2024-W01[-1] and 2024W01[1].
    const QStringView t(text);
    // Reads n ASCII digits starting at `at`, or gives -1 when the text is too short or holds
    // another character. The length check comes first, so callers may ask beyond the end.
    const auto digits = [t](qsizetype at, qsizetype n) {
        if (at + n > t.size())
            return -1;
        int value = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            if (t[i] < u'0' || t[i] > u'9')
                return -1;
            value = value * 10 + (t[i].unicode() - u'0');
        }
        return value;
    };
    QDate date;
    const int year = digits(0, 4);
    if (year >= 0) {
        const bool dashed = t.size() > 4 && t[4] == u'-';
        const qsizetype at = dashed ? 5 : 4;
        if (t.size() > at && t[at] == u'W') {
            // Week date: the day is optional, after a dash in the dashed form.
            const int week = digits(at + 1, 2);
            const qsizetype rest = at + 3;
            // Stays -1, and so refuses the date, unless the length fits one of the forms exactly.
            // A week without a day means its Monday: 2024-W01 gives 2024-01-01.
            int day = -1;
            if (t.size() == rest)
                day = 1;
            else if (dashed && t.size() == rest + 2 && t[rest] == u'-')
                day = digits(rest + 1, 1);
            else if (!dashed && t.size() == rest + 1)
                day = digits(rest, 1);
            if (week >= 0 && day >= 0)
                date = week_date(year, week, day);
        } else if (dashed ? t.size() == 10 && t[7] == u'-' : t.size() == 8) {
            const int month = digits(at, 2);
            const int day = digits(dashed ? 8 : 6, 2);
            if (month >= 0 && day >= 0)
                date = QDate(year, month, day);
        }
    }
    // Impossible days such as 2024-02-30 end here, since QDate holds them as invalid.
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// The positions and the flag are reset first, so nothing from an earlier use of `out` remains.
// After a throw the list may hold the rows read before the fault; reload() does not take them
// over.
void parse_holdings_file(QByteArray bytes, const QString& path, HoldingsFileContent& out)
{
    out.holdings.clear();
    out.needs_rewrite = false;
    // Some editors put a byte-order mark before UTF-8 text. It is dropped so that the checks and
    // the parser start at the same character.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a character cut off at the end of the file an error instead of leaving it
    // pending.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw HoldingsLoadError(QStringLiteral("无法读取持仓配置：%1\n%2").arg(path, decode_failure(bytes)));

    // The parser reads the bytes themselves; the decoded text serves the UTF-8 check and the line
    // and column of a fault.
    const Json doc = parse_bounded_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (doc.is_discarded()) {
        const JsonErrorPosition pos = json_error_position(text);
        // Nesting that is too deep gets its own message, because the advice about commas and
        // punctuation would not help there.
        if (pos.too_deep) {
            throw HoldingsLoadError(QStringList{
                QStringLiteral("持仓配置 JSON 嵌套层数过多（超过 %1 层），程序无法启动。").arg(JSON_MAX_DEPTH),
                QStringLiteral("文件：") + path,
                QStringLiteral("位置：第 %1 行第 %2 列").arg(pos.line).arg(pos.column),
                QStringLiteral("也可删除该文件后重新打开软件，会自动生成空配置。"),
            }
                                        .join(u'\n'));
        }
        throw HoldingsLoadError(QStringList{
            QStringLiteral("持仓配置 JSON 格式错误，程序无法启动。"),
            QStringLiteral("文件：") + path,
            QStringLiteral("位置：第 %1 行第 %2 列").arg(pos.line).arg(pos.column),
            QStringLiteral("请用记事本打开检查（常见问题：缺逗号、多逗号、中文标点、注释）。"),
            QStringLiteral("也可删除该文件后重新打开软件，会自动生成空配置。"),
        }
                                    .join(u'\n'));
    }
    if (!doc.is_object())
        throw HoldingsLoadError(QStringLiteral("持仓配置格式无效（应为对象）：") + path);

    if (const auto it = doc.find("refresh_interval_ms"); it != doc.end()) {
        const auto interval = to_int(*it);
        // The upper limit is 3600000; the lower bound only keeps the cast to int in range.
        if (!interval || *interval > MAX_REFRESH_INTERVAL_MS || *interval < std::numeric_limits<int>::min())
            throw HoldingsLoadError(
                field_error(path, QStringLiteral("refresh_interval_ms 应为不超过 %1 的整数毫秒数（现为 %2）")
                                      .arg(MAX_REFRESH_INTERVAL_MS)
                                      .arg(shown_value(*it))));
        out.refresh_interval_ms = int(*interval);
    } else {
        out.refresh_interval_ms = 3000;
    }

    // Unlike the interval, a capital that does not convert is no error: it counts as not set, the
    // same as a missing or null one.
    out.total_capital.reset();
    if (const auto it = doc.find("total_capital"); it != doc.end() && !it->is_null())
        out.total_capital = to_float(*it);

    const auto holdings_it = doc.find("holdings");
    if (holdings_it != doc.end() && !holdings_it->is_array())
        throw HoldingsLoadError(QStringLiteral("holdings 字段必须是数组：") + path);

    if (holdings_it != doc.end()) {
        int index = 0;
        for (const Json& element : *holdings_it) {
            // Counted before entries that are not objects are skipped, so the number in a message
            // matches the entry's place in the file, starting from 1.
            ++index;
            if (!element.is_object())
                continue;

            std::optional<QString> date;
            const auto stored_it = element.find("bought_date");
            const bool has_stored = stored_it != element.end() && truthy(*stored_it);
            if (has_stored) {
                // An unreadable date does not stop the load; the position simply has none. The
                // file is marked for rewriting whenever the stored value differs from the normal
                // form: "2024/01/05" does, and so does the number 20240105.
                date = normalize_bought_date(json_text(*stored_it));
                if (!stored_it->is_string() || !date || QString::fromStdString(stored_it->get<std::string>()) != *date)
                    out.needs_rewrite = true;
            }
            // The flag matters only without a stored date, and it sets none; it just asks for a
            // rewrite, which writes the flag afresh from is_bought_today().
            if (const auto flag = element.find("bought_today");
                !has_stored && flag != element.end() && old_flag_true(*flag))
                out.needs_rewrite = true;

            const auto code_it = element.find("code");
            if (code_it == element.end() || code_it->is_null())
                throw HoldingsLoadError(field_error(path, QStringLiteral("第 %1 条持仓缺少 code").arg(index)));
            const auto qty_it = element.find("quantity");
            // to_int lets 100, "100" and 100.7 through, the last as 100; a missing field and one
            // that does not convert both stop the load.
            const auto quantity = qty_it == element.end() ? std::nullopt : to_int(*qty_it);
            if (!quantity) {
                const QString detail = QStringLiteral("第 %1 条持仓的 quantity 应为整数").arg(index);
                throw HoldingsLoadError(
                    field_error(path, qty_it == element.end()
                                          ? detail
                                          : detail + QStringLiteral("（现为 %1）").arg(shown_value(*qty_it))));
            }
            const auto cost_it = element.find("cost_price");
            const auto cost = cost_it == element.end() ? std::nullopt : to_float(*cost_it);
            // A cost of 0 is allowed, so code that divides by the cost has to check for it.
            if (!cost || *cost < 0 || *cost >= MAX_PRICE) {
                const QString detail =
                    QStringLiteral("第 %1 条持仓的 cost_price 应为 0 到 10000000 之间的数字").arg(index);
                throw HoldingsLoadError(
                    field_error(path, cost_it == element.end()
                                          ? detail
                                          : detail + QStringLiteral("（现为 %1）").arg(shown_value(*cost_it))));
            }
            const auto name_it = element.find("name");
            const QString name = (name_it == element.end() || name_it->is_null()) ? QString() : json_text(*name_it);

            // Codes are padded on the left to six characters, which restores zeros lost when a
            // code was typed as a number: 1 becomes "000001". Longer codes stay whole.
            out.holdings.append(Holding(json_text(*code_it).rightJustified(6, u'0'), name, *quantity, *cost, date));
        }
    }
}

// Inside a constructor this call runs this class's reload(), even if a derived class overrides it.
// If it throws, no object comes into being.
LocalHoldingsProvider::LocalHoldingsProvider(QString config_path) : m_path(std::move(config_path))
{
    reload();
}

void LocalHoldingsProvider::reload()
{
    // Cleared first, so that a message from an earlier reload does not outlive it.
    m_rewrite_error.clear();
    const QFileInfo info(m_path);
    // A missing file means no positions and no capital, not an error. The interval keeps its
    // value.
    if (!info.exists()) {
        m_holdings.clear();
        m_total_capital.reset();
        return;
    }

    QFile file(m_path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = info.isDir() ? QStringLiteral("这是一个文件夹，不是文件") : file.errorString();
        throw HoldingsLoadError(QStringLiteral("无法读取持仓配置：%1\n%2").arg(m_path, reason));
    }
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading fails, so the error state is checked before
    // a partial file can be parsed.
    if (file.error() != QFileDevice::NoError)
        throw HoldingsLoadError(QStringLiteral("无法读取持仓配置：%1\n%2").arg(m_path, file.errorString()));
    // Closed before any rewrite: Windows does not replace a file that is still open.
    file.close();
    // Seeded with the current interval and capital: if parsing fails before reaching them, the
    // handler below just puts the same values back.
    HoldingsFileContent content{{}, m_refresh_interval_ms, m_total_capital, false};
    try {
        parse_holdings_file(std::move(bytes), m_path, content);
    } catch (...) {
        // The interval and the capital come before the positions in the file's rules
        // and stay taken when a later check fails; the positions stay as they were.
        m_refresh_interval_ms = content.refresh_interval_ms;
        m_total_capital = content.total_capital;
        throw;
    }
    // These are set before the rewrite, because write_file takes the interval and the capital from
    // the members.
    m_refresh_interval_ms = content.refresh_interval_ms;
    m_total_capital = content.total_capital;
    m_holdings = content.holdings;

    if (content.needs_rewrite) {
        // The positions are already loaded; a read-only file only means the tidy-up of
        // old date forms waits for the next successful save.
        try {
            save_holdings(content.holdings);
        } catch (const Error& e) {
            m_rewrite_error = e.message();
            qWarning("%s", qUtf8Printable(m_rewrite_error));
        }
    }
}

void LocalHoldingsProvider::save_holdings(const QList<Holding>& holdings)
{
    write_file(holdings);
}

void LocalHoldingsProvider::save_holdings(const QList<Holding>& holdings, std::optional<double> total_capital)
{
    // Set before the write, since write_file reads the capital from the member.
    m_total_capital = total_capital;
    write_file(holdings);
}

// Runs the same rules as a load over the file on disk, purely as a test, and copies the file only
// when they fail.
void LocalHoldingsProvider::keep_unreadable_file() const
{
    // The file as it is now, which a hand edit may have changed since it was loaded.
    QFile file(m_path);
    // Before the first save there is no file, so there is nothing to keep.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    file.close();
    // A blank file would not parse either, but it holds nothing worth a copy.
    if (bytes.trimmed().isEmpty())
        return;
    HoldingsFileContent content;
    try {
        parse_holdings_file(std::move(bytes), m_path, content);
        return;
    } catch (const std::exception&) {
    }
    keep_damaged_copy_and_tell(m_path);
}

// Writes the document from scratch: keys in the old file that are not set here are not carried
// over. The ordered JSON type keeps the keys in the order they are added.
void LocalHoldingsProvider::write_file(const QList<Holding>& holdings)
{
    OrderedJson doc = OrderedJson::object();
    doc["total_capital"] = m_total_capital ? OrderedJson(*m_total_capital) : OrderedJson(nullptr);
    OrderedJson list = OrderedJson::array();
    for (const Holding& h : holdings) {
        OrderedJson item = OrderedJson::object();
        item["code"] = h.code.toStdString();
        item["name"] = h.name.toStdString();
        item["quantity"] = h.quantity;
        item["cost_price"] = h.cost_price;
        // An absent date is written as null, which truthy() reads back as no date, so it does not
        // trigger another rewrite.
        item["bought_date"] = h.bought_date ? OrderedJson(h.bought_date->toStdString()) : OrderedJson(nullptr);
        item["bought_today"] = h.is_bought_today();
        list.push_back(std::move(item));
    }
    doc["holdings"] = std::move(list);
    doc["refresh_interval_ms"] = m_refresh_interval_ms;
    // Must come before the replacement: it judges what is on disk now, and an exception from it
    // ends the save with the file untouched.
    keep_unreadable_file();
    write_file_atomically(m_path, to_writing_form(doc), FolderAccess::Private);
    // Last, so that a failed write leaves the list in memory as it was.
    m_holdings = holdings;
}

}  // namespace zorvane

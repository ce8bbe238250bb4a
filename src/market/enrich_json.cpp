/*
 * Gives the answer readers a uniform way to walk untrusted JSON. parse_json decodes the body, then
 * object_at, list_at and text_at fetch members through member, which treats absent and blank
 * values as nothing there and raises an Error for a wrong type. Absent values come back as
 * references to shared static constants, so lookups can be chained without null checks.
 */
#include "market/enrich_json.h"

#include "models/errors.h"
#include "models/json_depth.h"

#include <string_view>

namespace zorvane::detail {
namespace {

const Json& null_value()
{
    static const Json value;
    return value;
}

const Json& empty_object()
{
    static const Json value = Json::object();
    return value;
}

const Json& empty_list()
{
    static const Json value = Json::array();
    return value;
}

QString key_text(const char* key)
{
    return QString::fromUtf8(key);
}

}  // namespace

QString current_error_text()
{
    try {
        // Rethrows the exception in flight to learn its type; with none in flight this would end
        // the program.
        throw;
    } catch (const std::exception& e) {
        return error_text(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

void throw_shape_error(const QString& what)
{
    throw Error(QStringLiteral("返回数据格式异常：%1").arg(what));
}

Json parse_json(const QByteArray& body)
{
    const std::string_view text(body.constData(), size_t(body.size()));
    // The nesting depth is measured on the raw text, before any value is built from it.
    if (json_too_deep_at(text))
        throw Error(QStringLiteral("返回内容嵌套层数过多"));
    // The last argument turns off the parser's exceptions; bad input gives a discarded value,
    // which is tested next.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        throw Error(QStringLiteral("返回内容不是有效的JSON"));
    return value;
}

bool is_blank(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return true;
    case Json::value_t::boolean:
        return !value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() == 0;
    case Json::value_t::number_float:
        return value.get<double>() == 0.0;
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        // Json::empty() is false for every string, even "", so strings need the second test.
        return value.empty() || (value.is_string() && value.get_ref<const std::string&>().empty());
    }
    return true;
}

const Json& member(const Json& parent, const char* key)
{
    if (!parent.is_object()) {
        // Lets a chain pass through gaps: for {"data":null}, object_at gives an empty object and
        // list_at on that gives an empty list.
        if (is_blank(parent))
            return null_value();
        throw_shape_error(QStringLiteral("%1 的上一层不是对象").arg(key_text(key)));
    }
    const auto it = parent.find(key);
    // The reference points into the parent or to the static null, so the parent must outlive it.
    return it == parent.end() ? null_value() : *it;
}

const Json& object_at(const Json& parent, const char* key)
{
    const Json& value = member(parent, key);
    if (value.is_object())
        return value;
    if (is_blank(value))
        return empty_object();
    throw_shape_error(QStringLiteral("%1 不是对象").arg(key_text(key)));
}

const Json& list_at(const Json& parent, const char* key)
{
    const Json& value = member(parent, key);
    if (value.is_array())
        return value;
    if (is_blank(value))
        return empty_list();
    throw_shape_error(QStringLiteral("%1 不是列表").arg(key_text(key)));
}

const Json& as_object(const Json& element)
{
    if (!element.is_object())
        throw_shape_error(QStringLiteral("列表元素不是对象"));
    return element;
}

QString text_at(const Json& parent, const char* key)
{
    const Json& value = member(parent, key);
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    // Tested before the number case, so a numeric 0 reads as "" and not as "0".
    if (is_blank(value))
        return {};
    if (value.is_number())
        return QString::fromStdString(value.dump());
    throw_shape_error(QStringLiteral("%1 不是文本").arg(key_text(key)));
}

QString trimmed_text(const Json& parent, const char* key)
{
    return text_at(parent, key).trimmed();
}

QString left_code_points(const QString& text, qsizetype n)
{
    if (n <= 0)
        return {};
    qsizetype i = 0;
    qsizetype count = 0;
    while (i < text.size() && count < n) {
        // A surrogate pair is one character in two UTF-16 units: for an emoji followed by "ab", n
        // = 2 keeps three units. A lone surrogate counts as one character.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        ++count;
    }
    return text.left(i);
}

}  // namespace zorvane::detail

#include "models/json_text.h"

#include "models/json_depth.h"

#include <QList>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace zorvane {

QByteArray to_writing_form(const OrderedJson& value)
{
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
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

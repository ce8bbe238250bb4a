/*
 * Limits JSON nesting at two stages: a scan counts brackets in the text before the parser sees it,
 * and a walk measures values already parsed. Neither recurses, so deep input cannot exhaust the
 * stack here. Thin overloads serve both nlohmann value types through shared templates.
 */
#include "models/json_depth.h"

#include <utility>
#include <vector>

namespace zorvane {
namespace {

template <class J>
J parse_bounded(std::string_view text)
{
    // Too deep a text gives the same discarded value as a syntax error, so callers need one check
    // for both.
    if (json_too_deep_at(text))
        return J(nlohmann::detail::value_t::discarded);
    return J::parse(text.begin(), text.end(), nullptr, false);
}

template <class J>
bool deeper_than(const J& value, int limit)
{
    if (!value.is_structured())
        return false;
    // Each entry: a container and its depth; children are pushed, never recursed into.
    std::vector<std::pair<const J*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        // The entry is copied out, since pop_back and later growth of the vector would invalidate
        // a reference.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > limit)
            return true;
        for (const J& child : *node) {
            if (child.is_structured())
                pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

}  // namespace

std::optional<std::size_t> json_too_deep_at(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // With a limit of 2, "[[[" returns offset 2.
            if (++depth > limit)
                return i;
            break;
        case ']':
        case '}':
            // Stray closing brackets must not push the depth below zero, or they would hide the
            // levels opened after them.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

nlohmann::json parse_bounded_json(std::string_view text)
{
    return parse_bounded<nlohmann::json>(text);
}

nlohmann::ordered_json parse_bounded_ordered_json(std::string_view text)
{
    return parse_bounded<nlohmann::ordered_json>(text);
}

bool json_deeper_than(const nlohmann::json& value, int limit)
{
    return deeper_than(value, limit);
}

bool json_deeper_than(const nlohmann::ordered_json& value, int limit)
{
    return deeper_than(value, limit);
}

}  // namespace zorvane

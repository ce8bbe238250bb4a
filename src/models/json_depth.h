#pragma once

// Nesting limits for JSON that comes from outside (files, service answers, streams).
// nlohmann's parser and destructor are iterative, but printing, copying and comparing a
// value recurse once per level, so a hostile document nested tens of thousands deep
// would overflow the stack wherever it is later printed or copied. Every outside
// document is therefore checked against one limit before its values are used.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace zorvane {

inline constexpr int JSON_MAX_DEPTH = 512;

// The byte offset of the bracket that opens the first level deeper than `limit`
// (brackets inside strings do not count), or nothing when the text stays within it.
// Exact for well-formed JSON; for malformed text it only ever errs on the deep side.
std::optional<std::size_t> json_too_deep_at(std::string_view text, int limit = JSON_MAX_DEPTH);

// Parses outside JSON; a syntax error or nesting deeper than JSON_MAX_DEPTH gives a
// discarded value. Never throws.
nlohmann::json parse_bounded_json(std::string_view text);
nlohmann::ordered_json parse_bounded_ordered_json(std::string_view text);

// Whether a value nests deeper than `limit` (a scalar has depth 0, [] and {} depth 1).
// Walks without recursion, so it is safe on any value the parser produced.
bool json_deeper_than(const nlohmann::json& value, int limit);
bool json_deeper_than(const nlohmann::ordered_json& value, int limit);

}  // namespace zorvane

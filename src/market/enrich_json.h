#pragma once

// Reading the finance services' JSON answers defensively. The services change shape
// without notice and sometimes answer with garbage; these helpers turn every surprise
// into either "no data" (a missing, null or empty member) or an Error whose text names
// the member, never into a crash.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace zorvane::detail {

using Json = nlohmann::json;

// Decodes a body; raises Error when it is not JSON.
Json parse_json(const QByteArray& body);

// Null, false, 0, "", [] and {} count as "nothing there".
bool is_blank(const Json& value);

// The member `key` of `parent`; null when it is absent. A `parent` that is blank reads
// as an empty object; one that is neither blank nor an object is an Error.
const Json& member(const Json& parent, const char* key);

// The member as an object or list; blank gives an empty one, any other type an Error.
const Json& object_at(const Json& parent, const char* key);
const Json& list_at(const Json& parent, const char* key);

// A list element that must be an object.
const Json& as_object(const Json& element);

// The member as text: strings as they are, blank values as "", numbers in their JSON
// form; any other type is an Error.
QString text_at(const Json& parent, const char* key);

// A text with white space removed at both ends (all Unicode white space).
QString trimmed_text(const Json& parent, const char* key);

// The first n characters of a text, counted in Unicode code points.
QString left_code_points(const QString& text, qsizetype n);

// The text of the exception being handled; call only inside a catch block.
QString current_error_text();

// An Error for an answer of an unexpected shape.
[[noreturn]] void throw_shape_error(const QString& what);

}  // namespace zorvane::detail

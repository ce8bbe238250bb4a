#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

namespace zorvane {

using OrderedJson = nlohmann::ordered_json;

// Our JSON files: two-space indent, ": " after keys, non-ASCII as is, shortest
// round-trip floats with ".0" for whole numbers, no final newline.
QByteArray to_writing_form(const OrderedJson& value);

// Where a JSON text fails to parse, in the terms a text editor shows: line and column
// counted from 1, columns in characters. Only meaningful for text that does not parse.
// A document nested deeper than JSON_MAX_DEPTH fails at the bracket that opens the
// level too many, with `too_deep` set.
struct JsonErrorPosition {
    int line = 1;
    int column = 1;
    bool too_deep = false;
};
JsonErrorPosition json_error_position(const QString& text);

}  // namespace zorvane

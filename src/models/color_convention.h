#pragma once

// Which colour means a rising price. Mainland China's markets paint a rise red and a fall
// green ("red_up", the default); most markets abroad do the opposite ("green_up"). The
// convention in force is one setting of the whole process: every view that colours a
// direction (ball, panel, chart, the terminal's colours) asks for it when it paints.

#include <QString>
#include <optional>

namespace zorvane {

enum class ColorConvention { RedUp, GreenUp };

// The stored form: "red_up" or "green_up"; anything else is no convention.
QString color_convention_key(ColorConvention convention);
std::optional<ColorConvention> color_convention_from_key(const QString& key);

// The convention in force (RedUp until set). Safe to read from any thread.
ColorConvention color_convention();
void set_color_convention(ColorConvention convention);

// The two direction colours and the grey of no change, as "#RRGGBB".
inline constexpr const char* RED_HEX = "#E53935";
inline constexpr const char* GREEN_HEX = "#43A047";
inline constexpr const char* FLAT_HEX = "#9E9E9E";

// The colour of a rise and of a fall under the convention in force (or the one given).
QString up_color(ColorConvention convention = color_convention());
QString down_color(ColorConvention convention = color_convention());

}  // namespace zorvane

/*
 * Holds the process-wide colour convention in one atomic and translates conventions to stored keys
 * and hex colours.
 */
#include "models/color_convention.h"

#include <atomic>

namespace zorvane {
namespace {

std::atomic<ColorConvention> g_convention{ColorConvention::RedUp};

}  // namespace

QString color_convention_key(ColorConvention convention)
{
    return convention == ColorConvention::GreenUp ? QStringLiteral("green_up") : QStringLiteral("red_up");
}

std::optional<ColorConvention> color_convention_from_key(const QString& key)
{
    // The match is exact, case included; for an unknown key the caller chooses the fallback.
    if (key == u"red_up")
        return ColorConvention::RedUp;
    if (key == u"green_up")
        return ColorConvention::GreenUp;
    return std::nullopt;
}

ColorConvention color_convention()
{
    // Relaxed order is enough because no other data is published together with this value.
    return g_convention.load(std::memory_order_relaxed);
}

void set_color_convention(ColorConvention convention)
{
    g_convention.store(convention, std::memory_order_relaxed);
}

QString up_color(ColorConvention convention)
{
    return QString::fromLatin1(convention == ColorConvention::GreenUp ? GREEN_HEX : RED_HEX);
}

QString down_color(ColorConvention convention)
{
    return QString::fromLatin1(convention == ColorConvention::GreenUp ? RED_HEX : GREEN_HEX);
}

}  // namespace zorvane

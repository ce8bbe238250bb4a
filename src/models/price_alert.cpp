/*
 * Maps alert conditions to their stored keys and display labels, and keys back to conditions. The
 * way back compares against condition_key, so the key spellings live in one switch; a new
 * condition must also join the list in condition_from_key, or its stored key will not be
 * recognised.
 */
#include "models/price_alert.h"

namespace zorvane {

QString condition_key(PriceAlert::Condition condition)
{
    switch (condition) {
    case PriceAlert::Condition::PriceAtLeast:
        return QStringLiteral("price_ge");
    case PriceAlert::Condition::PriceAtMost:
        return QStringLiteral("price_le");
    case PriceAlert::Condition::RiseAtLeast:
        return QStringLiteral("rise_ge");
    case PriceAlert::Condition::FallAtLeast:
        return QStringLiteral("fall_ge");
    }
    return {};
}

std::optional<PriceAlert::Condition> condition_from_key(const QString& key)
{
    // The match is exact, including case; an empty or unknown key gives nullopt.
    for (const auto c : {PriceAlert::Condition::PriceAtLeast, PriceAlert::Condition::PriceAtMost,
                         PriceAlert::Condition::RiseAtLeast, PriceAlert::Condition::FallAtLeast}) {
        if (condition_key(c) == key)
            return c;
    }
    return std::nullopt;
}

QString condition_label(PriceAlert::Condition condition)
{
    switch (condition) {
    case PriceAlert::Condition::PriceAtLeast:
        return QStringLiteral("价格 ≥");
    case PriceAlert::Condition::PriceAtMost:
        return QStringLiteral("价格 ≤");
    case PriceAlert::Condition::RiseAtLeast:
        return QStringLiteral("涨幅 ≥ %");
    case PriceAlert::Condition::FallAtLeast:
        return QStringLiteral("跌幅 ≥ %");
    }
    return {};
}

}  // namespace zorvane

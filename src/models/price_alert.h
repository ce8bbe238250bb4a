#pragma once

#include <QString>
#include <optional>

namespace zorvane {

// One price alert: a stock, a condition and its threshold (a price in yuan, or a
// percentage for the two change conditions: 5 means 5 %).
struct PriceAlert {
    enum class Condition { PriceAtLeast, PriceAtMost, RiseAtLeast, FallAtLeast };

    QString code;  // six digits
    QString name;  // as resolved when the alert was made; the quote's name wins when shown
    Condition condition = Condition::PriceAtLeast;
    double threshold = 0.0;

    bool operator==(const PriceAlert&) const = default;
};

// The stored key of a condition ("price_ge", "price_le", "rise_ge", "fall_ge") and back.
QString condition_key(PriceAlert::Condition condition);
std::optional<PriceAlert::Condition> condition_from_key(const QString& key);

// The label of a condition as the settings page and the notification show it:
// "价格 ≥", "价格 ≤", "涨幅 ≥ %", "跌幅 ≥ %".
QString condition_label(PriceAlert::Condition condition);

}  // namespace zorvane

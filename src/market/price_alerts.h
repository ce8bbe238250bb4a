#pragma once

#include "models/price_alert.h"
#include "models/records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace zorvane {

// Whether the condition holds for a quote; a quote without a price never triggers.
bool alert_condition_met(const PriceAlert& alert, const Quote& quote);

// The notification text, e.g. "贵州茅台 价格 ≥ 1500.00（现价 1502.30）".
QString alert_message(const PriceAlert& alert, const Quote& quote);

// Watches a list of alerts across refreshes. An alert fires once when its condition
// becomes true and is disarmed until a later quote shows the condition false again.
// A stock missing from a refresh's quotes leaves its alerts as they were.
class PriceAlertMonitor {
public:
    void set_alerts(const QList<PriceAlert>& alerts);
    const QList<PriceAlert>& alerts() const { return m_alerts; }

    // The six-digit codes to quote for the alerts.
    QList<QString> codes() const;

    // Checks every alert against one refresh's quotes (by code) and returns the messages
    // of the alerts that fire now, in the alerts' order.
    QList<QString> check(const QHash<QString, Quote>& quotes);

private:
    QList<PriceAlert> m_alerts;
    QList<bool> m_armed;
};

}  // namespace zorvane

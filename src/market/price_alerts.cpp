/*
 * Decides when a price alert's condition holds for a quote, words the notification, and keeps
 * watch over a list of alerts between refreshes. The condition test and the message share one
 * rounding of the percentage, so they agree on the figure. The monitor pairs each alert with an
 * armed flag by list position; replacing the list carries flags over, and each check updates them.
 */
#include "market/price_alerts.h"

#include <cmath>

namespace zorvane {

namespace {

// The change as the panel shows it (two decimals), so an alert at 5 % fires when the
// panel reads "+5.00%".
double shown_change_pct(const Quote& quote)
{
    return std::round(quote.change_pct() * 100.0) / 100.0;
}

}  // namespace

bool alert_condition_met(const PriceAlert& alert, const Quote& quote)
{
    // Written as a negation so that NaN is rejected too. A price of 0 would otherwise satisfy
    // every "at most" alert with a positive threshold.
    if (!(quote.price > 0.0) || !std::isfinite(quote.price))
        return false;
    switch (alert.condition) {
    case PriceAlert::Condition::PriceAtLeast:
        return quote.price >= alert.threshold;
    case PriceAlert::Condition::PriceAtMost:
        return quote.price <= alert.threshold;
    case PriceAlert::Condition::RiseAtLeast:
        return quote.prev_close > 0.0 && shown_change_pct(quote) >= alert.threshold;
    case PriceAlert::Condition::FallAtLeast:
        // The threshold is a positive size of fall: a change of -5.20 becomes 5.20 and meets a
        // threshold of 5.
        return quote.prev_close > 0.0 && -shown_change_pct(quote) >= alert.threshold;
    }
    return false;
}

QString alert_message(const PriceAlert& alert, const Quote& quote)
{
    const QString name = !quote.name.isEmpty() ? quote.name : !alert.name.isEmpty() ? alert.name : alert.code;
    const QString price = QString::number(quote.price, 'f', 2);
    switch (alert.condition) {
    case PriceAlert::Condition::PriceAtLeast:
    case PriceAlert::Condition::PriceAtMost:
        return QStringLiteral("%1 %2 %3（现价 %4）")
            .arg(name, condition_label(alert.condition), QString::number(alert.threshold, 'f', 2), price);
    case PriceAlert::Condition::RiseAtLeast:
    case PriceAlert::Condition::FallAtLeast: {
        const QString label =
            alert.condition == PriceAlert::Condition::RiseAtLeast ? QStringLiteral("涨幅 ≥") : QStringLiteral("跌幅 ≥");
        const double pct = shown_change_pct(quote);
        return QStringLiteral("%1 %2 %3%（现价 %4，%5%6%）")
            .arg(name, label, QString::number(alert.threshold, 'f', 2), price,
                 pct > 0 ? QStringLiteral("+") : QString(), QString::number(pct, 'f', 2));
    }
    }
    return {};
}

void PriceAlertMonitor::set_alerts(const QList<PriceAlert>& alerts)
{
    // Alerts that stay the same keep their state, so saving the page does not re-fire an
    // alert whose condition still holds.
    QList<bool> armed;
    armed.reserve(alerts.size());
    for (const PriceAlert& alert : alerts) {
        const qsizetype old = m_alerts.indexOf(alert);
        // An alert not in the old list starts armed, so it fires at the next check if its
        // condition already holds.
        armed.append(old >= 0 ? m_armed.at(old) : true);
    }
    m_alerts = alerts;
    m_armed = armed;
}

QList<QString> PriceAlertMonitor::codes() const
{
    QList<QString> out;
    for (const PriceAlert& alert : m_alerts) {
        if (!out.contains(alert.code))
            out.append(alert.code);
    }
    return out;
}

QList<QString> PriceAlertMonitor::check(const QHash<QString, Quote>& quotes)
{
    QList<QString> fired;
    for (qsizetype i = 0; i < m_alerts.size(); ++i) {
        const auto it = quotes.constFind(m_alerts.at(i).code);
        if (it == quotes.constEnd())
            continue;
        const bool met = alert_condition_met(m_alerts.at(i), *it);
        if (met && m_armed.at(i))
            fired.append(alert_message(m_alerts.at(i), *it));
        // With "at least 10", prices 9.90, 10.10, 10.20, 9.80, 10.00 fire at the second and fifth
        // only.
        m_armed[i] = !met;
    }
    return fired;
}

}  // namespace zorvane

/*
 * Stands in for a broker connection: it can be constructed and asked for its name, but
 * get_holdings and reload both throw NotImplementedError, so callers must be ready for that.
 */
#include "holdings/broker.h"

#include "models/errors.h"

namespace zorvane {

BrokerHoldingsProvider::BrokerHoldingsProvider(QString broker_name) : m_broker_name(std::move(broker_name)) {}

QList<Holding> BrokerHoldingsProvider::get_holdings() const
{
    throw NotImplementedError(
        QStringLiteral("券商对接尚未实现。请先使用 LocalHoldingsProvider，或在此类中接入具体券商接口。"));
}

void BrokerHoldingsProvider::reload()
{
    throw NotImplementedError(QStringLiteral("券商对接尚未实现。"));
}

QString BrokerHoldingsProvider::source_name() const
{
    return QStringLiteral("券商对接(") + m_broker_name + QStringLiteral(")");
}

}  // namespace zorvane

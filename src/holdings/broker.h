#pragma once

#include "holdings/base.h"

namespace zorvane {

// A placeholder for a future broker connection; it names itself and refuses to work.
class BrokerHoldingsProvider : public HoldingsProvider {
public:
    explicit BrokerHoldingsProvider(QString broker_name = QStringLiteral("未配置"));

    QList<Holding> get_holdings() const override;
    void reload() override;
    QString source_name() const override;

private:
    QString m_broker_name;
};

}  // namespace zorvane

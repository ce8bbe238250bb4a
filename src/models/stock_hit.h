#pragma once

#include <QMetaType>
#include <QString>

namespace zorvane {

// One A-share candidate of the stock lookup.
struct StockHit {
    QString code;    // six digits, zero-padded: "000001"
    QString name;    // as the service gives it, risk marks (*ST) included; may be empty
    QString symbol;  // market-prefixed symbol ("sz000001"); empty when unknown
};

}  // namespace zorvane

Q_DECLARE_METATYPE(zorvane::StockHit)

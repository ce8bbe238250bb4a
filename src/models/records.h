#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace zorvane {

// One position of the user. Codes read from the holdings file are always six digits.
struct Holding {
    QString code;
    QString name;
    qint64 quantity = 0;
    double cost_price = 0.0;
    std::optional<QString> bought_date;  // ISO date (2024-01-05) or absent

    Holding() = default;
    Holding(QString code, QString name, qint64 quantity, double cost_price,
            std::optional<QString> bought_date = std::nullopt);

    bool is_bought_today() const;
    QString padded_code() const;
    QString market_prefix() const;    // "sh", "sz" or "bj"
    QString sina_symbol() const;      // sh600519
    QString eastmoney_secid() const;  // 1.600519
};

struct Quote {
    QString code;
    QString name;
    double price = 0.0;
    double prev_close = 0.0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    qint64 volume = 0;
    double amount = 0.0;
    // The exchange moment the service stamped the quote with ("2026-10-13", "15:00:03");
    // empty when the service sent none.
    QString date;
    QString time;

    Quote() = default;
    Quote(QString code, QString name, double price, double prev_close, double open = 0.0, double high = 0.0,
          double low = 0.0, qint64 volume = 0, double amount = 0.0);

    double change() const { return price - prev_close; }
    double change_pct() const;
};

struct PositionPnL {
    Holding holding;
    std::optional<Quote> quote;
    double today_pnl = 0.0;
    double position_pnl = 0.0;
    double change_pct = 0.0;

    PositionPnL() = default;
    PositionPnL(Holding holding, std::optional<Quote> quote, double today_pnl = 0.0, double position_pnl = 0.0,
                double change_pct = 0.0);

    QString code() const { return holding.code; }
    QString name() const;
    double price() const { return quote ? quote->price : 0.0; }
};

struct AccountSnapshot {
    QList<PositionPnL> positions;
    double today_pnl = 0.0;
    double position_pnl = 0.0;
    QString updated_at;  // HH:MM:SS, empty until the first refresh
    // The quote service that gave the prices ("sina", "tencent", "eastmoney"), and the
    // line that names a fall-back to the user (empty while the first service serves).
    QString quote_source = QStringLiteral("sina");
    QString quote_source_note;
};

struct MinuteBar {
    QString time;  // 09:31
    double price = 0.0;
    double avg_price = 0.0;
    qint64 volume = 0;

    MinuteBar() = default;
    MinuteBar(QString time, double price, double avg_price = 0.0, qint64 volume = 0);
};

}  // namespace zorvane

Q_DECLARE_METATYPE(zorvane::Holding)
Q_DECLARE_METATYPE(zorvane::Quote)
Q_DECLARE_METATYPE(zorvane::PositionPnL)
Q_DECLARE_METATYPE(zorvane::AccountSnapshot)
Q_DECLARE_METATYPE(zorvane::MinuteBar)

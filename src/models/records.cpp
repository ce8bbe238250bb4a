/*
 * Derives market symbols, percentages and display names from the plain holding, quote and position
 * records. Both service symbols are built from market_prefix and padded_code, so a change to the
 * exchange rule reaches both. The derived values are computed on each call, not stored.
 */
#include "models/records.h"

#include "models/clock.h"

namespace zorvane {

Holding::Holding(QString code_, QString name_, qint64 quantity_, double cost_price_,
                 std::optional<QString> bought_date_)
    : code(std::move(code_)), name(std::move(name_)), quantity(quantity_), cost_price(cost_price_),
      bought_date(std::move(bought_date_))
{
}

bool Holding::is_bought_today() const
{
    if (!bought_date || bought_date->isEmpty())
        return false;
    // The dates are compared as text, so only the zero-padded form matches: "2024-1-5" never
    // equals "2024-01-05".
    return *bought_date == today_local().toString(QStringLiteral("yyyy-MM-dd"));
}

QString Holding::padded_code() const
{
    // "1" becomes "000001"; a code of six or more characters is returned unchanged.
    return code.rightJustified(6, QLatin1Char('0'));
}

QString Holding::market_prefix() const
{
    // Beijing codes start with 4, 8 or 92; Shanghai codes with 5 (funds), 6 (A shares) or
    // 9 (B shares); everything else trades in Shenzhen.
    const QString padded = padded_code();
    const QChar first = padded.isEmpty() ? QChar() : padded.front();
    // This test must come before the Shanghai one: "920001" also starts with 9 and would otherwise
    // be given "sh".
    if (first == u'4' || first == u'8' || padded.startsWith(u"92"))
        return QStringLiteral("bj");
    if (first == u'5' || first == u'6' || first == u'9')
        return QStringLiteral("sh");
    return QStringLiteral("sz");
}

QString Holding::sina_symbol() const
{
    return market_prefix() + padded_code();
}

QString Holding::eastmoney_secid() const
{
    // Eastmoney counts Beijing with Shenzhen: market 0.
    return (market_prefix() == u"sh" ? QStringLiteral("1.") : QStringLiteral("0.")) + padded_code();
}

Quote::Quote(QString code_, QString name_, double price_, double prev_close_, double open_, double high_, double low_,
             qint64 volume_, double amount_)
    : code(std::move(code_)), name(std::move(name_)), price(price_), prev_close(prev_close_), open(open_), high(high_),
      low(low_), volume(volume_), amount(amount_)
{
}

double Quote::change_pct() const
{
    // Without a positive previous close there is no base to divide by, so the change counts as
    // zero. With a close of 10 and a price of 11 the result is 10.0.
    if (prev_close <= 0)
        return 0.0;
    return change() / prev_close * 100.0;
}

PositionPnL::PositionPnL(Holding holding_, std::optional<Quote> quote_, double today_pnl_, double position_pnl_,
                         double change_pct_)
    : holding(std::move(holding_)), quote(std::move(quote_)), today_pnl(today_pnl_), position_pnl(position_pnl_),
      change_pct(change_pct_)
{
}

QString PositionPnL::name() const
{
    // The quote's name wins over the stored one, which serves when the quote is absent or
    // nameless.
    if (quote && !quote->name.isEmpty())
        return quote->name;
    return holding.name;
}

MinuteBar::MinuteBar(QString time_, double price_, double avg_price_, qint64 volume_)
    : time(std::move(time_)), price(price_), avg_price(avg_price_), volume(volume_)
{
}

}  // namespace zorvane

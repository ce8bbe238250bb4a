#include "market/quote.h"

#include "net/endpoints.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace zorvane {
namespace {

// The lenient number rule of the quote services: empty or unreadable fields are 0.
double number_or_zero(const QString& field)
{
    bool ok = false;
    const double value = field.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

}  // namespace

HeaderList finance_default_headers()
{
    return {
        {"User-Agent", BROWSER_USER_AGENT},
        {"Referer", SINA_REFERER},
        {"Connection", "close"},
    };
}

QuoteService::QuoteService(double timeout) : m_timeout(timeout), m_http(finance_default_headers()) {}

std::optional<QString> QuoteService::preferred_trends_host() const
{
    std::lock_guard lock(m_mutex);
    return m_preferred_trends_host;
}

void QuoteService::set_preferred_trends_host(const std::optional<QString>& host)
{
    std::lock_guard lock(m_mutex);
    m_preferred_trends_host = host;
}

double resolve_trade_price(double current, double bid, double ask, double open)
{
    if (current > 0)
        return current;
    if (bid > 0 && ask > 0)
        return std::fabs(bid - ask) < 1e-8 ? bid : (bid + ask) / 2.0;
    if (bid > 0)
        return bid;
    if (ask > 0)
        return ask;
    return open;
}

QHash<QString, Quote> parse_sina_quotes(const QString& text)
{
    static const QRegularExpression line_re(QStringLiteral(R"re(hq_str_(\w+)="([^"]*)")re"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QHash<QString, Quote> quotes;
    auto it = line_re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString payload = m.captured(2);
        if (payload.isEmpty())
            continue;
        const QStringList f = payload.split(u',');
        if (f.size() < 32)
            continue;
        const QString code = m.captured(1).mid(2);
        const auto num = [&f](int i) { return i < f.size() ? number_or_zero(f.at(i)) : 0.0; };
        const double price = resolve_trade_price(num(3), num(6), num(7), num(1));
        const double high = num(4);
        const double low = num(5);
        const double volume = num(8);
        // A volume that is not finite cannot become a share count: skip the line.
        if (!std::isfinite(volume) || std::fabs(volume) > 9.0e18)
            continue;
        quotes.insert(code, Quote(code, f.at(0), price, num(2), num(1), high == 0 ? price : high,
                                  low == 0 ? price : low, qint64(std::trunc(volume)), num(9)));
    }
    return quotes;
}

QHash<QString, Quote> QuoteService::fetch_quotes(const QList<Holding>& holdings) const
{
    if (holdings.isEmpty())
        return {};
    QStringList symbols;
    symbols.reserve(holdings.size());
    for (const Holding& h : holdings)
        symbols.append(h.sina_symbol());
    const QString url = endpoints().sina_quote + QStringLiteral("/list=") + symbols.join(u',');
    const HttpTimeouts timeouts{1500, int(std::lround(std::min(3.0, m_timeout) * 1000)), m_limits.quotes_ms};
    const HttpResponse response = m_http.get(url, {}, {{"Referer", SINA_REFERER}}, timeouts);
    return parse_sina_quotes(response.text_gbk());
}

MinuteSeries QuoteService::fetch_minute_bars(const Holding& holding)
{
    const Endpoints hosts = endpoints();
    try {
        MinuteSeries series = fetch_eastmoney_minutes(
            m_http, m_timeout, holding.eastmoney_secid(),
            trends_host_order(hosts, preferred_trends_host()),
            [this](const QString& host) { set_preferred_trends_host(host); }, m_limits.minute_bars_ms);
        if (!series.bars.isEmpty())
            return series;
    } catch (...) {
        // Whatever went wrong at Eastmoney, Tencent gets its turn and its answer or
        // failure is the one the chart shows.
    }
    return fetch_tencent_minutes(m_http, m_timeout, hosts.tencent_data, holding.sina_symbol(),
                                 m_limits.minute_bars_ms);
}

}  // namespace zorvane

#pragma once

// Answers of the finance services for the market enrichment tests and benchmarks, built
// from the recorded sample answers, and a sleep function that only writes down the pauses.

#include "fake_server.h"

#include "models/records.h"
#include "market/market_enrich.h"

#include <QDate>
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

namespace zorvane::test {

inline Holding moutai()
{
    return Holding(QStringLiteral("600519"), QStringLiteral("贵州茅台"), 100, 1500.0);
}

inline Holding ping_an_bank()
{
    return Holding(QStringLiteral("000001"), QStringLiteral("平安银行"), 1000, 12.0);
}

// Records the pauses a service asks for instead of sleeping.
struct SleepLog {
    std::vector<double> seconds;

    MarketEnrichService::SleepFunction function()
    {
        return [this](double s) { seconds.push_back(s); };
    }
};

// For tests that do not look at the pauses.
inline MarketEnrichService::SleepFunction no_pauses()
{
    return [](double) {};
}

inline nlohmann::json fixture_json(const QString& name)
{
    const QByteArray bytes = read_fixture(name);
    return nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

inline QByteArray dump(const nlohmann::json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// JSON inside a JSONP callback: "cb({...});" gives "{...}".
inline QByteArray strip_jsonp(const QByteArray& text)
{
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    return text.mid(open + 1, close - open - 1);
}

// A series that rises by `step` every day.
inline CloseSeries rising_closes(int count, double start = 10.0, double step = 0.1)
{
    CloseSeries closes;
    for (int i = 0; i < count; ++i)
        closes.push_back(start + step * i);
    return closes;
}

inline std::string bar_date(std::size_t i)
{
    return QDate(2026, 1, 1).addDays(qint64(i)).toString(Qt::ISODate).toStdString();
}

// Full precision, so the service reads back exactly the doubles of the series.
inline std::string price_text(double price)
{
    return QString::number(price, 'g', 17).toStdString();
}

// An Eastmoney kline answer (the recorded sample with its row repeated) with these closes
// in field 2 of the rows.
inline QByteArray em_kline_answer(const CloseSeries& closes)
{
    nlohmann::json answer = fixture_json(QStringLiteral("em_kline_600519.json"));
    const QStringList fields = QString::fromStdString(answer["data"]["klines"][0].get<std::string>()).split(u',');
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = 0; i < closes.size(); ++i) {
        QStringList row = fields;
        row[0] = QString::fromStdString(bar_date(i));
        row[2] = QString::fromStdString(price_text(closes[i]));
        rows.push_back(row.join(u',').toStdString());
    }
    answer["data"]["klines"] = rows;
    return dump(answer);
}

// A Sina daily kline answer (list of bar objects, the recorded bar repeated).
inline QByteArray sina_kline_answer(const CloseSeries& closes)
{
    const nlohmann::json sample = fixture_json(QStringLiteral("sina_kline_money_finance.json")).at(0);
    nlohmann::json bars = nlohmann::json::array();
    for (std::size_t i = 0; i < closes.size(); ++i) {
        nlohmann::json bar = sample;
        bar["day"] = bar_date(i);
        bar["close"] = price_text(closes[i]);
        bars.push_back(bar);
    }
    return dump(bars);
}

// A Tencent forward-adjusted kline answer for `symbol`, rows under `list` ("qfqday" or "day").
inline QByteArray tencent_kline_answer(const QString& symbol, const CloseSeries& closes, const char* list = "qfqday")
{
    nlohmann::json answer = fixture_json(QStringLiteral("tencent_fqkline.json"));
    nlohmann::json stock = answer["data"]["sh600519"];
    stock.erase("qfqday");
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = 0; i < closes.size(); ++i)
        rows.push_back({bar_date(i), "1.00", price_text(closes[i]), "1.00", "1.00", "100.000"});
    stock[list] = rows;
    answer["data"] = {{symbol.toStdString(), stock}};
    return dump(answer);
}

// The first line of the recorded Tencent quote answer (Moutai), as the service sends it: GBK.
inline Reply tencent_quote_reply()
{
    const QString text = QString::fromUtf8(read_fixture(QStringLiteral("tencent_qt.txt")));
    return Reply::gbk(text.section(u'\n', 0, 0) + u'\n');
}

// Every endpoint of a full fetch answers at once with data, from the recorded samples.
inline void route_all_good(FakeServer& server)
{
    server.route("GET", "/api/qt/stock/get", Reply::json(read_fixture(QStringLiteral("em_stock_get_scaled.json"))));
    server.route("GET", "/api/qt/ulist.np/get",
                 Reply::json(strip_jsonp(read_fixture(QStringLiteral("em_ulist_fundflow_2020.txt")))));
    server.route("GET", "/api/qt/stock/kline/get", Reply::json(em_kline_answer(rising_closes(120))));
    server.route("GET", "/PC_HSF10/CompanySurvey/PageAjax",
                 Reply::json(read_fixture(QStringLiteral("em_f10_companysurvey_SHAPE.json"))));
    server.route("GET", "/PC_HSF10/BusinessAnalysis/PageAjax",
                 Reply::json(read_fixture(QStringLiteral("em_f10_businessanalysis_SHAPE.json"))));
    server.route("GET", "/PC_HSF10/CoreConception/PageAjax",
                 Reply::json(read_fixture(QStringLiteral("em_f10_coreconception.json"))));
    server.route("GET", "/PC_HSF10/NewFinanceAnalysis/ZYZBAjaxNew",
                 Reply::json(read_fixture(QStringLiteral("em_f10_zyzb_SHAPE.json"))));
    server.route("GET", "/PC_HSF10/NewsBulletin/PageAjax",
                 Reply::json(read_fixture(QStringLiteral("em_f10_newsbulletin_SHAPE.json"))));
    server.route("GET", "/api/security/ann", Reply::json(read_fixture(QStringLiteral("em_announcements_600519.json"))));
}

}  // namespace zorvane::test

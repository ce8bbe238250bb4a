#pragma once

#include <QByteArray>
#include <QString>

namespace zorvane {

// Base address (scheme://host[:port]) of every finance host the program talks to. The
// defaults are the live public hosts; config/endpoints.json may point any of them
// elsewhere (the offline simulator, tests, or a host that moved).
struct Endpoints {
    QString sina_quote;
    QString sina_suggest;
    QString sina_market;
    QString eastmoney_delay;
    QString eastmoney_history;
    QString eastmoney_live;
    QString eastmoney_f10;
    QString eastmoney_announcement;
    QString tencent_quote;
    QString tencent_data;

    static Endpoints defaults();
    // The defaults overlaid with the file's keys; a missing or malformed file gives the
    // defaults, a key that is not a non-empty string is ignored.
    static Endpoints load(const QString& file_path);
};

// The defaults overlaid with an endpoints file's bytes (the rule of Endpoints::load).
Endpoints parse_endpoints(const QByteArray& bytes);

// The endpoints in force for this process (thread-safe copy).
Endpoints endpoints();
void set_endpoints(const Endpoints& endpoints);

// Referer pages of the services' own portals; they stay the live addresses whatever host
// the requests go to.
inline constexpr const char* SINA_REFERER = "https://finance.sina.com.cn/";
inline constexpr const char* EASTMONEY_QUOTE_REFERER = "https://quote.eastmoney.com/";
inline constexpr const char* EASTMONEY_DATA_REFERER = "https://data.eastmoney.com/";
inline constexpr const char* EASTMONEY_F10_REFERER = "https://emweb.securities.eastmoney.com/";
inline constexpr const char* TENCENT_REFERER = "https://gu.qq.com/";

// The desktop browser User-Agent sent with every finance request.
inline constexpr const char* BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/122.0.0.0 Safari/537.36";

// The "ut" token the Eastmoney trends2 and kline requests carry.
inline constexpr const char* EASTMONEY_UT = "9b2e7c05d4a1f638e0c9a7b15d2f4e86";

}  // namespace zorvane

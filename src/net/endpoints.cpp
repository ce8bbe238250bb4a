/*
 * Builds sets of base addresses from built-in defaults overlaid with JSON, and keeps the set the
 * process uses. Loading and parsing only return a set; it takes effect once passed to
 * set_endpoints, and endpoints then gives out copies of it.
 */
#include "net/endpoints.h"

#include "models/json_depth.h"

#include <QFile>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zorvane {
namespace {
// Guards g_endpoints. Readers and writers copy the whole set under it, so a reader never sees some
// addresses from the old set and some from the new.
std::mutex g_mutex;
Endpoints g_endpoints = Endpoints::defaults();

QString trim_base(QString base)
{
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}
}  // namespace

Endpoints Endpoints::defaults()
{
    Endpoints e;
    e.sina_quote = QStringLiteral("https://hq.sinajs.cn");
    e.sina_suggest = QStringLiteral("https://suggest3.sinajs.cn");
    e.sina_market = QStringLiteral("https://money.finance.sina.com.cn");
    e.eastmoney_delay = QStringLiteral("https://push2delay.eastmoney.com");
    e.eastmoney_history = QStringLiteral("https://push2his.eastmoney.com");
    e.eastmoney_live = QStringLiteral("https://push2.eastmoney.com");
    e.eastmoney_f10 = QStringLiteral("https://emweb.securities.eastmoney.com");
    e.eastmoney_announcement = QStringLiteral("https://np-anotice-stock.eastmoney.com");
    e.tencent_quote = QStringLiteral("https://qt.gtimg.cn");
    e.tencent_data = QStringLiteral("https://web.ifzq.gtimg.cn");
    return e;
}

Endpoints Endpoints::load(const QString& file_path)
{
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly))
        return defaults();
    const QByteArray bytes = file.readAll();
    return parse_endpoints(bytes);
}

Endpoints parse_endpoints(const QByteArray& bytes)
{
    Endpoints e = Endpoints::defaults();
    // A UTF-8 byte order mark, as some editors write, is skipped before parsing.
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const auto doc = parse_bounded_json(std::string_view(body.constData(), size_t(body.size())));
    // Text that does not parse, or whose top level is not an object, such as an array, leaves
    // every default in place.
    if (doc.is_discarded() || !doc.is_object())
        return e;
    // A value that leaves no address once its trailing slashes go ("/", "//") is
    // ignored like an empty one, so the default stays.
    const auto take = [&doc](const char* key, QString& field) {
        const auto it = doc.find(key);
        if (it == doc.end() || !it->is_string())
            return;
        const QString base = trim_base(QString::fromStdString(it->get<std::string>()));
        if (!base.trimmed().isEmpty())
            field = base;
    };
    // Each key is handled by itself, so one bad value does not affect the others. A new address
    // needs a line here as well as a default.
    take("sina_quote", e.sina_quote);
    take("sina_suggest", e.sina_suggest);
    take("sina_market", e.sina_market);
    take("eastmoney_delay", e.eastmoney_delay);
    take("eastmoney_history", e.eastmoney_history);
    take("eastmoney_live", e.eastmoney_live);
    take("eastmoney_f10", e.eastmoney_f10);
    take("eastmoney_announcement", e.eastmoney_announcement);
    take("tencent_quote", e.tencent_quote);
    take("tencent_data", e.tencent_data);
    return e;
}

Endpoints endpoints()
{
    // The caller gets its own copy, which a later set_endpoints does not change.
    std::lock_guard lock(g_mutex);
    return g_endpoints;
}

void set_endpoints(const Endpoints& e)
{
    std::lock_guard lock(g_mutex);
    g_endpoints = e;
}

}  // namespace zorvane

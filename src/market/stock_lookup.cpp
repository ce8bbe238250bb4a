#include "market/stock_lookup.h"

#include "net/endpoints.h"
#include "models/errors.h"
#include "net/http.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <cmath>
#include <exception>

namespace zorvane {
namespace {

bool is_ascii_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString pad_code(const QString& code)
{
    return code.rightJustified(6, u'0');
}

// "sh600519" where a name should be: the service repeats the symbol when it has no name.
bool looks_like_symbol(const QString& name)
{
    if (name.size() <= 2)
        return false;
    const QString prefix = name.left(2);
    return (prefix == u"sh" || prefix == u"sz" || prefix == u"bj") && is_ascii_digits(name.mid(2));
}

// Risk marks ("*ST", "ST") and spaces left out, so "*ST 某某" and "某某" compare equal.
QString without_risk_marks(QString name)
{
    return name.remove(u'*').remove(QStringLiteral("ST")).remove(u' ');
}

}  // namespace

// The keyword goes into the request's path: a "/" left as it is would let typed text such
// as "../x" change which path the host is asked for, so it is encoded like every other
// reserved character.
QByteArray suggest_keyword(const QString& query)
{
    return QUrl::toPercentEncoding(query.trimmed());
}

QList<StockHit> _parse_suggest_payload(const QString& text)
{
    static const QRegularExpression assignment(QStringLiteral(R"re(suggestvalue="([^"]*)")re"));
    const QRegularExpressionMatch m = assignment.match(text);
    if (!m.hasMatch())
        return {};
    const QString content = m.captured(1);
    QList<StockHit> hits;
    for (const QString& raw : content.split(u';')) {
        const QString record = raw.trimmed();
        if (record.isEmpty())
            continue;
        const QStringList f = record.split(u',');
        if (f.size() < 5)
            continue;
        // 11 and 12 are A-shares; funds, Hong Kong and US stocks have other types.
        if (f.at(1) != u"11" && f.at(1) != u"12")
            continue;
        const QString code_field = f.at(2).trimmed();
        const QString code = pad_code(code_field);
        // An empty code field would pad to "000000", a stock that does not exist.
        if (code_field.isEmpty() || code.size() != 6 || !is_ascii_digits(code))
            continue;
        QString name = (f.at(4).isEmpty() ? f.at(0) : f.at(4)).trimmed();
        if (looks_like_symbol(name))
            name = f.at(4).trimmed();
        hits.append(StockHit{code, name, f.at(3)});
    }
    return hits;
}

QList<StockHit> suggest_a_shares(const QString& query, double timeout)
{
    if (query.trimmed().isEmpty())
        return {};
    const QString url = endpoints().sina_suggest + QStringLiteral("/suggest/type=11&key=") +
                        QString::fromLatin1(suggest_keyword(query));
    const HeaderList headers{{"User-Agent", BROWSER_USER_AGENT}, {"Referer", SINA_REFERER}};
    // The same limit for connecting, for each wait on the answer and for the whole
    // exchange: the holdings editor blocks its window meanwhile.
    const int ms = int(std::lround(timeout * 1000.0));
    const HttpResponse response = HttpClient().get(url, {}, headers, HttpTimeouts{ms, ms, ms});
    return _parse_suggest_payload(decode_gbk(response.body));
}

StockResolution resolve_stock_candidates(const QString& query, double timeout)
{
    const QString q = query.trimmed();
    if (q.isEmpty())
        throw InvalidInputError(QStringLiteral("请输入股票代码或名称"));

    if (is_ascii_digits(q) && q.size() <= 6) {
        const QString code = pad_code(q);
        QList<StockHit> hits;
        try {
            hits = suggest_a_shares(code, timeout);
        } catch (...) {
            // A code is usable without the service: the name can come later from the quotes.
            return {StockHit{code, {}, {}}, {}};
        }
        for (const StockHit& hit : hits) {
            if (hit.code == code)
                return {hit, {}};
        }
        // None of the candidates is this stock: their names belong to other codes.
        return {StockHit{code, {}, {}}, {}};
    }

    QList<StockHit> hits;
    try {
        hits = suggest_a_shares(q, timeout);
    } catch (const std::exception& e) {
        throw InvalidInputError(QStringLiteral("查询失败：") + error_text(e));
    } catch (...) {
        throw InvalidInputError(QStringLiteral("查询失败：未知错误"));
    }
    if (hits.isEmpty())
        throw InvalidInputError(QStringLiteral("未找到股票：") + q);

    for (const StockHit& hit : hits) {
        if (hit.name == q)
            return {hit, {}};
    }
    const QString bare_query = QString(q).remove(u' ');
    for (const StockHit& hit : hits) {
        if (without_risk_marks(hit.name) == bare_query)
            return {hit, {}};
    }
    // Part of a name: one stock whose name holds it is the one meant; several (平安:
    // 平安银行 and 中国平安) are for the user to choose from, as are candidates that
    // the service found by other means (pinyin, a former name).
    QList<StockHit> containing;
    for (const StockHit& hit : hits) {
        if (hit.name.contains(q))
            containing.append(hit);
    }
    if (containing.size() == 1)
        return {containing.first(), {}};
    if (containing.size() > 1)
        return {std::nullopt, containing};
    if (hits.size() == 1)
        return {hits.first(), {}};
    return {std::nullopt, hits};
}

StockHit resolve_stock_query(const QString& query, double timeout)
{
    const StockResolution resolution = resolve_stock_candidates(query, timeout);
    return resolution.hit ? *resolution.hit : resolution.candidates.first();
}

}  // namespace zorvane

// Parsing one Sina answer for 500 symbols and building the snapshot of 500 holdings:
// the work of every refresh, done every 3 s.

#include "holdings/pnl.h"
#include "market/quote.h"

#include <QStringEncoder>
#include <benchmark/benchmark.h>

using namespace zorvane;

namespace {

QList<Holding> make_holdings(int n)
{
    QList<Holding> holdings;
    for (int i = 0; i < n; ++i) {
        const QString code = QString::number(i % 2 ? 600000 + i : 1 + i).rightJustified(6, u'0');
        holdings.append(Holding(code, QStringLiteral("股票%1").arg(i), 100 * (i + 1), 10.0 + i * 0.01));
    }
    return holdings;
}

QString make_answer(const QList<Holding>& holdings)
{
    QString text;
    for (const Holding& h : holdings) {
        text += QStringLiteral(
                    "var hq_str_%1=\"%2,11.730,11.730,11.570,11.770,11.550,11.570,11.580,99493686,"
                    "1157375141.240,520200,11.570,1435600,11.560,903000,11.550,200000,11.540,226000,"
                    "11.530,24600,11.580,14100,11.590,281082,11.600,68740,11.610,115500,11.620,"
                    "2026-10-13,15:36:00,00,D|60500|699985.000\";\n")
                    .arg(h.sina_symbol(), h.name);
    }
    return text;
}

void BM_parse_sina_500(benchmark::State& state)
{
    const QString answer = make_answer(make_holdings(500));
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_sina_quotes(answer));
}
BENCHMARK(BM_parse_sina_500)->Unit(benchmark::kMicrosecond);

void BM_decode_and_parse_sina_500(benchmark::State& state)
{
    const QByteArray bytes = QStringEncoder("GBK").encode(make_answer(make_holdings(500)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_sina_quotes(decode_gbk(bytes)));
}
BENCHMARK(BM_decode_and_parse_sina_500)->Unit(benchmark::kMicrosecond);

void BM_snapshot_500(benchmark::State& state)
{
    const QList<Holding> holdings = make_holdings(500);
    const QHash<QString, Quote> quotes = parse_sina_quotes(make_answer(holdings));
    for (auto _ : state)
        benchmark::DoNotOptimize(build_account_snapshot(holdings, quotes));
}
BENCHMARK(BM_snapshot_500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Parsing one Sina answer for 500 symbols and building the snapshot of 500 holdings:
// the work of every refresh, done every 3 s. References, in the same run: a plain
// tokenizer that only cuts the same answer into its fields, and a bare loop that adds up
// shares times price over the same holdings and quotes.

#include "holdings/pnl.h"
#include "market/quote.h"

#include "compare.h"

#include <QStringEncoder>
#include <benchmark/benchmark.h>

using namespace zorvane;

namespace {

// Even i gives a code from 1 + i and odd i one from 600000 + i, zero-padded to six digits: 0, 1, 2
// become 000001, 600001, 000003. No code repeats within the 500, so none overwrites another when
// quotes are later looked up by code.
QList<Holding> make_holdings(int n)
{
    QList<Holding> holdings;
    for (int i = 0; i < n; ++i) {
        const QString code = QString::number(i % 2 ? 600000 + i : 1 + i).rightJustified(6, u'0');
        holdings.append(Holding(code, QStringLiteral("股票%1").arg(i), 100 * (i + 1), 10.0 + i * 0.01));
    }
    return holdings;
}

// Writes one line of 34 comma-separated fields for each holding. Symbol and name alone differ
// between lines; the figures are constant, so 500 holdings give 17,000 non-empty fields.
QString make_answer(const QList<Holding>& holdings)
{
    QString text;
    for (const Holding& h : holdings) {
        // The two-argument arg() fills both markers in one pass, so a percent sign inside a name
        // is not taken for a marker.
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
    // encode() returns a proxy that does its work on conversion. Naming QByteArray, not auto,
    // makes the encoding happen here, outside the timed loop.
    const QByteArray bytes = QStringEncoder("GBK").encode(make_answer(make_holdings(500)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_sina_quotes(decode_gbk(bytes)));
}
BENCHMARK(BM_decode_and_parse_sina_500)->Unit(benchmark::kMicrosecond);

// The fields of every line, found and counted, nothing read into numbers.
qsizetype tokenize(const QString& answer)
{
    qsizetype fields = 0;
    // tokenize() yields views into the answer one at a time, so no field is copied; the answer
    // must outlive the loop.
    for (const QStringView line : QStringView(answer).tokenize(u'\n')) {
        const qsizetype open = line.indexOf(u'"');
        const qsizetype close = line.lastIndexOf(u'"');
        // Skips the empty piece after the last newline, and a line with a single quote mark, where
        // open and close are the same position.
        if (open < 0 || close <= open)
            continue;
        for (const QStringView field : line.sliced(open + 1, close - open - 1).tokenize(u','))
            fields += field.isEmpty() ? 0 : 1;
    }
    return fields;
}

void BM_reference_tokenize_500(benchmark::State& state)
{
    const QString answer = make_answer(make_holdings(500));
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenize(answer));
}
BENCHMARK(BM_reference_tokenize_500)->Unit(benchmark::kMicrosecond);

void BM_reference_decode_and_tokenize_500(benchmark::State& state)
{
    const QByteArray bytes = QStringEncoder("GBK").encode(make_answer(make_holdings(500)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenize(decode_gbk(bytes)));
}
BENCHMARK(BM_reference_decode_and_tokenize_500)->Unit(benchmark::kMicrosecond);

void BM_snapshot_500(benchmark::State& state)
{
    const QList<Holding> holdings = make_holdings(500);
    // The quotes come from the same holdings, so the codes match, and they are parsed before the
    // loop to keep that cost out of the figure.
    const QHash<QString, Quote> quotes = parse_sina_quotes(make_answer(holdings));
    for (auto _ : state)
        benchmark::DoNotOptimize(build_account_snapshot(holdings, quotes));
}
BENCHMARK(BM_snapshot_500)->Unit(benchmark::kMicrosecond);

// Market value and today's P&L summed straight from the hash, no records built.
void BM_reference_sum_500(benchmark::State& state)
{
    const QList<Holding> holdings = make_holdings(500);
    const QHash<QString, Quote> quotes = parse_sina_quotes(make_answer(holdings));
    for (auto _ : state) {
        double value = 0;
        double today = 0;
        for (const Holding& h : holdings) {
            const auto it = quotes.constFind(h.code);
            if (it == quotes.constEnd())
                continue;
            value += double(h.quantity) * it->price;
            today += double(h.quantity) * it->change();
        }
        // Both sums are otherwise unused; without these two calls the compiler could drop the
        // arithmetic being timed.
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(today);
    }
}
BENCHMARK(BM_reference_sum_500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Names must equal the registered ones exactly, since a pair with an unknown name is left out
    // of the table silently. Decoding counts on both sides of the second pair, which draws its
    // ratio towards 1. No goals are set, so just ratios are printed.
    return bench::run_compared(argc, argv,
                               {{"BM_parse_sina_500", "BM_reference_tokenize_500"},
                                {"BM_decode_and_parse_sina_500", "BM_reference_decode_and_tokenize_500"},
                                {"BM_snapshot_500", "BM_reference_sum_500"}});
}

/*
 * Decides when each quote service may be asked and turns the result into text and snapshot fields.
 * A fetch asks take_turn for a source, reserves a moment for its host, and then reports succeeded,
 * failed or abandon; all_failed marks a fetch that no source served. The rests and host times sit
 * behind one mutex per state object, while the replaceable clock is shared by the whole process
 * under its own lock. The state never reads the clock itself: callers pass in the time.
 */
#include "market/quote_sources.h"

#include <QThread>
#include <algorithm>
#include <chrono>

namespace zorvane {
namespace {

std::mutex g_clock_mutex;
QuoteClock g_clock;

size_t index_of(QuoteSource source)
{
    // The enumerator's value is the slot in m_rest, so the enumerators must keep counting from 0
    // without gaps.
    return size_t(source);
}

}  // namespace

QString quote_source_key(QuoteSource source)
{
    switch (source) {
    case QuoteSource::Sina:
        return QStringLiteral("sina");
    case QuoteSource::Tencent:
        return QStringLiteral("tencent");
    case QuoteSource::Eastmoney:
        return QStringLiteral("eastmoney");
    }
    return {};
}

QString quote_source_label(QuoteSource source)
{
    switch (source) {
    case QuoteSource::Sina:
        return QStringLiteral("新浪");
    case QuoteSource::Tencent:
        return QStringLiteral("腾讯");
    case QuoteSource::Eastmoney:
        return QStringLiteral("东方财富");
    }
    return {};
}

QString quote_source_note(const QuoteFetch& fetch)
{
    if (fetch.source == QUOTE_SOURCES.front())
        return {};
    QStringList why;
    // Both values go into one arg call, so a "%1" inside a reason is left as it stands and not
    // filled in.
    for (const QuoteSourceFailure& f : fetch.passed_over)
        why.append(QStringLiteral("%1不可用：%2").arg(quote_source_label(f.source), f.reason));
    QString note = QStringLiteral("行情源：") + quote_source_label(fetch.source);
    if (!why.isEmpty())
        note += QStringLiteral("（%1）").arg(why.join(u'；'));
    return note;
}

QString combined_failure_text(const QList<QuoteSourceFailure>& failures)
{
    QStringList parts;
    for (const QuoteSourceFailure& f : failures)
        parts.append(quote_source_label(f.source) + u'：' + f.reason);
    return parts.join(u'；');
}

void set_snapshot_source(AccountSnapshot& snapshot, const QuoteFetch& fetch)
{
    snapshot.quote_source = quote_source_key(fetch.source);
    snapshot.quote_source_note = quote_source_note(fetch);
}

QString no_quotes_text()
{
    return QStringLiteral("没有返回所问股票的行情");
}

QuoteRequest quote_request(const QList<Holding>& holdings, const QStringList& index_symbols)
{
    QuoteRequest request;
    request.codes.reserve(holdings.size());
    request.symbols.reserve(holdings.size());
    request.secids.reserve(holdings.size());
    for (const Holding& h : holdings) {
        request.codes.append(h.code);
        request.symbols.append(h.sina_symbol());
        request.secids.append(h.eastmoney_secid());
    }
    for (const QString& symbol : index_symbols) {
        // The symbols list already holds the stocks here, so an index that is also held as a stock
        // stays out of index_symbols, and split_answer then files it under the stocks.
        if (symbol.size() < 3 || request.symbols.contains(symbol) || request.index_symbols.contains(symbol))
            continue;
        request.index_symbols.append(symbol);
        request.symbols.append(symbol);
        // Eastmoney counts Shenzhen and Beijing as market 0.
        request.secids.append((symbol.startsWith(u"sh") ? QStringLiteral("1.") : QStringLiteral("0.")) + symbol.mid(2));
    }
    return request;
}

void split_answer(const QHash<QString, Quote>& by_symbol, const QuoteRequest& request, QHash<QString, Quote>& quotes,
                  QHash<QString, Quote>& indices)
{
    for (auto it = by_symbol.cbegin(); it != by_symbol.cend(); ++it) {
        // Indices keep the full symbol as key because codes can collide: sh000001 and sz000001
        // both have the code 000001.
        if (!request.index_symbols.isEmpty() && request.index_symbols.contains(it.key()))
            indices.insert(it.key(), it.value());
        else
            quotes.insert(it->code, it.value());
    }
}

QuoteClock system_quote_clock()
{
    QuoteClock clock;
    // A steady clock keeps rests and pacing unaffected when the system time is changed.
    clock.now_ms = [] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    };
    clock.sleep_ms = [](qint64 ms) {
        // In small steps, so a worker asked to stop does not sit out the whole wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (QThread* thread = QThread::currentThread(); thread && thread->isInterruptionRequested())
                return;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            // At least 1 ms, since a remainder below a millisecond truncates to 0 and would spin;
            // at most 50 ms, which bounds how late a stop request is noticed. After such a stop
            // the full wait has not passed.
            QThread::msleep(std::clamp<qint64>(left.count(), 1, 50));
        }
    };
    return clock;
}

QuoteClock quote_clock()
{
    // The lock covers only the copying, so a caller sleeping on its copy doesn't block others. A
    // clock lacking either function counts as empty.
    std::lock_guard lock(g_clock_mutex);
    if (g_clock.now_ms && g_clock.sleep_ms)
        return g_clock;
    return system_quote_clock();
}

void set_quote_clock(QuoteClock clock)
{
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

qint64 QuoteSourceState::rest_ms(int failures)
{
    qint64 rest = FIRST_REST_MS;
    // Doubling stops once the cap is reached, so a large count cannot overflow. Five failures give
    // 480 s; the sixth reaches 960 s and is cut to 600 s.
    for (int i = 1; i < failures && rest < LONGEST_REST_MS; ++i)
        rest *= 2;
    return std::min(rest, LONGEST_REST_MS);
}

bool QuoteSourceState::take_turn(QuoteSource source, qint64 now_ms)
{
    std::lock_guard lock(m_mutex);
    Rest& rest = m_rest[index_of(source)];
    // After a fetch that no source served, this lets everyone through without marking a probe,
    // whatever rest is left.
    if (rest.failures == 0 || !m_last_fetch_served)
        return true;
    if (rest.probing || now_ms < rest.until_ms)
        return false;
    // The mark holds back other callers until succeeded, failed or abandon clears it, so whoever
    // takes a turn must end it with one of these.
    rest.probing = true;
    return true;
}

void QuoteSourceState::succeeded(QuoteSource source)
{
    std::lock_guard lock(m_mutex);
    m_rest[index_of(source)] = Rest();
    m_last_fetch_served = true;
}

void QuoteSourceState::abandon(QuoteSource source)
{
    std::lock_guard lock(m_mutex);
    // The rest's end and the failure count stay, so the next caller may probe at once.
    m_rest[index_of(source)].probing = false;
}

void QuoteSourceState::failed(QuoteSource source, const QString& reason, qint64 now_ms)
{
    std::lock_guard lock(m_mutex);
    Rest& rest = m_rest[index_of(source)];
    ++rest.failures;
    // The count is raised first, so a first failure rests for rest_ms(1), 30 s from now_ms.
    rest.until_ms = now_ms + rest_ms(rest.failures);
    rest.probing = false;
    rest.reason = reason;
}

void QuoteSourceState::all_failed()
{
    std::lock_guard lock(m_mutex);
    m_last_fetch_served = false;
}

QString QuoteSourceState::last_reason(QuoteSource source) const
{
    std::lock_guard lock(m_mutex);
    return m_rest[index_of(source)].reason;
}

int QuoteSourceState::failures(QuoteSource source) const
{
    std::lock_guard lock(m_mutex);
    return m_rest[index_of(source)].failures;
}

qint64 QuoteSourceState::reserve_host(const QString& host, qint64 now_ms)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_host_last_ms.find(host);
    // Reservations queue up: with the last one at 9000, a call at 10000 gets 11000 and a second
    // call at 10000 gets 13000. The caller does the waiting.
    const qint64 at = it == m_host_last_ms.end() ? now_ms : std::max(now_ms, it->second + HOST_FLOOR_MS);
    m_host_last_ms[host] = at;
    return at;
}

}  // namespace zorvane

/*
 * Runs the commands that print market figures: each checks its arguments, loads the configuration,
 * asks the services and writes finished text to standard output, with service failures going to
 * standard error. load_holdings has to come before any request, because it puts the configured
 * endpoints and the colour convention in force. The profit line and the positions table share
 * run_snapshot, which prints once or loops for a watch, and differ only in the frame function they
 * hand it. Quote, lookup and chart make their requests directly and need the loaded holdings only
 * for those settings.
 */
#include "cli/cli_commands.h"
#include "storage/ui_settings.h"
#include "market/market_hours.h"

#include "cli/cli_chart.h"
#include "cli/cli_config.h"
#include "cli/cli_pnl.h"
#include "cli/cli_terminal.h"
#include "cli/cli_text.h"
#include "holdings/pnl.h"
#include "market/quote.h"
#include "market/quote_sources.h"
#include "market/stock_lookup.h"
#include "models/clock.h"
#include "models/errors.h"
#include "models/formatting.h"
#include "platform/console.h"

namespace zorvane::cli {
namespace {

const QString DASH = QStringLiteral("—");

// The chart window waits 3 s for its data; the refresh uses the service's default.
constexpr double CHART_TIMEOUT = 3.0;

// Called before anything is loaded or fetched, so a stray argument costs no request; only the
// first one is named in the message.
void require_no_arguments(const Options& options)
{
    if (!options.positional.isEmpty())
        throw UsageError{QStringLiteral("%1 命令不带参数：%2").arg(options.command, options.positional.first())};
}

// Ctrl-C ends a watch at once: the line being redrawn is closed first so the shell's
// prompt starts on a fresh line.
void leave_watch()
{
    end_line_and_exit(130);
}

// Registered on the watch path alone; a single snapshot returns before reaching it.
void end_watch_on_interrupt()
{
    on_console_interrupt(leave_watch);
}

// An interval given on the command line wins over the one stored with the holdings. Both have a
// floor of 500 ms: 0.2 s becomes 200 and is raised to 500, while 1.5 s gives 1500.
int watch_interval_ms(const Options& options, const LocalHoldingsProvider& provider)
{
    if (options.watch_seconds)
        return std::max(500, int(*options.watch_seconds * 1000.0));
    return std::max(500, provider.refresh_interval_ms());
}

// Fetches and prints a snapshot of the holdings once, or again and again with --watch.
// `frame` renders one snapshot; on a terminal `clear_before` goes in front of each redraw.
template <typename Frame>
int run_snapshot(const Options& options, Frame frame, const QString& clear_before)
{
    // The holdings are read once, before the loop, so edits to the file during a watch show only
    // after a restart.
    const auto provider = load_holdings();
    const QList<Holding> holdings = provider->get_holdings();
    const QuoteService service;
    const auto fetch = [&] {
        // Without holdings there is nothing to ask for, so an empty snapshot is built with no
        // request.
        if (holdings.isEmpty())
            return build_account_snapshot({}, {});
        const QuoteFetch quotes = service.fetch_quotes_with_source(holdings);
        AccountSnapshot snapshot = build_account_snapshot(holdings, quotes.quotes);
        set_snapshot_source(snapshot, quotes);
        return snapshot;
    };
    // A single run turns a failed fetch into status 1, whereas a watch reports it and tries again
    // on the next round.
    if (!options.watch) {
        try {
            const AccountSnapshot snapshot = fetch();
            write_out(frame(snapshot));
            return 0;
        } catch (const std::exception& e) {
            write_err(QStringLiteral("刷新失败：") + error_text(e) + u'\n');
            return 1;
        }
    }
    end_watch_on_interrupt();
    const bool terminal = stdout_is_terminal();
    const int interval = watch_interval_ms(options, *provider);
    const bool slow_outside_sessions = get_pause_outside_sessions(ui_settings_path_for(provider->path()));
    // The loop has no exit of its own; the process ends through leave_watch.
    for (;;) {
        try {
            const AccountSnapshot snapshot = fetch();
            // The clearing sequence goes out together with the new frame and only after the fetch
            // succeeded, so the old figures stay on screen while a request runs. Piped output
            // never gets it.
            write_out((terminal ? clear_before : QString()) + frame(snapshot));
        } catch (const std::exception& e) {
            write_err(QStringLiteral("刷新失败：") + error_text(e) + u'\n');
        }
        // The desktop's cadence: the interval during the sessions, a minute outside them
        // unless the user turned slowing down off, and the first figures of a session at once.
        sleep_unless_interrupted(refresh_delay_ms(now_local(), interval, slow_outside_sessions));
    }
}

// Rows follow the order of the codes, not that of the hash, which has none to rely on. A code
// without a quote becomes a row of dashes.
QString quote_table(const QStringList& codes, const QHash<QString, Quote>& quotes, bool colour)
{
    const Row header{{QStringLiteral("代码")}, {QStringLiteral("名称")},   {QStringLiteral("现价")},
                     {QStringLiteral("涨跌")}, {QStringLiteral("涨跌幅")}, {QStringLiteral("今开")},
                     {QStringLiteral("最高")}, {QStringLiteral("最低")},   {QStringLiteral("昨收")}};
    const auto price = [](double v) { return v > 0 ? format_pnl(v, false) : DASH; };
    QList<Row> rows;
    for (const QString& code : codes) {
        const auto it = quotes.constFind(code);
        if (it == quotes.constEnd()) {
            rows.append({{code}, {DASH}, {DASH}, {DASH}, {DASH}, {DASH}, {DASH}, {DASH}, {DASH}});
            continue;
        }
        const Quote& q = *it;
        // The change and its percentage mean something only when both prices are present;
        // otherwise they show dashes in the flat tone, though the row keeps whatever other prices
        // it has.
        const bool priced = q.price > 0 && q.prev_close > 0;
        const Tone tone = priced ? tone_of(q.change()) : Tone::Flat;
        rows.append({{code},
                     {q.name.isEmpty() ? DASH : q.name},
                     {price(q.price), tone},
                     {priced ? format_pnl(q.change()) : DASH, tone},
                     {priced ? format_pct(q.change_pct()) : DASH, tone},
                     {price(q.open)},
                     {price(q.high)},
                     {price(q.low)},
                     {price(q.prev_close)}});
    }
    return render_table(header, rows, {true, true, false, false, false, false, false, false, false}, colour);
}

}  // namespace

int run_pnl(const Options& options)
{
    require_no_arguments(options);
    const bool colour = colour_wanted();
    const QString format = options.format;
    // The lambda holds copies of the format and the colour choice, so each redraw of a watch uses
    // the values settled at the start.
    const auto frame = [format, colour](const AccountSnapshot& s) -> QString {
        if (format == u"json")
            return QString::fromUtf8(pnl_json(s)) + u'\n';
        if (format == u"waybar")
            return QString::fromUtf8(pnl_waybar(s)) + u'\n';
        // This text is written as it comes; the other formats get their line end here.
        if (format == u"i3blocks")
            return pnl_i3blocks(s);
        // Any format not matched above is printed as the plain text line.
        return pnl_line(s, colour) + u'\n';
    };
    // On a terminal the one line is rewritten where it stands.
    if (options.watch && format == u"text" && stdout_is_terminal()) {
        // No line end here: the carriage return and the erase sequence work on the line the cursor
        // is on, so a newline would leave each old line standing above the new one.
        const auto inline_frame = [colour](const AccountSnapshot& s) { return pnl_line(s, colour); };
        return run_snapshot(options, inline_frame, QStringLiteral("\r\x1b[K"));
    }
    // With no clearing sequence, the frames of a watch follow one another, which suits programs
    // that read a line per update.
    return run_snapshot(options, frame, QString());
}

int run_positions(const Options& options)
{
    require_no_arguments(options);
    const bool colour = colour_wanted();
    const bool watch = options.watch;
    const auto frame = [colour, watch](const AccountSnapshot& s) {
        QString text = positions_table(s, colour);
        // The time is added only in a watch. When the output is piped, a blank line follows it to
        // separate one table from the next, since nothing is cleared there.
        if (watch)
            text += QStringLiteral("更新于 %1\n").arg(s.updated_at) +
                    (stdout_is_terminal() ? QString() : QStringLiteral("\n"));
        return text;
    };
    // Moves the cursor to the top left and clears the screen, as a table of several rows cannot be
    // rewritten with a carriage return.
    return run_snapshot(options, frame, QStringLiteral("\x1b[H\x1b[2J"));
}

int run_quote(const Options& options)
{
    if (options.positional.isEmpty())
        throw UsageError{QStringLiteral("quote 需要至少一个股票代码")};
    // A code typed twice stays twice in the list and gets two rows.
    QStringList codes;
    for (const QString& typed : options.positional)
        codes << stock_code(typed);
    // The service takes holdings, so each code is wrapped in one with no name and zeros for the
    // rest.
    QList<Holding> holdings;
    for (const QString& code : codes)
        holdings.append(Holding(code, QString(), 0, 0.0));
    load_holdings();  // for the endpoints beside it
    try {
        const QHash<QString, Quote> quotes = QuoteService().fetch_quotes(holdings);
        // A code the service does not know is said so, not shown as a row of dashes.
        QStringList known;
        QStringList unknown;
        for (const QString& code : std::as_const(codes))
            (quotes.contains(code) ? known : unknown).append(code);
        if (!known.isEmpty())
            write_out(quote_table(known, quotes, colour_wanted()));
        for (const QString& code : std::as_const(unknown))
            write_err(QStringLiteral("未找到股票：%1\n").arg(code));
        // One unknown code is enough for status 1, even though the table of the known ones was
        // printed.
        return unknown.isEmpty() ? 0 : 1;
    } catch (const std::exception& e) {
        // Every service answered, and none knew any of the codes: they do not exist.
        QList<QuoteSourceFailure> none_known;
        for (const QuoteSource source : QUOTE_SOURCES)
            none_known.append({source, no_quotes_text()});
        // The failure is recognised by its text: it must equal the message built for every source
        // in QUOTE_SOURCES reporting no quotes. If even one source failed in another way, such as
        // a timeout, the texts differ and the general message below is used. A change to the
        // wording or order on one side alone would break the match.
        if (error_text(e) == combined_failure_text(none_known)) {
            for (const QString& code : std::as_const(codes))
                write_err(QStringLiteral("未找到股票：%1\n").arg(code));
            return 1;
        }
        write_err(QStringLiteral("刷新失败：") + error_text(e) + u'\n');
        return 1;
    }
}

int run_lookup(const Options& options)
{
    // Several words are joined into one query, so a name with spaces needs no quotes; blanks alone
    // count as no query.
    const QString query = options.positional.join(u' ').trimmed();
    if (query.isEmpty())
        throw UsageError{QStringLiteral("请输入股票代码或名称")};
    // Called for its effect on the endpoints; the provider is dropped. It stands outside the try
    // block, so an unreadable holdings file leaves as its own exception instead of being reported
    // as a failed lookup.
    load_holdings();
    QList<StockHit> hits;
    try {
        hits = suggest_a_shares(query);
    } catch (const std::exception& e) {
        write_err(QStringLiteral("查询失败：") + error_text(e) + u'\n');
        return 1;
    }
    // An empty answer is not an exception but still ends with status 1, so scripts can tell it
    // from a match.
    if (hits.isEmpty()) {
        write_err(QStringLiteral("未找到股票：%1\n").arg(query));
        return 1;
    }
    QList<Row> rows;
    for (const StockHit& hit : hits)
        rows.append({{hit.code}, {hit.name.isEmpty() ? DASH : hit.name}, {hit.symbol.isEmpty() ? DASH : hit.symbol}});
    // The blank header exists only to be cut off again: everything up to and including the first
    // newline is removed. Colour is off, so the lines hold no escape codes.
    QString table = render_table({{}, {}, {}}, rows, {true, true, true}, false);
    table.remove(0, table.indexOf(u'\n') + 1);  // no header: one stock per line for scripts
    write_out(table);
    return 0;
}

int run_chart(const Options& options)
{
    if (options.positional.size() != 1)
        throw UsageError{QStringLiteral("chart 需要一个股票代码")};
    const QString code = stock_code(options.positional.first());
    load_holdings();
    const Holding holding(code, QString(), 0, 0.0);
    QuoteService service(CHART_TIMEOUT);
    MinuteSeries series;
    try {
        // The bars are essential and are fetched first; if they fail, the command ends before
        // anything is printed.
        series = service.fetch_minute_bars(holding);
    } catch (const std::exception& e) {
        write_err(QStringLiteral("分时加载失败：") + error_text(e) + u'\n');
        return 1;
    }
    std::optional<Quote> quote;
    try {
        const QHash<QString, Quote> quotes = service.fetch_quotes({holding});
        if (const auto it = quotes.constFind(code); it != quotes.constEnd())
            quote = *it;
    } catch (const std::exception&) {
        // The header then takes its figures from the minute bars.
    }
    const bool colour = colour_wanted();
    QString out = chart_header(code, quote, series, colour);
    // Room for the high/low label after the plot.
    const int width = terminal_width() - 10;
    const QString chart = block_chart(series, width, options.height, colour);
    // A day without usable bars still prints the header, with this notice in place of the plot,
    // and returns 0.
    out += chart.isEmpty() ? QStringLiteral("暂无分时数据\n") : chart;
    write_out(out);
    return 0;
}

}  // namespace zorvane::cli

/*
 * Turns the stored profit journal into command output. run_history settles the date range, reads
 * the days and passes them to the writer that the format option names, with history_table as the
 * fallback. The days are read in full before anything is written, so a failed read leaves standard
 * output empty and returns 1.
 */
#include "cli/cli_history.h"

#include "cli/cli_config.h"
#include "cli/cli_terminal.h"
#include "cli/cli_text.h"
#include "journal/journal_export.h"
#include "journal/journal_rules.h"
#include "models/formatting.h"

#include <QDate>

namespace zorvane::cli {
namespace {

const QString DASH = QStringLiteral("—");

Cell pct_cell(const std::optional<double>& pct)
{
    // No rate gives a bare dash without a tone, so it cannot be mistaken for a real 0%.
    return pct ? Cell{format_pct(*pct), tone_of(*pct)} : Cell{DASH};
}

}  // namespace

QString history_table(const QList<JournalDay>& days, bool colour)
{
    const Row header{{QStringLiteral("日期")},     {QStringLiteral("今日盈亏")}, {QStringLiteral("收益率")},
                     {QStringLiteral("持仓盈亏")}, {QStringLiteral("市值")},     {QStringLiteral("记录")}};
    QList<Row> rows;
    for (const JournalDay& d : days) {
        rows.append({{d.date},
                     {money(d.today_pnl), tone_of(d.today_pnl)},
                     pct_cell(d.today_pct),
                     {money(d.position_pnl), tone_of(d.position_pnl)},
                     {money(d.market_value, false)},
                     {d.filled_in ? QStringLiteral("补录") : QString()}});
    }
    const PeriodSummary total = summarize(days);
    // The blank cells keep this row six cells wide, like the header and the day rows.
    rows.append({{QStringLiteral("合计 %1 天").arg(total.days)},
                 {money(total.pnl), tone_of(total.pnl)},
                 pct_cell(total.pct),
                 {},
                 {},
                 {}});
    return render_table(header, rows, {true, false, false, false, false, true}, colour);
}

int run_history(const Options& options)
{
    // Thrown outside the try below, which catches JournalError alone, so the caller has to handle
    // it.
    if (!options.positional.isEmpty())
        throw UsageError{QStringLiteral("history 命令不带参数：%1").arg(options.positional.first())};
    QString from = options.from;
    QString to = options.to;
    if (!options.month.isEmpty()) {
        // A month replaces any from and to. For "2024-02" first is 2024-02-01; one month on and
        // one day back gives 2024-02-29, so month lengths and leap years need no table.
        const QDate first = QDate::fromString(options.month + QStringLiteral("-01"), Qt::ISODate);
        from = first.toString(Qt::ISODate);
        to = first.addMonths(1).addDays(-1).toString(Qt::ISODate);
    }
    QList<JournalDay> days;
    try {
        JournalStore store(journal_path_for(holdings_path()));
        store.open(true);
        days = store.days(from, to);
    } catch (const JournalError& e) {
        write_err(QStringLiteral("收益记录无法读取：") + e.message() + u'\n');
        return 1;
    }
    if (options.format == u"json")
        write_out(journal_json(days));
    else if (options.format == u"csv")
        write_out(journal_csv(days));
    else
        write_out(history_table(days, colour_wanted()));
    return 0;
}

}  // namespace zorvane::cli

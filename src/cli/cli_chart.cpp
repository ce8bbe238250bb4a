/*
 * Turns a day's minute bars into terminal text: a block plot with a time axis, and a header line
 * of figures. Both parts take only bars that session_slot can place and whose price is above zero,
 * so the plot and the bar-derived figures rest on the same minutes. Nothing is printed here and no
 * state is kept between calls; the caller joins the returned strings and writes them.
 */
#include "cli/cli_chart.h"

#include "cli/cli_text.h"
#include "market/session_axis.h"
#include "models/formatting.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace zorvane::cli {
namespace {

constexpr int SLOTS = SESSION_SLOTS;
const QString DASH = QStringLiteral("—");
// Eighth blocks, from one eighth to a full cell.
const char32_t BLOCKS[] = {U' ', U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█'};

// A price of zero or less counts as missing and shows as a dash.
QString price_text(double price)
{
    return price > 0 ? format_pnl(price, false) : DASH;
}

}  // namespace

std::optional<int> session_slot(const QString& time)
{
    // The terminal's chart has no room for the call auction: its minutes are left out.
    const std::optional<int> minute = session_minute_of(time);
    if (!minute || is_auction_minute(*minute))
        return std::nullopt;
    return session_slot_of(time, false);
}

QString block_chart(const MinuteSeries& series, int width, int height, bool colour)
{
    // Above SLOTS columns, some columns could never receive a minute, so the width stops there.
    width = std::clamp(width, 10, SLOTS);
    height = std::max(1, height);
    // The last price of each column; columns after the last bar stay empty, gaps before it
    // keep the price of the column to their left.
    std::vector<std::optional<double>> column(static_cast<size_t>(width));
    // Stays -1 when no bar is usable, which is how the empty result below is recognised.
    int last_column = -1;
    for (const MinuteBar& bar : series.bars) {
        const auto slot = session_slot(bar.time);
        if (!slot || bar.price <= 0)
            continue;
        // Integer division lets neighbouring slots share a column: at half of SLOTS, slots 10 and
        // 11 both land in column 5. The later bar in the list overwrites the earlier one, so the
        // bars must come in time order. Slots must stay below SLOTS, or the index would leave the
        // vector.
        const int c = *slot * width / SLOTS;
        column[size_t(c)] = bar.price;
        last_column = std::max(last_column, c);
    }
    if (last_column < 0)
        return {};
    // Columns before the first usable bar stay empty, because there is no price to carry yet.
    std::optional<double> carry;
    for (int c = 0; c <= last_column; ++c) {
        if (column[size_t(c)])
            carry = column[size_t(c)];
        else
            column[size_t(c)] = carry;
    }
    // The scale and its labels come from every minute, not only the last of each column.
    double low = 0;
    double high = 0;
    for (const MinuteBar& bar : series.bars) {
        if (!session_slot(bar.time) || bar.price <= 0)
            continue;
        // Zero means "not set yet"; this works because prices of zero or less were skipped above.
        low = low <= 0 ? bar.price : std::min(low, bar.price);
        high = std::max(high, bar.price);
    }
    const double span = high - low;
    const int levels = height * 8;
    const double prev_close = series.prev_close;

    QString out;
    for (int row = height - 1; row >= 0; --row) {
        QString line;
        Tone line_tone = Tone::Plain;
        QString run;
        const auto flush = [&] {
            line += paint(run, line_tone, colour);
            run.clear();
        };
        for (int c = 0; c < width; ++c) {
            int filled = 0;
            Tone tone = Tone::Plain;
            if (c <= last_column && column[size_t(c)]) {
                // With height 4 there are 32 levels: the low fills 1, the high fills 1 + 31 = 32,
                // and a day with a single price fills 16, which also avoids dividing by a zero
                // span.
                const double v = *column[size_t(c)];
                // The lowest price still shows one eighth, so the line never vanishes.
                filled = span > 0 ? 1 + int((v - low) / span * (levels - 1)) : levels / 2;
                tone = prev_close > 0 ? tone_of(v - prev_close) : Tone::Plain;
            }
            // The share of the column's fill that falls in this row. A fill of 20 gives 8, 8 and 4
            // eighths in rows 0, 1 and 2, so the top of the column is a half block.
            const int cell = std::clamp(filled - row * 8, 0, 8);
            if (cell == 0)
                tone = Tone::Plain;  // blank cells need no colour
            // Cells of one tone are painted as a single run; the run must be flushed before the
            // tone changes, or it would take the next cell's colour.
            if (tone != line_tone) {
                flush();
                line_tone = tone;
            }
            run += QString::fromUcs4(&BLOCKS[cell], 1);
        }
        flush();
        // With a height of 1 the only row counts as the top one and carries the high.
        if (row == height - 1)
            line += u' ' + price_text(high);
        else if (row == 0)
            line += u' ' + price_text(low);
        while (line.endsWith(u' '))
            line.chop(1);
        out += line + u'\n';
    }
    // Time axis: the open on the left, midday in the middle, the close on the right.
    QString axis(width, u' ');
    const auto put = [&](int at, const QString& label) {
        at = std::clamp(at, 0, width - int(label.size()));
        axis.replace(at, label.size(), label);
    };
    put(0, QStringLiteral("09:30"));
    // Slot 120 is midday; stepping back 5 puts the slash of the 11-character label on that column,
    // unless the clamp shifts it.
    put(120 * width / SLOTS - 5, QStringLiteral("11:30/13:00"));
    put(width - 5, QStringLiteral("15:00"));
    out += axis + u'\n';
    return out;
}

QString chart_header(const QString& code, const std::optional<Quote>& quote, const MinuteSeries& series, bool colour)
{
    // The bars are read first, and the quote then replaces them figure by figure, so a field the
    // quote leaves at zero keeps the value from the bars.
    double open = 0;
    double high = 0;
    double low = 0;
    double last = 0;
    double prev_close = series.prev_close;
    QString name;
    for (const MinuteBar& bar : series.bars) {
        if (!session_slot(bar.time) || bar.price <= 0)
            continue;
        if (open <= 0)
            open = bar.price;
        high = std::max(high, bar.price);
        low = low <= 0 ? bar.price : std::min(low, bar.price);
        last = bar.price;
    }
    // A quote without a price contributes nothing but its name.
    if (quote && quote->price > 0) {
        name = quote->name;
        open = quote->open > 0 ? quote->open : open;
        high = quote->high > 0 ? quote->high : high;
        low = quote->low > 0 ? quote->low : low;
        last = quote->price;
        if (quote->prev_close > 0)
            prev_close = quote->prev_close;
    } else if (quote) {
        name = quote->name;
    }
    name = without_controls(name);
    const QString title = name.isEmpty() ? code : QStringLiteral("%1(%2)").arg(name, code);
    QString change = DASH;
    Tone tone = Tone::Flat;
    // The previous close is a divisor, so it must be above zero. A last price of 10.50 against
    // 10.00 gives a difference of 0.50 and 5 percent.
    if (last > 0 && prev_close > 0) {
        const double diff = last - prev_close;
        change = QStringLiteral("%1 %2").arg(format_pnl(diff), format_pct(diff / prev_close * 100.0));
        tone = tone_of(diff);
    }
    // A single arg call replaces every marker in one pass, so a percent sign inside the name or
    // the change is not taken for a marker.
    return QStringLiteral("%1  开 %2  高 %3  低 %4  现 %5  %6\n")
        .arg(title, price_text(open), price_text(high), price_text(low), paint(price_text(last), tone, colour),
             paint(change, tone, colour));
}

}  // namespace zorvane::cli

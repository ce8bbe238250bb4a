/*
 * Turns one account snapshot into text for a terminal, a script or a status bar. The totals in the
 * summary line, the JSON and the table's last row come from totals_of, so they agree, while the
 * status bars take class, colour and short text from the snapshot's own today_pnl. The functions
 * keep nothing between calls and return their text for the caller to write.
 */
#include "cli/cli_pnl.h"

#include "cli/cli_text.h"
#include "holdings/pnl.h"
#include "holdings/position_columns.h"
#include "models/color_convention.h"
#include "models/formatting.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace zorvane::cli {
namespace {

const QString DASH = QStringLiteral("—");

using Json = nlohmann::ordered_json;

// Figures in the JSON forms are rounded as they are shown, so 2040.0000000001 reads 2040.0.
double cents(double value)
{
    const double r = std::round(value * 100.0) / 100.0;
    // -0.004 scales to -0.4 and rounds to -0.0; the comparison holds for either zero, so the plain
    // one is returned.
    return r == 0.0 ? 0.0 : r;  // no "-0.0"
}

QString class_of(double value)
{
    // Uses the same tone as the coloured text, so class and colour cannot disagree. Anything
    // neither up nor down counts as flat.
    switch (tone_of(value)) {
    case Tone::Up:
        return QStringLiteral("up");
    case Tone::Down:
        return QStringLiteral("down");
    default:
        return QStringLiteral("flat");
    }
}

QString colour_of(double value)
{
    switch (tone_of(value)) {
    case Tone::Up:
        return up_color();
    case Tone::Down:
        return down_color();
    default:
        return QString::fromLatin1(FLAT_HEX);
    }
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString tooltip_line(const PositionPnL& p)
{
    // A quote can be present with a price of zero or less. Its figures would mean nothing, so just
    // the name and a dash are shown.
    if (!p.quote || p.price() <= 0)
        return QStringLiteral("%1 %2").arg(display_name(p), DASH);
    // One arg call with all the values fills the places in a single pass, so a name that contains
    // "%2" is not expanded again.
    return QStringLiteral("%1 %2 %3  今日 %4  持仓 %5")
        .arg(display_name(p), format_pnl(p.price(), false), format_pct(p.change_pct), money(p.today_pnl),
             money(p.position_pnl));
}

}  // namespace

QString display_name(const PositionPnL& p)
{
    return position_display_name(p);
}

Totals totals_of(const AccountSnapshot& snapshot)
{
    const AccountFigures f = account_figures(snapshot);
    Totals t;
    t.today_pnl = f.today_pnl;
    t.position_pnl = f.position_pnl;
    t.market_value = f.market_value;
    // Totals has no way to say "unknown": a missing percentage becomes 0 here and is shown as zero
    // by the callers.
    t.today_pct = f.today_pct.value_or(0.0);
    t.position_pct = f.position_pct.value_or(0.0);
    return t;
}

QString pnl_line(const AccountSnapshot& snapshot, bool colour)
{
    const Totals t = totals_of(snapshot);
    // Amount and percentage are joined before painting, so both carry the tone of the amount.
    const QString today = QStringLiteral("%1 (%2)").arg(money(t.today_pnl), format_pct(t.today_pct));
    const QString held = QStringLiteral("%1 (%2)").arg(money(t.position_pnl), format_pct(t.position_pct));
    return QStringLiteral("今日 %1  持仓 %2")
        .arg(paint(today, tone_of(t.today_pnl), colour), paint(held, tone_of(t.position_pnl), colour));
}

QByteArray pnl_json(const AccountSnapshot& snapshot)
{
    const Totals t = totals_of(snapshot);
    // ordered_json keeps insertion order, so the order of the assignments below is the order of
    // the keys in the output.
    Json out = Json::object();
    out["today_pnl"] = cents(t.today_pnl);
    out["today_pct"] = cents(t.today_pct);
    out["position_pnl"] = cents(t.position_pnl);
    out["position_pct"] = cents(t.position_pct);
    out["market_value"] = cents(t.market_value);
    out["updated_at"] = utf8(snapshot.updated_at);
    out["source"] = utf8(snapshot.quote_source);
    Json list = Json::array();
    for (const PositionPnL& p : snapshot.positions) {
        Json item = Json::object();
        item["code"] = utf8(p.holding.code);
        item["name"] = utf8(display_name(p));
        // Quantity and prices are passed on unrounded; cents is applied to the sums and
        // percentages.
        item["quantity"] = p.holding.quantity;
        item["cost_price"] = p.holding.cost_price;
        // Without a usable price the price and its change are null, so a reader can tell them from
        // zero. The previous close needs just a quote, and the market value falls back to 0.
        const bool priced = p.quote && p.price() > 0;
        item["price"] = priced ? Json(p.price()) : Json(nullptr);
        item["prev_close"] = p.quote ? Json(p.quote->prev_close) : Json(nullptr);
        item["change_pct"] = priced ? Json(cents(p.change_pct)) : Json(nullptr);
        item["today_pnl"] = cents(p.today_pnl);
        item["position_pnl"] = cents(p.position_pnl);
        item["market_value"] = cents(position_market_value(p).value_or(0.0));
        list.push_back(std::move(item));
    }
    out["positions"] = std::move(list);
    // Indent -1 puts the object on one line, and the false leaves Chinese names as UTF-8 instead
    // of escape sequences.
    return QByteArray::fromStdString(out.dump(-1, ' ', false));
}

QByteArray pnl_waybar(const AccountSnapshot& snapshot)
{
    QStringList lines;
    for (const PositionPnL& p : snapshot.positions)
        lines << tooltip_line(p);
    Json out = Json::object();
    // Painted text would put terminal codes into the bar, so colour is off.
    out["text"] = utf8(pnl_line(snapshot, false));
    // The line breaks are escaped when the object is dumped, so the output stays a single line.
    out["tooltip"] = utf8(lines.join(u'\n'));
    out["class"] = utf8(class_of(snapshot.today_pnl));
    return QByteArray::fromStdString(out.dump(-1, ' ', false));
}

QString pnl_i3blocks(const AccountSnapshot& snapshot)
{
    return pnl_line(snapshot, false) + u'\n' + money(snapshot.today_pnl) + u'\n' + colour_of(snapshot.today_pnl) +
           u'\n';
}

QString positions_table(const AccountSnapshot& snapshot, bool colour)
{
    const Row header{{QStringLiteral("名称")},
                     {QStringLiteral("现价")},
                     {QStringLiteral("持仓盈亏")},
                     {QStringLiteral("今日")},
                     {QStringLiteral("涨跌幅")}};
    QList<Row> rows;
    for (const PositionPnL& p : snapshot.positions) {
        const bool has_quote = p.quote.has_value();
        // Price, today's figure and the percentage share the tone of today's P&L; the position
        // column has its own.
        const Tone day = tone_of(p.today_pnl);
        rows.append({{display_name(p)},
                     {has_quote ? format_pnl(p.price(), false) : DASH, day},
                     {money(p.position_pnl), tone_of(p.position_pnl)},
                     {money(p.today_pnl), day},
                     {has_quote ? format_pct(p.change_pct) : DASH, has_quote ? day : Tone::Flat}});
    }
    const Totals t = totals_of(snapshot);
    rows.append({{QStringLiteral("合计")},
                 {QString()},
                 {money(t.position_pnl), tone_of(t.position_pnl)},
                 {money(t.today_pnl), tone_of(t.today_pnl)},
                 {format_pct(t.today_pct), tone_of(t.today_pnl)}});
    return render_table(header, rows, {true, false, false, false, false}, colour);
}

}  // namespace zorvane::cli

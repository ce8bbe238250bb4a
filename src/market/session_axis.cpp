/*
 * Maps a clock text to a slot of the intraday chart in two steps: the text becomes minutes since
 * midnight, then the part of the day that minute falls in decides the slot. The with_auction flag
 * shifts the whole session, so the points of one chart must share the same value;
 * bars_have_auction derives it from the bars.
 */
#include "market/session_axis.h"

#include <algorithm>

namespace zorvane {
namespace {

constexpr int AUCTION_START = 9 * 60 + 15;
constexpr int OPEN = 9 * 60 + 30;
constexpr int MIDDAY = 11 * 60 + 30;
constexpr int AFTERNOON = 13 * 60;
constexpr int MORNING_SLOTS = 121;  // 09:30 .. 11:30

}  // namespace

std::optional<int> session_minute_of(const QString& time)
{
    // The cut lets "09:31:05" read as 09:31, while "9:31" fails the size check below.
    const QString t = time.trimmed().left(5);
    if (t.size() != 5 || t.at(2) != u':')
        return std::nullopt;
    bool ok_h = false;
    bool ok_m = false;
    const int h = t.left(2).toInt(&ok_h);
    const int m = t.mid(3, 2).toInt(&ok_m);
    if (!ok_h || !ok_m || h < 0 || h > 23 || m < 0 || m > 59)
        return std::nullopt;
    return h * 60 + m;
}

bool is_auction_minute(int minute)
{
    return minute < OPEN;
}

std::optional<int> session_slot_of(const QString& time, bool with_auction)
{
    const std::optional<int> minute = session_minute_of(time);
    if (!minute)
        return std::nullopt;
    const int m = *minute;
    if (m < OPEN) {
        // 09:26 to 09:29 carry no trades; anything that early stays on the auction's last slot.
        return with_auction ? std::clamp(m - AUCTION_START, 0, AUCTION_SLOTS - 1) : 0;
    }
    const int offset = with_auction ? AUCTION_SLOTS : 0;
    if (m <= MIDDAY)
        return offset + m - OPEN;
    // Midday times hold 11:30's slot: without the auction that is 120, so 13:01 is 121 and 15:00
    // is 240.
    if (m <= AFTERNOON)
        return offset + MORNING_SLOTS - 1;
    // After the close (a one-point chart from the evening's quote) the day's end holds it.
    return offset + std::min(MORNING_SLOTS - 1 + (m - AFTERNOON), SESSION_SLOTS - 1);
}

bool bars_have_auction(const QList<MinuteBar>& bars)
{
    if (bars.isEmpty())
        return false;
    // Only the front bar is looked at, so the bars must be in time order.
    const std::optional<int> first = session_minute_of(bars.front().time);
    return first && is_auction_minute(*first);
}

}  // namespace zorvane

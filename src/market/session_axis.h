#pragma once

// The time axis of an intraday chart, shared by the chart window and `zorvane-cli chart`:
// one slot a minute from 09:30 to 11:30 and from 13:01 to 15:00 (13:00 shares 11:30's
// slot, so the midday break takes no room), and, when the day's bars include the opening
// call auction, 09:15 to 09:25 in front of them.

#include "models/records.h"

#include <QList>
#include <QString>
#include <optional>

namespace zorvane {

inline constexpr int SESSION_SLOTS = 241;
inline constexpr int AUCTION_SLOTS = 11;

// Minutes since midnight of an "HH:MM" text (longer texts are cut), none when unreadable.
std::optional<int> session_minute_of(const QString& time);

// Whether a minute lies before the continuous session (the call auction and earlier).
bool is_auction_minute(int minute);

// The slot of a time on the axis; times outside the session are held at its ends (an
// evening's one-point chart stands at 15:00). Without the auction on the axis, auction
// times hold the first slot.
std::optional<int> session_slot_of(const QString& time, bool with_auction);

// The auction is on the axis when the bars begin before the open.
bool bars_have_auction(const QList<MinuteBar>& bars);

}  // namespace zorvane

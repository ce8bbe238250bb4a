#pragma once

#include <QDate>
#include <QDateTime>
#include <functional>

namespace zorvane {

// All date and time logic reads the local clock through here, so tests can pin the moment.
QDateTime now_local();
QDate today_local();

// Replaces the clock (tests only); an empty function restores the real one.
void set_clock(std::function<QDateTime()> clock);

}  // namespace zorvane

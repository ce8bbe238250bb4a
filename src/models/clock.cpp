/*
 * Gives the current moment from a replaceable clock, or the system's when none is set.
 */
#include "models/clock.h"

#include <mutex>

namespace zorvane {
namespace {
std::mutex g_mutex;
std::function<QDateTime()> g_clock;
}  // namespace

QDateTime now_local()
{
    // Copied under the lock but called after it, so a clock may itself call these functions
    // without deadlock.
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(g_mutex);
        clock = g_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

QDate today_local()
{
    return now_local().date();
}

void set_clock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

}  // namespace zorvane

#include "sim_clock.h"

namespace zorvane::sim {

// Derives simulated time from a base moment plus the steady-clock time elapsed since it was set,
// with both guarded by one mutex.
SimClock::SimClock() : m_base(QDateTime::currentDateTime()), m_started(std::chrono::steady_clock::now()) {}

QDateTime SimClock::now_locked() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_started;
    return m_base.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

QDateTime SimClock::now() const
{
    std::lock_guard lock(m_mutex);
    return now_locked();
}

void SimClock::set(const QTime& time, const QDate& date)
{
    std::lock_guard lock(m_mutex);
    // The current date must be read before m_started is reset, as now_locked depends on both.
    m_base = QDateTime(date.isValid() ? date : now_locked().date(), time);
    m_started = std::chrono::steady_clock::now();
}

}  // namespace zorvane::sim

#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <chrono>
#include <mutex>

namespace zorvane::sim {

// The simulated wall clock: a moment set at start (or later through the control route)
// that then runs on in real time.
class SimClock {
public:
    SimClock();

    QDateTime now() const;
    // Sets the time of day, and the date when one is given; the clock runs on from there.
    void set(const QTime& time, const QDate& date = {});

private:
    QDateTime now_locked() const;

    mutable std::mutex m_mutex;
    QDateTime m_base;
    std::chrono::steady_clock::time_point m_started;
};

}  // namespace zorvane::sim

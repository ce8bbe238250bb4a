#pragma once

// A quote clock for tests (the rests of failed quote sources and the 2 s pacing of each
// host): time stands still until the test moves it, and a wait moves it on at once.

#include "market/quote_sources.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace zorvane::test {

class ManualQuoteClock {
public:
    ManualQuoteClock()
    {
        set_quote_clock({[this] { return m_now.load(); },
                         [this](qint64 ms) {
                             std::lock_guard lock(m_mutex);
                             m_waits.push_back(ms);
                             m_now += ms;
                         }});
    }
    ~ManualQuoteClock() { set_quote_clock({}); }
    ManualQuoteClock(const ManualQuoteClock&) = delete;
    ManualQuoteClock& operator=(const ManualQuoteClock&) = delete;

    qint64 now() const { return m_now.load(); }
    void advance(qint64 ms) { m_now += ms; }
    std::vector<qint64> waits() const
    {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }

private:
    std::atomic<qint64> m_now{1'000'000};
    mutable std::mutex m_mutex;
    std::vector<qint64> m_waits;
};

}  // namespace zorvane::test

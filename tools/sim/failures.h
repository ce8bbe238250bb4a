#pragma once

// Failure switches: each family of routes (and each Eastmoney host role) can be told to
// answer with an HTTP error, an empty answer, a damaged answer, or not at all, so the
// program's fall-backs and error texts can be seen without a real outage.

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::sim {

enum class FailMode {
    Status,       // an HTTP error status
    Empty,        // a well-formed answer without data
    Garbage,      // a damaged answer (cut short, fields missing)
    Silence,      // no answer until the client has long given up
    StreamError,  // AI only: an error object inside the stream
};

struct Failure {
    FailMode mode = FailMode::Status;
    int status = 500;

    std::string name() const;
};

class Failures {
public:
    // Sets `target` to `mode` ("off", "empty", "garbage", "silence", "error" or a status
    // from 400 to 599). Returns an explanation when the target or mode is unknown, an
    // empty text on success. "all=off" clears every switch.
    std::string set(const std::string& target, const std::string& mode);
    // "target=mode", as given on the command line.
    std::string set(const std::string& assignment);
    void clear();

    // The switch of the first name in `names` that has one (most specific name first).
    std::optional<Failure> lookup(const std::vector<std::string>& names) const;

    nlohmann::ordered_json describe() const;

    static const std::vector<std::string>& targets();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Failure> m_switches;
};

}  // namespace zorvane::sim

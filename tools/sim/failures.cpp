/*
 * Keeps a table from target name to failure mode, which can be changed while requests are being
 * answered. Text settings are checked against the known targets and modes, turned into a Failure
 * and stored; route code then looks up its names and gets a copy of the first match. One mutex
 * guards the table in every method that touches it. A rejected setting leaves the table as it was.
 */
#include "failures.h"

#include <algorithm>
#include <charconv>

namespace zorvane::sim {

// Gives back the word that set() accepts for the mode, so the output of describe() can be used as
// a setting again.
std::string Failure::name() const
{
    switch (mode) {
    case FailMode::Status:
        return std::to_string(status);
    case FailMode::Empty:
        return "empty";
    case FailMode::Garbage:
        return "garbage";
    case FailMode::Silence:
        return "silence";
    case FailMode::StreamError:
        return "error";
    }
    return {};
}

const std::vector<std::string>& Failures::targets()
{
    static const std::vector<std::string> names{
        "all",
        // Sina
        "sina_quote",
        "suggest",
        "sina_kline",
        // Eastmoney push hosts: a family on every host, a family on one host, or a host.
        "trends2",
        "trends2_delay",
        "trends2_history",
        "trends2_live",
        "em_valuation",
        "em_valuation_delay",
        "em_valuation_history",
        "em_valuation_live",
        "em_fundflow",
        "em_fundflow_delay",
        "em_fundflow_history",
        "em_fundflow_live",
        "em_quote",
        "em_quote_delay",
        "em_quote_history",
        "em_quote_live",
        "em_kline",
        "em_kline_delay",
        "em_kline_history",
        "em_kline_live",
        "em_delay",
        "em_history",
        "em_live",
        // Eastmoney F10 and announcements
        "f10",
        "f10_survey",
        "f10_business",
        "f10_concept",
        "f10_finance",
        "f10_news",
        "announcements",
        // Tencent
        "tencent_quote",
        "tencent_minute",
        "tencent_kline",
        // the chat-completions service
        "ai",
    };
    return names;
}

std::string Failures::set(const std::string& target, const std::string& mode)
{
    const auto& names = targets();
    // Checked before locking, since the list of names never changes once built.
    if (std::find(names.begin(), names.end(), target) == names.end())
        return "unknown target '" + target + "'";

    std::lock_guard lock(m_mutex);
    if (mode == "off") {
        // Only "off" treats "all" specially. With another mode, "all" is stored as a key like the
        // rest.
        if (target == "all")
            m_switches.clear();
        else
            m_switches.erase(target);
        return {};
    }
    Failure f;
    if (mode == "empty") {
        f.mode = FailMode::Empty;
    } else if (mode == "garbage") {
        f.mode = FailMode::Garbage;
    } else if (mode == "silence") {
        f.mode = FailMode::Silence;
    } else if (mode == "error") {
        if (target != "ai")
            return "mode 'error' (an error inside the stream) exists only for target 'ai'";
        f.mode = FailMode::StreamError;
    } else {
        int status = 0;
        const auto [end, ec] = std::from_chars(mode.data(), mode.data() + mode.size(), status);
        // The end check refuses trailing characters: "503x" parses as 503 but stops before the x.
        // Empty text and numbers too large for an int fail through ec.
        if (ec != std::errc() || end != mode.data() + mode.size() || status < 400 || status > 599)
            return "unknown mode '" + mode + "' (off, empty, garbage, silence, error or a status 400-599)";
        f.mode = FailMode::Status;
        f.status = status;
    }
    m_switches[target] = f;
    return {};
}

std::string Failures::set(const std::string& assignment)
{
    // Splits at the first equals sign, so "ai=500=1" passes on the mode "500=1", which is refused.
    const auto eq = assignment.find('=');
    if (eq == std::string::npos)
        return "expected target=mode, got '" + assignment + "'";
    return set(assignment.substr(0, eq), assignment.substr(eq + 1));
}

void Failures::clear()
{
    std::lock_guard lock(m_mutex);
    m_switches.clear();
}

std::optional<Failure> Failures::lookup(const std::vector<std::string>& names) const
{
    std::lock_guard lock(m_mutex);
    // The order of names decides, not the order in the map.
    for (const std::string& name : names) {
        const auto it = m_switches.find(name);
        if (it != m_switches.end())
            return it->second;
    }
    return std::nullopt;
}

nlohmann::ordered_json Failures::describe() const
{
    std::lock_guard lock(m_mutex);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The map is sorted and ordered_json keeps insertion order, so targets come out
    // alphabetically.
    for (const auto& [target, failure] : m_switches)
        out[target] = failure.name();
    return out;
}

}  // namespace zorvane::sim

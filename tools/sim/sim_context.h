#pragma once

// What every route of the simulator shares, and the helpers that answer requests.

#include "failures.h"
#include "market.h"
#include "sim_clock.h"

#include <QString>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zorvane::sim {

using Json = nlohmann::ordered_json;

struct Options {
    int ai_pace = 45;  // streamed pieces per second; 0 = as fast as the socket takes them
    bool verbose = false;
};

struct SimContext {
    explicit SimContext(quint64 seed) : market(seed), seed(seed) {}

    Market market;
    quint64 seed;
    SimClock clock;
    Failures failures;
    Options options;
    std::atomic_bool stopping{false};

    // Sleeps `ms`, or less when the simulator is stopping; false in that case.
    bool pause(int ms) const;
};

// The form of an answer a route builds: the real one, a well-formed one without data,
// or a damaged one.
enum class Variant { Normal, Empty, Garbage };

struct Answer {
    std::string body;
    std::string content_type;
};

// Answers a request of a route family: an HTTP error, silence or the builder's answer in
// the variant the failure switches of `targets` (most specific first; "all" is added)
// ask for.
void serve(SimContext& ctx, httplib::Response& res, std::vector<std::string> targets,
           const std::function<Answer(Variant)>& build);

// A query parameter, decoded, as UTF-8 text; empty when absent.
QString param(const httplib::Request& req, const char* key);
// The request path as sent (still percent-encoded), without the query.
std::string raw_path(const httplib::Request& req);

std::string to_gbk(const QString& text);
Answer gbk_answer(const QString& text);
Answer json_answer(const Json& value);
// A damaged copy of an answer: cut off a little before its middle, the way a dropped
// connection behind a proxy leaves it.
Answer cut_short(Answer answer);

// Numbers as the finance services print them.
QString fixed(double value, int decimals);
// Eastmoney host roles served under a path prefix: "/em-delay" gives "delay".
std::string host_role(const httplib::Request& req);

// A deterministic number in (0, 1) for page content (news dates, report noise).
double content_noise(quint64 seed, const QString& key, qint64 a, qint64 b = 0);

void register_sina_routes(httplib::Server& server, SimContext& ctx);
void register_eastmoney_routes(httplib::Server& server, SimContext& ctx);
void register_tencent_routes(httplib::Server& server, SimContext& ctx);
void register_f10_routes(httplib::Server& server, SimContext& ctx);
void register_news_routes(httplib::Server& server, SimContext& ctx);
void register_ai_routes(httplib::Server& server, SimContext& ctx);
void register_control_routes(httplib::Server& server, SimContext& ctx);

}  // namespace zorvane::sim

/*
 * Turns route requests into HTTP answers, with simulated failures decided first. The serve
 * function asks the failure switches, and either finishes the response itself or calls the route's
 * builder with a variant and copies the result into the response. Helpers below it read the
 * request and encode text as GBK or JSON for those builders. Long waits go through pause, which
 * ends early once stopping is set.
 */
#include "sim_context.h"

#include "platform/gbk.h"

#include <QByteArray>
#include <chrono>
#include <httplib.h>
#include <thread>

namespace zorvane::sim {
namespace {

// Long enough that every finance client of the program (at most 8 s between bytes) has
// given up before the simulator would have answered.
constexpr int SILENCE_MS = 12000;

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

bool SimContext::pause(int ms) const
{
    // The wait is cut into slices of at most 20 ms so that stopping is noticed soon; 50 ms becomes
    // about 20, 20 and 10. A zero or negative wait skips the loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        if (stopping)
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
    return !stopping;
}

void serve(SimContext& ctx, httplib::Response& res, std::vector<std::string> targets,
           const std::function<Answer(Variant)>& build)
{
    targets.push_back("all");
    Variant variant = Variant::Normal;
    if (const auto failure = ctx.failures.lookup(targets)) {
        switch (failure->mode) {
        case FailMode::Status:
            res.status = failure->status;
            res.set_content("simulated failure " + std::to_string(failure->status) + "\n", "text/plain");
            return;
        case FailMode::Silence:
            // The result of pause is ignored: a wait ended by shutdown still gets the 504.
            ctx.pause(SILENCE_MS);
            res.status = 504;
            res.set_content("simulated silence\n", "text/plain");
            return;
        case FailMode::Empty:
            variant = Variant::Empty;
            break;
        case FailMode::Garbage:
        case FailMode::StreamError:
            variant = Variant::Garbage;
            break;
        }
    }
    Answer answer = build(variant);
    res.set_content(answer.body, answer.content_type.c_str());
}

QString param(const httplib::Request& req, const char* key)
{
    return req.has_param(key) ? QString::fromStdString(req.get_param_value(key)) : QString();
}

std::string raw_path(const httplib::Request& req)
{
    return req.target.substr(0, req.target.find('?'));
}

std::string to_gbk(const QString& text)
{
    return zorvane::encode_gbk_text(text).toStdString();
}

Answer gbk_answer(const QString& text)
{
    return {to_gbk(text), "application/javascript; charset=GBK"};
}

Answer json_answer(const Json& value)
{
    // Invalid UTF-8 is replaced, since the default handler would make dump throw.
    return {value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8"};
}

Answer cut_short(Answer answer)
{
    answer.body.resize(answer.body.size() * 2 / 5);
    // Never leave half a UTF-8 character behind: the damage is in the structure.
    while (!answer.body.empty() && (static_cast<unsigned char>(answer.body.back()) & 0xC0) == 0x80)
        answer.body.pop_back();
    // The lead byte goes as well, so a multi-byte character at the cut is dropped even when it was
    // complete.
    if (!answer.body.empty() && static_cast<unsigned char>(answer.body.back()) >= 0xC0)
        answer.body.pop_back();
    return answer;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

std::string host_role(const httplib::Request& req)
{
    // A route without a capture group has only the whole match, which gives an empty role.
    return req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
}

double content_noise(quint64 seed, const QString& key, qint64 a, qint64 b)
{
    quint64 h = mix(seed ^ 0xC0FFEEULL);
    for (const QChar c : key)
        h = mix(h ^ c.unicode());
    h = mix(h ^ quint64(a));
    h = mix(h ^ (quint64(b) << 24));
    // The top 53 bits fill a double's precision and the divisor is 2^53; the added half keeps a
    // zero hash above 0.
    return (double(h >> 11) + 0.5) / 9007199254740992.0;
}

}  // namespace zorvane::sim

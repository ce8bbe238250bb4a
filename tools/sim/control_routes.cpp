// The simulator's own control routes: failure switches, the simulated clock, status.

#include "indices.h"
#include "sim_context.h"

#include <QTime>
#include <httplib.h>

namespace zorvane::sim {
namespace {

void reply(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(2), "application/json");
}

// Lists the valid failure targets and the simulated stocks and indices beside the current state,
// so that a user of the control routes can see what may be switched and queried.
Json status_of(SimContext& ctx)
{
    Json stocks = Json::array();
    for (const StockInfo& s : ctx.market.stocks())
        stocks.push_back((s.symbol() + u' ' + s.name).toStdString());
    Json indices = Json::array();
    for (const IndexInfo& index : index_universe())
        indices.push_back((index.symbol + u' ' + index.name).toStdString());
    return Json{{"clock", ctx.clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()},
                {"switches", ctx.failures.describe()},
                {"targets", Failures::targets()},
                {"stocks", stocks},
                {"indices", indices}};
}

}  // namespace

void register_control_routes(httplib::Server& server, SimContext& ctx)
{
    server.Post("/sim/fail", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // An empty string means success. A refusal also returns the valid targets, and a success
        // the switches as they now stand.
        const std::string error = ctx.failures.set(req.get_param_value("target"), req.get_param_value("mode"));
        if (!error.empty())
            return reply(res, 400, Json{{"error", error}, {"targets", Failures::targets()}});
        reply(res, 200, Json{{"switches", ctx.failures.describe()}});
    });
    server.Post("/sim/reset", [&ctx](const httplib::Request&, httplib::Response& res) {
        ctx.failures.clear();
        reply(res, 200, Json{{"switches", ctx.failures.describe()}});
    });
    server.Post("/sim/clock", [&ctx](const httplib::Request& req, httplib::Response& res) {
        const QString text = param(req, "time");
        // The form with seconds is tried first, then the one without, so both 09:30:15 and 09:30
        // are accepted.
        QTime time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            time = QTime::fromString(text, QStringLiteral("HH:mm"));
        const QDate date = QDate::fromString(param(req, "date"), Qt::ISODate);
        // A missing date is fine and reaches the clock as an invalid QDate; only a date that was
        // given but cannot be read is refused. Nothing is set before both values pass.
        if (!time.isValid() || (req.has_param("date") && !date.isValid()))
            return reply(res, 400, Json{{"error", "expected time=HH:MM[:SS] and optionally date=YYYY-MM-DD"}});
        ctx.clock.set(time, date);
        reply(res, 200, Json{{"clock", ctx.clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}});
    });
    server.Get("/sim/status",
               [&ctx](const httplib::Request&, httplib::Response& res) { reply(res, 200, status_of(ctx)); });
}

}  // namespace zorvane::sim

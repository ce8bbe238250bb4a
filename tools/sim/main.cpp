// zorvane-sim: an offline stand-in for the finance services and the AI service that
// Zorvane talks to, on 127.0.0.1. A development and demonstration tool; the program
// itself never starts or links it.

#include "sim_context.h"

#include <QDate>
#include <QTime>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <httplib.h>
#include <iostream>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

using namespace zorvane::sim;

namespace {

#ifdef _WIN32
// Ctrl-C and Ctrl-Break (and a closed console) arrive on a thread of the system's.
std::atomic_bool g_stop_requested{false};

// Returning TRUE marks the event as handled, so the default handler, which would end the process
// at once, does not run. The flag is atomic because wait() reads it from another thread.
BOOL WINAPI on_console_event(DWORD)
{
    g_stop_requested = true;
    return TRUE;
}

struct StopSignals {
    StopSignals() { SetConsoleCtrlHandler(on_console_event, TRUE); }
    // Waits up to 200 ms for a stop request.
    bool wait()
    {
        for (int i = 0; i < 20 && !g_stop_requested; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return g_stop_requested;
    }
};
#else
// Signals are taken by one thread, which stops the server; every other thread (the
// server's workers included) inherits the blocked mask.
struct StopSignals {
    // Must be constructed before any other thread starts, since a thread takes its signal mask
    // from the one that creates it; a thread started earlier could still receive SIGINT and end
    // the process by the default action.
    StopSignals()
    {
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // Writing to a connection the client has closed raises SIGPIPE, whose default action ends
        // the process; with the signal ignored the write fails with an error instead.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // Waits up to 200 ms for SIGINT or SIGTERM.
    bool wait()
    {
        const timespec tick{0, 200 * 1000 * 1000};
        // Gives the signal's number, or -1 when the 200 ms run out. This relies on the signals
        // staying blocked: an unblocked one would be delivered in the usual way and not be held
        // for this call.
        return sigtimedwait(&set, nullptr, &tick) > 0;
    }
    sigset_t set;
};
#endif

}  // namespace

namespace {

const char* const USAGE = R"(usage: zorvane-sim [options]
  --port N              port on 127.0.0.1 (0, the default, picks a free one)
  --clock HH:MM[:SS]    simulated time of day at start (default: the local time);
                        the clock then runs in real time
  --date YYYY-MM-DD     simulated date (default: today)
  --fail TARGET=MODE    start with a failure switch; repeatable. MODE is off, empty,
                        garbage, silence, error (ai only) or an HTTP status 400-599
  --seed N              seed of the simulated market (default 1)
  --ai-pace N           streamed AI pieces per second (default 45; 0 = no pauses)
  --verbose             print one line per request
Control while running: POST /sim/fail?target=T&mode=M, POST /sim/reset,
POST /sim/clock?time=HH:MM[&date=YYYY-MM-DD], GET /sim/status.
)";

struct Arguments {
    int port = 0;
    QTime clock;
    QDate date;
    std::vector<std::string> failures;
    quint64 seed = 1;
    Options options;
};

// Returns false with error set at the first bad option. Values read before it are already in args,
// so args must not be used after a failure.
bool parse(int argc, char** argv, Arguments& args, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument by moving i on, so an option may call it only once. With no
        // argument left it sets error and returns an empty text; a conversion of that fails too,
        // but error is tested before ok below, so the user reads "--port needs a value" and not
        // "bad value for --port".
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return {};
            }
            return argv[++i];
        };
        bool ok = true;
        if (arg == "--port") {
            args.port = QString::fromStdString(value()).toInt(&ok);
            ok = ok && args.port >= 0 && args.port <= 65535;
        } else if (arg == "--clock") {
            const QString text = QString::fromStdString(value());
            // "09:31" does not fit the pattern with seconds and is read by the second attempt as
            // 09:31:00.
            args.clock = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
            if (!args.clock.isValid())
                args.clock = QTime::fromString(text, QStringLiteral("HH:mm"));
            ok = args.clock.isValid();
        } else if (arg == "--date") {
            args.date = QDate::fromString(QString::fromStdString(value()), Qt::ISODate);
            ok = args.date.isValid();
        } else if (arg == "--fail") {
            args.failures.push_back(value());
        } else if (arg == "--seed") {
            args.seed = QString::fromStdString(value()).toULongLong(&ok);
        } else if (arg == "--ai-pace") {
            args.options.ai_pace = QString::fromStdString(value()).toInt(&ok);
            ok = ok && args.options.ai_pace >= 0;
        } else if (arg == "--verbose") {
            args.options.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << USAGE << "Targets:";
            for (const std::string& target : Failures::targets())
                std::cout << ' ' << target;
            std::cout << '\n';
            std::exit(0);
        } else {
            error = "unknown option " + arg;
            return false;
        }
        if (!error.empty())
            return false;
        if (!ok) {
            error = "bad value for " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace

// The exit code is 2 for a bad command line, 1 when the port cannot be bound or listening fails,
// and 0 after an orderly stop. ctx is declared before server because the logger and the routes
// refer to it, so it is destroyed after the server.
int main(int argc, char** argv)
{
    Arguments args;
    std::string error;
    if (!parse(argc, argv, args, error)) {
        std::cerr << "zorvane-sim: " << error << "\n" << USAGE;
        return 2;
    }

    SimContext ctx(args.seed);
    ctx.options = args.options;
    // With --date alone the local time of day is kept; with --clock alone an invalid date is
    // handed on.
    if (args.clock.isValid() || args.date.isValid())
        ctx.clock.set(args.clock.isValid() ? args.clock : QTime::currentTime(), args.date);
    for (const std::string& f : args.failures) {
        // set() answers with an error text, which is empty on success.
        if (const std::string e = ctx.failures.set(f); !e.empty()) {
            std::cerr << "zorvane-sim: --fail " << f << ": " << e << "\n";
            return 2;
        }
    }

    StopSignals stop_signals;

    httplib::Server server;
    // Streams and silent answers hold a worker each for a long time.
    server.new_task_queue = [] { return new httplib::ThreadPool(48); };
    // An idle keep-alive connection occupies a worker as well, so it is dropped after 2 seconds.
    server.set_keep_alive_timeout(2);
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("simulator error\n", "text/plain");
    });
    if (ctx.options.verbose) {
        server.set_logger([&ctx](const httplib::Request& req, const httplib::Response& res) {
            std::printf("%s %s %s %d\n", ctx.clock.now().toString(QStringLiteral("HH:mm:ss")).toUtf8().constData(),
                        req.method.c_str(), req.target.c_str(), res.status);
            std::fflush(stdout);
        });
    }
    register_sina_routes(server, ctx);
    register_eastmoney_routes(server, ctx);
    register_tencent_routes(server, ctx);
    register_f10_routes(server, ctx);
    register_news_routes(server, ctx);
    register_ai_routes(server, ctx);
    register_control_routes(server, ctx);

    // Binding is separate from listening so that the port picked for --port 0 is known and can be
    // printed before the first request. Both ways of binding end in -1 on failure.
    const int port = args.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                    : (server.bind_to_port("127.0.0.1", args.port) ? args.port : -1);
    if (port <= 0) {
        std::cerr << "zorvane-sim: cannot listen on 127.0.0.1:" << args.port << "\n";
        return 1;
    }
    std::printf("zorvane-sim listening on 127.0.0.1:%d\n", port);
    std::printf("simulated clock %s\n",
                ctx.clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8().constData());
    // Output to a pipe is buffered, so without the flush a program that started the simulator and
    // waits for the port line would not see it.
    std::fflush(stdout);

    std::atomic_bool finished{false};
    // Waits in slices of at most 200 ms so that it also notices finished when listening ends
    // without a signal; otherwise the join below could block for good.
    std::thread signal_thread([&] {
        while (!finished) {
            if (stop_signals.wait()) {
                ctx.stopping = true;
                server.stop();
                return;
            }
        }
    });
    const bool listened = server.listen_after_bind();
    ctx.stopping = true;
    finished = true;
    signal_thread.join();
    return listened ? 0 : 1;
}

// Start to exit of `zorvane-cli pnl --format waybar`, as a status bar runs it every few
// seconds: 20 holdings against a quote double that answers at once. The reference, in the
// same run: start to exit of `zorvane-cli --help`, the same program loaded with no work.

#include "fake_server.h"
#include "test_env.h"

#include "compare.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Both benchmarks copy the executable into a fresh temporary folder and hand the copy to one
// shared loop, which spawns it, waits for it and checks its status. The pnl case first writes a
// config folder beside its copy that points quotes at a fake server living in this process. All of
// that preparation happens before the timed loop. main then runs the two benchmarks as a compared
// pair, found by their registered names.
extern char** environ;

using zorvane::test::FakeServer;
using zorvane::test::Reply;

namespace {

// Aborts when the file cannot be opened, so no timing is taken with a config missing. The file is
// closed on return, so a child started later reads it complete.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(bytes);
}

// Starts `exe` with `argv` once per iteration and waits for it to end with status 0.
void spawn_each_iteration(benchmark::State& state, const QString& exe, char** argv)
{
    const QByteArray path = exe.toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output would otherwise land in the benchmark's own report; its stderr is still
    // inherited.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        // posix_spawn returns the error number itself, 0 meaning success, and does not search
        // PATH.
        if (posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start zorvane-cli");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit status only means something after a normal exit, so death by a signal is tested
        // first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // SkipWithError does not leave the loop by itself; the break does, and still reaches
            // the destroy call below.
            state.SkipWithError("zorvane-cli failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_PnlWaybar(benchmark::State& state)
{
    FakeServer server;
    QTemporaryDir dir;
    const QString exe = dir.filePath("zorvane-cli");
    if (!QFile::copy(zorvane::test::cli_path(), exe)) {
        state.SkipWithError("zorvane-cli is not built");
        return;
    }
    QStringList holdings;
    QString answer;
    for (int i = 0; i < 20; ++i) {
        // Starting at 10 keeps the suffix at two digits: codes run from 600010 to 600029, six
        // digits each.
        const QString code = QStringLiteral("6000%1").arg(i + 10);
        holdings << QStringLiteral(R"({"code": "%1", "name": "股票%2", "quantity": %3, "cost_price": 10.0})")
                        .arg(code)
                        .arg(i)
                        .arg(100 * (i + 1));
        // The fourth field runs from 10.00 (i = 0) to 10.95 (i = 19), so it stays between the 9.90
        // and 11.00 given beside it.
        QStringList fields{QStringLiteral("股票%1").arg(i),
                           "10.10",
                           "10.00",
                           QString::number(10.0 + 0.05 * i, 'f', 2),
                           "11.00",
                           "9.90",
                           "10.00",
                           "10.01",
                           "1000",
                           "10000.00"};
        for (int k = 0; k < 22; ++k)
            fields << "0";
        answer += QStringLiteral("var hq_str_sh%1=\"%2\";\n").arg(code, fields.join(u','));
    }
    server.route("GET", "/list=*", Reply::gbk(answer));
    write_file(dir.filePath("config/holdings.json"),
               QStringLiteral(R"({"total_capital": null, "holdings": [%1], "refresh_interval_ms": 3000})")
                   .arg(holdings.join(u','))
                   .toUtf8());
    write_file(dir.filePath("config/endpoints.json"),
               QStringLiteral(R"({"sina_quote": "%1"})").arg(server.base_url()).toUtf8());

    // argv needs pointers to writable char, which string literals do not give in C++, hence the
    // local arrays.
    char arg0[] = "zorvane-cli";
    char arg1[] = "pnl";
    char arg2[] = "--format";
    char arg3[] = "waybar";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    spawn_each_iteration(state, exe, argv);
    state.SetLabel("process start to exit, 20 holdings");
}
// The work happens in the child, so this process's CPU time would miss it. UseRealTime also
// appends "/real_time" to the name, which the pair in main must repeat.
BENCHMARK(BM_PnlWaybar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_reference_help(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("zorvane-cli");
    if (!QFile::copy(zorvane::test::cli_path(), exe)) {
        state.SkipWithError("zorvane-cli is not built");
        return;
    }
    char arg0[] = "zorvane-cli";
    char arg1[] = "--help";
    char* argv[] = {arg0, arg1, nullptr};
    spawn_each_iteration(state, exe, argv);
    state.SetLabel("process start to exit, no work");
}
BENCHMARK(BM_reference_help)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return bench::run_compared(argc, argv, {{"BM_PnlWaybar/real_time", "BM_reference_help/real_time"}});
}

// How long a second start takes to hand over to the running program and end: the time a
// user waits after clicking the menu entry again. Both run in a private runtime folder, so
// a Zorvane the user has running is left out of it. The reference, in the same run: start
// to exit of `zorvane --version`, the same program loaded without its application.

#include "test_env.h"

#include "compare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

void second_start(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("zorvane"));
    QFile::copy(zorvane::test::program_path(), program);
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    first.waitForStarted();
    // The first start is ready once its files exist and it had time to listen.
    for (int i = 0; i < 100 && !QFile::exists(dir.filePath(QStringLiteral("config/holdings.json"))); ++i)
        QThread::msleep(100);
    QThread::msleep(1500);

    for (auto _ : state) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, {});
        if (!second.waitForFinished(10000) || second.exitCode() != 0) {
            second.kill();
            second.waitForFinished();
            state.SkipWithError("the second start did not end with status 0");
            break;
        }
    }
    first.kill();
    first.waitForFinished();
}

void version_start(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess run;
        run.start(zorvane::test::program_path(), {QStringLiteral("--version")});
        if (!run.waitForFinished(10000) || run.exitCode() != 0) {
            run.kill();
            run.waitForFinished();
            state.SkipWithError("zorvane --version did not end with status 0");
            break;
        }
    }
}

}  // namespace

BENCHMARK(second_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(version_start)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::run_compared(argc, argv,
                               {{"second_start/iterations:10/real_time", "version_start/iterations:10/real_time"}});
}

// Start-up and idle cost of the real program beside a bare program of the same shape
// (bare_shell: a round frameless ball, a tray icon, a hidden text browser), both started
// on the current X display.
//
// For each run, taken in turn (real, bare, real, …):
//   - time from launching the process to the first painted ball, seen on the screen: the
//     ball's square at the centre of the primary screen is grabbed until it changes;
//   - private memory (Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup) 5 s after
//     the launch.
// Then the real program with 50 holdings, a 3 s refresh and the panel pinned (double click
// on the ball), and the CPU it uses over a quiet stretch, beside the bare program's.
//
// Needs a display with a tray (the test session: see scripts/test-session.sh). The real
// program runs as a portable copy in a temporary folder whose endpoints point at a local
// fake quote service; nothing reaches the internet.
//   bench_startup [--runs N] [--idle-seconds S]

#include "fake_server.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <unistd.h>
#include <vector>

using zorvane::test::FakeServer;
using zorvane::test::RecordedRequest;
using zorvane::test::Reply;

namespace {

constexpr int BALL = 76;
constexpr qint64 MEMORY_AT_MS = 5000;
constexpr qint64 PAINT_LIMIT_MS = 10000;

struct Run {
    double paint_ms = -1;
    double private_kb = -1;
    double dirty_kb = -1;
};

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats stats_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

QString code_of(int i)
{
    return i % 2 ? QString::number(600000 + i) : QString::number(i + 1).rightJustified(6, u'0');
}

QByteArray holdings_json(int count, int interval_ms)
{
    QByteArray out = "{\n  \"total_capital\": null,\n  \"holdings\": [";
    for (int i = 0; i < count; ++i) {
        out += i ? ",\n" : "\n";
        out += QStringLiteral(
                   "    {\"code\": \"%1\", \"name\": \"股票%2\", \"quantity\": %3, \"cost_price\": %4, "
                   "\"bought_date\": \"2020-01-02\"}")
                   .arg(code_of(i))
                   .arg(i)
                   .arg(100 * (i + 1))
                   .arg(10.0 + i * 0.1, 0, 'f', 2)
                   .toUtf8();
    }
    out += count ? "\n  ],\n" : "],\n";
    out += "  \"refresh_interval_ms\": " + QByteArray::number(interval_ms) + "\n}";
    return out;
}

// Sina's answer for the symbols in the path ("/list=sh600001,sz000002"), prices moving
// a little with every request.
Reply sina_answer(const RecordedRequest& request, int tick)
{
    const QString list = QString::fromStdString(request.path).section(u'=', 1);
    QString text;
    int i = 0;
    for (const QString& symbol : list.split(u',', Qt::SkipEmptyParts)) {
        const double prev = 10.0 + (i++ % 40) * 0.1;
        const double price = prev * (1.0 + 0.001 * ((i + tick) % 21 - 10));
        QStringList f{QStringLiteral("股票"),         QString::number(prev, 'f', 2),  QString::number(prev, 'f', 2),
                      QString::number(price, 'f', 2), QString::number(price, 'f', 2), QString::number(prev, 'f', 2),
                      QString::number(price, 'f', 2), QString::number(price, 'f', 2), QStringLiteral("1000"),
                      QStringLiteral("100000")};
        while (f.size() < 30)
            f << QStringLiteral("0");
        f << QStringLiteral("2026-12-15") << QStringLiteral("10:00:00") << QStringLiteral("00");
        text += QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, f.join(u','));
    }
    return Reply::gbk(text);
}

// A portable copy of the program: the executable with config/ beside it.
class Copy {
public:
    Copy(const QString& endpoint_base, int holdings, int interval_ms)
    {
        m_exe = m_dir.filePath(QStringLiteral("zorvane"));
        QFile::copy(zorvane::test::program_path(), m_exe);
        QDir(m_dir.path()).mkpath(QStringLiteral("config"));
        write(QStringLiteral("config/holdings.json"), holdings_json(holdings, interval_ms));
        QByteArray endpoints = "{";
        const char* keys[] = {"sina_quote",        "sina_suggest",   "sina_market",   "eastmoney_delay",
                              "eastmoney_history", "eastmoney_live", "eastmoney_f10", "eastmoney_announcement",
                              "tencent_quote",     "tencent_data"};
        for (const char* key : keys)
            endpoints +=
                QByteArray(endpoints.size() > 1 ? ", " : "") + '"' + key + "\": \"" + endpoint_base.toUtf8() + '"';
        write(QStringLiteral("config/endpoints.json"), endpoints + '}');
        // Refresh at the file's interval whatever the hour: outside the trading sessions the
        // program would otherwise refresh once a minute, and the idle figure would show nothing.
        write(QStringLiteral("config/ui_settings.json"), "{\"pause_outside_sessions\": false}");
    }

    QString exe() const { return m_exe; }
    bool ok() const { return QFile::exists(m_exe); }

private:
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_exe;
};

QRect ball_square()
{
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    return {centre.x() - BALL / 2, centre.y() - BALL / 2, BALL, BALL};
}

QImage grab(const QRect& r)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Private_Clean + Private_Dirty, and Private_Dirty alone, in kB. Clean library pages count as
// private only while no other process maps them, so the first figure moves with whatever
// else runs on the machine; the dirty pages are the program's own.
std::pair<double, double> private_kb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    double clean = 0;
    double dirty = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Private_Clean:"))
            clean += line.simplified().split(' ').value(1).toDouble();
        if (line.startsWith("Private_Dirty:"))
            dirty += line.simplified().split(' ').value(1).toDouble();
    }
    return {clean + dirty, dirty};
}

// User and system CPU time of a process so far, in seconds.
double cpu_seconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name in brackets; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

Run measure_start(const QString& exe)
{
    const QRect square = ball_square();
    const QImage before = grab(square);
    Run run;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(exe, {});
    if (!process.waitForStarted(5000))
        return run;
    while (timer.elapsed() < PAINT_LIMIT_MS) {
        if (grab(square) != before) {
            run.paint_ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(500);
    }
    while (timer.elapsed() < MEMORY_AT_MS)
        QThread::msleep(20);
    std::tie(run.private_kb, run.dirty_kb) = private_kb(process.processId());
    stop(process);
    QThread::msleep(300);  // let the screen settle before the next run grabs its background
    return run;
}

// CPU share of one core over `seconds` of quiet running, after `setup` had its effect.
double idle_cpu_percent(const QString& exe, int seconds, bool pin_panel)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(exe, {});
    if (!process.waitForStarted(5000))
        return -1;
    QThread::sleep(3);
    if (pin_panel) {
        const QPoint centre = ball_square().center();
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                           QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                           QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    }
    // The pointer away from every window, so no hover reaction counts.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("5")});
    QThread::sleep(3);
    const double start = cpu_seconds(process.processId());
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double end = cpu_seconds(process.processId());
    stop(process);
    return start < 0 || end < 0 ? -1 : 100.0 * (end - start) / seconds;
}

int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

void print_row(const char* what, const Stats& real, const Stats& bare, const char* unit, double goal)
{
    const double ratio = bare.median > 0 ? real.median / bare.median : 0;
    std::printf("%-28s real %8.1f %8.1f %8.1f | bare %8.1f %8.1f %8.1f %s | ratio %.2f (goal <= %.1f)\n", what,
                real.min, real.median, real.max, bare.min, bare.median, bare.max, unit, ratio, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_startup: needs an X display with a tray (run it in the test session); skipped\n");
        return 0;
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = std::max(1, option(args, QStringLiteral("--runs"), 7));
    const int idle_seconds = std::max(5, option(args, QStringLiteral("--idle-seconds"), 30));
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bare_shell");
    if (!QFile::exists(bare) || !QFile::exists(zorvane::test::program_path())) {
        std::printf("bench_startup: bare_shell or the program is not built; skipped\n");
        return 0;
    }
    QCursor::setPos(1200, 5);

    FakeServer server;
    auto tick = std::make_shared<std::atomic_int>(0);
    server.route("GET", "/list=*", [tick](const RecordedRequest& r) { return sina_answer(r, tick->fetch_add(1)); });

    // Start-up: the few holdings of a typical user.
    const Copy start_copy(server.base_url(), 5, 3000);
    if (!start_copy.ok()) {
        std::printf("bench_startup: cannot copy the program\n");
        return 1;
    }
    std::vector<double> real_paint, bare_paint, real_mem, bare_mem, real_dirty, bare_dirty;
    for (int i = 0; i < runs; ++i) {
        for (const bool real : {i % 2 == 0, i % 2 != 0}) {
            const Run r = measure_start(real ? start_copy.exe() : bare);
            if (r.paint_ms < 0) {
                std::printf("run %d (%s): no ball seen within %lld ms\n", i, real ? "real" : "bare", PAINT_LIMIT_MS);
                continue;
            }
            (real ? real_paint : bare_paint).push_back(r.paint_ms);
            (real ? real_mem : bare_mem).push_back(r.private_kb / 1024.0);
            (real ? real_dirty : bare_dirty).push_back(r.dirty_kb / 1024.0);
        }
    }
    std::printf("%d interleaved runs each; min median max\n", runs);
    print_row("first painted ball (ms)", stats_of(real_paint), stats_of(bare_paint), "ms", 1.2);
    print_row("private memory at 5 s (MB)", stats_of(real_mem), stats_of(bare_mem), "MB", 1.5);
    print_row("  of it private dirty (MB)", stats_of(real_dirty), stats_of(bare_dirty), "MB", 1.5);

    // Idle with the panel pinned: 50 holdings refreshed every 3 s.
    const Copy idle_copy(server.base_url(), 50, 3000);
    const double real_cpu = idle_cpu_percent(idle_copy.exe(), idle_seconds, true);
    const double bare_cpu = idle_cpu_percent(bare, idle_seconds, false);
    std::printf(
        "idle CPU over %d s, panel pinned, 50 holdings, 3 s refresh: real %.3f %% of a core "
        "(goal <= 0.2 %%), bare %.3f %%\n",
        idle_seconds, real_cpu, bare_cpu);
    std::fflush(stdout);
    return 0;
}

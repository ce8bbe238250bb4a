// Runs the real zorvane-cli from a folder of its own (config/ beside it, as a user's copy
// runs) against the finance and chat doubles on 127.0.0.1.

#include "cli/cli_text.h"
#include "enrich_doubles.h"
#include "fake_server.h"
#include "holdings/local.h"
#include "models/errors.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using zorvane::test::FakeServer;
using zorvane::test::RecordedRequest;
using zorvane::test::Reply;

namespace {

// Drives the program through its command line and judges it by exit status, standard output,
// standard error and the requests the doubles recorded. init() starts a new server and writes its
// address into the config files, so a test sets its routes and any config of its own after that
// and before it starts the program. run() captures the output through pipes, while start_in_pty()
// gives the program a terminal, for what differs there: colours, layout and the hidden draft. The
// quote helpers and HOLDINGS belong together: the expected totals in many tests follow from their
// prices and quantities. The folder is shared by the whole run, so a config file changed by one
// test lasts until the next init() rewrites it.
const std::string CHAT_PATH = "/v1/chat/completions";

// One Sina quote line: name, open, previous close, price, high, low, then the order book,
// date and time the parser does not need.
QString sina_line(const QString& symbol, const QString& name, double open, double prev, double price, double high,
                  double low)
{
    // The order matters: open, previous close, then price. Tencent's line has these three the
    // other way round, so the two builders take the same arguments but place them differently.
    QStringList f{name,
                  QString::number(open, 'f', 2),
                  QString::number(prev, 'f', 2),
                  QString::number(price, 'f', 2),
                  QString::number(high, 'f', 2),
                  QString::number(low, 'f', 2),
                  QString::number(price, 'f', 2),
                  QString::number(price, 'f', 2),
                  "1000",
                  "100000.00"};
    // With the 10 fields above and the 3 below, these zeros make 33 fields, which puts the date at
    // index 30 and the time at 31.
    for (int i = 0; i < 20; ++i)
        f << "0";
    f << "2026-12-15"
      << "10:00:00"
      << "00";
    // The two-argument arg() fills both places in one pass, so a percent sign inside a name would
    // not be taken for a placeholder.
    return QStringLiteral("var hq_str_%1=\"%2\";\n").arg(symbol, f.join(u','));
}

// The same quote from Tencent's service: "~" fields, volume in lots.
QString tencent_line(const QString& symbol, const QString& name, double open, double prev, double price, double high,
                     double low)
{
    // Creates 88 empty fields to be filled by index; those not assigned below stay empty between
    // their "~" separators.
    QStringList f(88);
    f[0] = QStringLiteral("1");
    f[1] = name;
    // Drops the two-letter market prefix: sh600519 gives 600519.
    f[2] = symbol.mid(2);
    f[3] = QString::number(price, 'f', 2);
    f[4] = QString::number(prev, 'f', 2);
    f[5] = QString::number(open, 'f', 2);
    // 10 lots of 100 shares are the 1000 shares of the Sina line, so both sources describe the
    // same trading.
    f[6] = QStringLiteral("10");
    f[33] = QString::number(high, 'f', 2);
    f[34] = QString::number(low, 'f', 2);
    // Repeats the price and the volume of the fields above, followed by the turnover that the Sina
    // line also gives.
    f[35] = QStringLiteral("%1/10/100000").arg(f[3]);
    return QStringLiteral("v_%1=\"%2\";\n").arg(symbol, f.join(u'~'));
}

// Three holdings with today 2,000.00 + 40.00 - 100.00 and positions 20,000.00 - 500.00 - 500.00.
const QByteArray HOLDINGS =
    "{\n"
    "  \"total_capital\": 300000.0,\n"
    "  \"holdings\": [\n"
    "    {\"code\": \"600519\", \"name\": \"贵州茅台\", \"quantity\": 100, \"cost_price\": 1500.0},\n"
    "    {\"code\": \"000001\", \"name\": \"平安银行\", \"quantity\": 1000, \"cost_price\": 12.0},\n"
    "    {\"code\": \"000100\", \"name\": \"TCL科技\", \"quantity\": 1000, \"cost_price\": 5.0}\n"
    "  ],\n"
    "  \"refresh_interval_ms\": 3000\n"
    "}";

// Change on the day per holding: 100 × (1700 − 1680) = 2,000, 1000 × (11.50 − 11.46) = 40 and 1000
// × (4.50 − 4.60) = −100, in all 1,940. Changing a price here changes the expected text in several
// tests.
QString quotes_answer()
{
    return sina_line("sh600519", "贵州茅台", 1690, 1680, 1700, 1710, 1685) +
           sina_line("sz000001", "平安银行", 11.4, 11.46, 11.5, 11.6, 11.4) +
           sina_line("sz000100", "TCL科技", 4.6, 4.6, 4.5, 4.62, 4.48);
}

// Builds one server-sent event in the shape of a streamed chat completion. It has no line end of
// its own: the event is complete only at the blank line the caller adds. JSON escapes a newline
// inside the piece and the compact form adds none, so the event stays on one "data:" line.
QByteArray content_line(const QString& piece)
{
    QJsonObject delta{{"content", piece}};
    QJsonObject choice{{"delta", delta}};
    QJsonObject event{{"choices", QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// What the program wrote, with its lines ending in a plain newline: a Windows program's
// text output ends them with CR LF.
QByteArray plain_lines(QByteArray bytes)
{
#ifdef _WIN32
    bytes.replace("\r\n", "\n");
#endif
    return bytes;
}

// Result of a finished run. The status stays -1 and both outputs stay empty when the program had
// to be killed at the time-out, so a comparison with an expected status fails.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
    QString text() const { return QString::fromUtf8(out); }
    QString error() const { return QString::fromUtf8(err); }
};

#ifndef _WIN32
// The bytes a program writes to a terminal, read from the master side of a pty.
struct PtyRun {
    // The process and the descriptor belong to the caller until finish() has reaped the one and
    // closed the other.
    pid_t pid = -1;
    int master = -1;
    // Holds standard output and standard error together, since both go to the same terminal.
    QByteArray out;

    // Appends whatever arrives to out until the needle is in it, the time is up or the terminal is
    // closed; returns whether the needle was found. The search covers all output so far, so a
    // needle split over two reads is still found.
    bool read_until(const QByteArray& needle, int timeout_ms)
    {
        QElapsedTimer t;
        t.start();
        while (!out.contains(needle) && t.elapsed() < timeout_ms) {
            pollfd p{master, POLLIN, 0};
            // Waits in slices of 50 ms, so the time-out is looked at again even while the program
            // writes nothing.
            if (::poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = ::read(master, buf, sizeof buf);
                // Once the program has closed its side, Linux reports an error on the master
                // instead of an end of file; both end the reading here.
                if (n <= 0)
                    return out.contains(needle);
                out.append(buf, n);
            }
        }
        return out.contains(needle);
    }
    // Reads until the child exits; its exit status, or -1 after the time-out.
    int finish(int timeout_ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeout_ms) {
            // The needle is one the program is not expected to write, so this simply drains the
            // terminal for 20 ms. Without draining, a program with much to say would block on a
            // full terminal buffer and not exit.
            read_until("\x01never", 20);
            int status = 0;
            // With WNOHANG the call returns 0 while the program still runs, and the loop goes on.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Output written just before the exit can still be waiting in the terminal, so it
                // is read once more before the master is closed.
                read_until("\x01never", 50);
                ::close(master);
                // A death by signal is reported as a shell does, as 128 plus its number: SIGKILL,
                // 9, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
};

#endif

}  // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each test function, and for
// a data-driven one around each of its rows. So the folder and the copied program serve the whole
// run, while the server and the default config are new for every row.
class TestCli : public QObject {
    Q_OBJECT

private:
    // Holds the copied program and its config folder; it is deleted with the test object.
    QTemporaryDir m_dir;
    QString m_exe;
    std::unique_ptr<FakeServer> m_server;

    // Replaces a file below the test folder, making its parent folders. The file is closed on
    // return, so a program started afterwards reads all the bytes. A failed QVERIFY leaves only
    // this helper: the failure is recorded, but the calling test goes on.
    void write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Environment for runs through pipes. NO_COLOR is taken out so that missing colours can only
    // be due to the pipe, and COLUMNS fixes the width the chart test counts on, whatever terminal
    // the tests are started from.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("NO_COLOR");
        env.insert("COLUMNS", "60");
        return env;
    }

    // Runs the program to its end and collects both outputs. waitForFinished() keeps reading the
    // pipes while it waits, so a long answer does not block the program.
    Run run(const QStringList& args, int timeout_ms = 15000)
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(m_exe, args);
        Run r;
        if (!p.waitForFinished(timeout_ms)) {
            p.kill();
            // The process must have ended before the QProcess goes out of scope, hence the second
            // wait after the kill.
            p.waitForFinished();
            return r;
        }
        // An exit code means nothing after a crash, so a crash gives -1 and cannot pass for a
        // status the program chose.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = plain_lines(p.readAllStandardOutput());
        r.err = plain_lines(p.readAllStandardError());
        return r;
    }

#ifndef _WIN32
    // Starts the program with a terminal as its input, output and error output; the caller must
    // then call finish(). For no_color a null pointer removes NO_COLOR, while an empty string sets
    // it to an empty value, which is a different case for the program.
    PtyRun start_in_pty(const QStringList& args, const char* no_color = nullptr)
    {
        PtyRun r;
        winsize size{};
        // 100 columns, unlike the 60 given to piped runs, so a test can tell which width was used.
        size.ws_col = 100;
        size.ws_row = 30;
        const QByteArray exe = m_exe.toLocal8Bit();
        // Owns the bytes that argv points into. It must be complete before the pointers are taken,
        // as adding an element later could move them, and must live until execv().
        QList<QByteArray> argv_bytes{exe};
        for (const QString& a : args)
            argv_bytes << a.toLocal8Bit();
        std::vector<char*> argv;
        for (QByteArray& a : argv_bytes)
            argv.push_back(a.data());
        // execv() finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // Returns twice: 0 in the child, whose standard streams are now the terminal, and the
        // child's process id in the parent, which holds the master side. The arguments are made
        // ready beforehand to leave little for the child to do.
        r.pid = ::forkpty(&r.master, nullptr, nullptr, &size);
        if (r.pid == 0) {
            if (no_color)
                ::setenv("NO_COLOR", no_color, 1);
            else
                ::unsetenv("NO_COLOR");
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return r;
    }
#endif

    // Gives all three quotes whatever codes are asked for; the program has to pick out those it
    // wants.
    void serve_quotes()
    {
        m_server->route("GET", "/list=*", Reply::gbk(quotes_answer()));
    }

    // Uses a handler instead of a fixed reply, so each request gets a stream of its own; some
    // tests ask twice, on a terminal and through a pipe. The lines are captured by value because
    // the handler outlives the caller's list.
    void serve_chat(const QList<QByteArray>& lines, int interval_ms)
    {
        m_server->route("POST", CHAT_PATH, [lines, interval_ms](const RecordedRequest&) {
            Reply r = Reply::stream(lines, interval_ms);
            r.content_type = "text/event-stream; charset=utf-8";
            return r;
        });
    }

    // Follows each piece with the blank line that ends its event, then adds the mark of a complete
    // answer. Two pieces give 2 × 2 + 2 = 6 lines.
    static QList<QByteArray> answer_lines(const QStringList& pieces)
    {
        QList<QByteArray> lines;
        for (const QString& p : pieces)
            lines << content_line(p) << "";
        lines << "data: [DONE]"
              << "";
        return lines;
    }

private Q_SLOTS:
    // When a check fails here, Qt Test runs none of the test functions, which would have no
    // program to start.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_exe = zorvane::test::portable_cli_copy(m_dir.path());
        QVERIFY(!m_exe.isEmpty());
    }

    // Also called directly by a test that needs the default config and a new server in mid-test.
    void init()
    {
        m_server = std::make_unique<FakeServer>();
        QJsonObject endpoints;
        // Every service named here gets the same address; the double tells them apart by the path
        // of the request.
        for (const char* key :
             {"sina_quote", "sina_suggest", "sina_market", "eastmoney_delay", "eastmoney_history", "eastmoney_live",
              "eastmoney_f10", "eastmoney_announcement", "tencent_quote", "tencent_data"})
            endpoints.insert(key, m_server->base_url());
        write("config/endpoints.json", QJsonDocument(endpoints).toJson());
        write("config/holdings.json", HOLDINGS);
        // The base ends in /v1 and CHAT_PATH begins with it: the program itself adds the rest of
        // the path.
        const QJsonObject settings{{"ai_api_base", m_server->base_url() + "/v1"},
                                   {"ai_model", "test-model"},
                                   {"ai_api_key", "sk-test-key"}};
        write("config/ui_settings.json", QJsonDocument(settings).toJson());
    }

    void cleanup()
    {
        m_server.reset();
    }

    void links_neither_qt_gui_nor_widgets()
    {
#ifdef _WIN32
        // Its copy has neither library beside it: a program that needed one would not start.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("Qt6Gui.dll"))));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("Qt6Widgets.dll"))));
        const Run r = run({QStringLiteral("--version")});
        QVERIFY2(r.status == 0, qPrintable(r.error()));
        // The version text shows that the program really started and ran, beyond a zero exit
        // status.
        QVERIFY(r.text().startsWith(QStringLiteral("zorvane-cli ")));
#else
        QProcess ldd;
        // ldd also lists the libraries that other libraries pull in, so an indirect link to the
        // GUI would show up as well.
        ldd.start("ldd", {zorvane::test::cli_path()});
        QVERIFY(ldd.waitForFinished(10000));
        const QString libs = QString::fromUtf8(ldd.readAllStandardOutput());
        // This check comes first for a reason: if ldd failed and printed nothing, the two checks
        // for absent libraries would pass without having seen anything.
        QVERIFY2(libs.contains("libQt6Core"), qPrintable(libs));
        QVERIFY2(!libs.contains("libQt6Gui"), qPrintable(libs));
        QVERIFY2(!libs.contains("libQt6Widgets"), qPrintable(libs));
#endif
    }

    // The percentages are taken on the value before the change. Today: the market value is
    // 186,000, so yesterday's was 184,060, and 1,940 / 184,060 = 1.05%. Positions: the cost is
    // 150,000 + 12,000 + 5,000 = 167,000, and 19,000 / 167,000 = 11.38%.
    void pnl_formats_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line") << QStringList{"pnl"} << "今日 +1,940.00 (+1.05%)  持仓 +19,000.00 (+11.38%)\n";
        QTest::newRow("i3blocks") << QStringList{"pnl", "--format", "i3blocks"}
                                  << "今日 +1,940.00 (+1.05%)  持仓 +19,000.00 (+11.38%)\n+1,940.00\n#E53935\n";
        // Padding counts terminal columns, a Chinese character taking two: TCL科技 is 3 + 4 = 7 wide
        // and gets one space more than 贵州茅台, which is 8 wide.
        QTest::newRow("positions") << QStringList{"positions"}
                                   << "名称         现价    持仓盈亏       今日  涨跌幅\n"
                                      "贵州茅台  1700.00  +20,000.00  +2,000.00  +1.19%\n"
                                      "平安银行    11.50     -500.00     +40.00  +0.35%\n"
                                      "TCL科技      4.50     -500.00    -100.00  -2.17%\n"
                                      "合计               +19,000.00  +1,940.00  +1.05%\n";
        QTest::newRow("quote of known and unknown codes")
            << QStringList{"quote", "600519", "999999"}
            << "代码    名称         现价    涨跌  涨跌幅     今开     最高     最低     昨收\n"
               "600519  贵州茅台  1700.00  +20.00  +1.19%  1690.00  1710.00  1685.00  1680.00\n";
        QTest::newRow("quote of any code")
            << QStringList{"quote", "600519", "sz000100"}
            << "代码    名称         现价    涨跌  涨跌幅     今开     最高     最低     昨收\n"
               "600519  贵州茅台  1700.00  +20.00  +1.19%  1690.00  1710.00  1685.00  1680.00\n"
               "000100  TCL科技      4.50   -0.10  -2.17%     4.60     4.62     4.48     4.60\n";
    }
    // Compares the whole text, so spacing and the final newline count too.
    void pnl_formats()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        serve_quotes();
        const Run r = run(args);
        // A code the service does not know is named on standard error, and fails the run.
        const bool unknown = args.contains(QStringLiteral("999999"));
        // The known code is still printed when another is unknown, so a caller must look at the
        // status and not only at whether there was output.
        QCOMPARE(r.error(), unknown ? QStringLiteral("未找到股票：999999\n") : QString());
        QCOMPARE(r.status, unknown ? 1 : 0);
        QCOMPARE(r.text(), expected);
        // Not a terminal: no colour codes.
        QVERIFY(!r.out.contains('\x1b'));
    }

    // Every quote service answers, none with the code: it does not exist.
    void quote_of_an_unknown_code()
    {
        // Each service has its own form of "no match". These are proper answers, so the message
        // differs from that of a failed request, which failures() checks.
        m_server->route("GET", "/list=*", Reply::gbk(QStringLiteral("var hq_str_sh999999=\"\";\n")));
        m_server->route("GET", "/q=*", Reply::gbk(QStringLiteral("v_pv_none_match=\"1\";\n")));
        m_server->route("GET", "/api/qt/ulist.np/get", Reply::json("{\"rc\":0,\"data\":null}"));
        const Run r = run({"quote", "999999"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.error(), QStringLiteral("未找到股票：999999\n"));
    }

    // Red up and green down on a terminal; never with NO_COLOR, whatever its value.
    void colours_only_on_a_terminal_without_no_color()
    {
#ifdef _WIN32
        QSKIP("a pty is Unix only; on Windows the colours follow the console mode");
#else
        serve_quotes();
        PtyRun coloured = start_in_pty({"positions"});
        QCOMPARE(coloured.finish(15000), 0);
        // The codes enclose the figure alone and the padding stays outside them, so colours do not
        // disturb the alignment.
        QVERIFY2(coloured.out.contains("\x1b[31m+2,000.00\x1b[0m"), coloured.out.constData());
        QVERIFY(coloured.out.contains("\x1b[32m-100.00\x1b[0m"));
        // An empty value counts as set, hence the second case.
        for (const char* value : {"1", ""}) {
            PtyRun plain = start_in_pty({"positions"}, value);
            QCOMPARE(plain.finish(15000), 0);
            // Shows that the table was printed at all; without it, an empty output would pass the
            // check for colour codes.
            QVERIFY(plain.out.contains("+2,000.00"));
            QVERIFY2(!plain.out.contains('\x1b'), plain.out.constData());
        }
#endif
    }

    // With the green-up convention a rising figure is green and a falling one red, on the
    // terminal and in the i3blocks colour line.
    void green_up_swaps_the_colours()
    {
#ifdef _WIN32
        QSKIP("a pty is Unix only; on Windows the colours follow the console mode");
#else
        serve_quotes();
        // Replaces the whole settings file, the model settings included, which this test does not
        // need.
        write("config/ui_settings.json", "{\"color_convention\": \"green_up\"}");
        PtyRun coloured = start_in_pty({"positions"});
        QCOMPARE(coloured.finish(15000), 0);
        QVERIFY2(coloured.out.contains("\x1b[32m+2,000.00\x1b[0m"), coloured.out.constData());
        QVERIFY(coloured.out.contains("\x1b[31m-100.00\x1b[0m"));
        const Run r = run({"pnl", "--format", "i3blocks"});
        QCOMPARE(r.status, 0);
        // The day's total is up by 1,940, so this is the rising colour; pnl_formats_data() expects
        // #E53935 for the same figures under the default convention.
        QVERIFY2(r.text().endsWith("\n#43A047\n"), qPrintable(r.text()));
#endif
    }

    void positions_align_mixed_names()
    {
        serve_quotes();
        const Run r = run({"positions"});
        QCOMPARE(r.status, 0);
        const QStringList lines = r.text().split(u'\n', Qt::SkipEmptyParts);
        // A heading, three holdings and the total.
        QCOMPARE(lines.size(), 5);
        // Every column but the name is right-aligned, so aligned lines end at one column.
        QSet<int> widths;
        for (const QString& line : lines) {
            int w = 0;
            // Goes by code points and counts two columns for one in the range of Chinese
            // characters. For the 贵州茅台 line that is 8 + 7 + 10 + 9 + 6 for the cells and 4 × 2 for
            // the gaps, 48 in all; a set with a single member means every line has that width.
            for (const char32_t c : line.toUcs4())
                w += (c >= 0x2E80 && c <= 0x9FFF) ? 2 : 1;
            widths << w;
        }
        QCOMPARE(widths.size(), 1);
    }

    // On a pipe every refresh is one more line (waybar's continuous mode); a failed refresh
    // is reported and the watch goes on; Ctrl-C ends it with 130.
    void watch_prints_each_refresh_until_ctrl_c()
    {
        // At any hour: outside the sessions the watch would wait a minute, as the desktop does.
        write("config/ui_settings.json", "{\"pause_outside_sessions\": false}");
#ifdef _WIN32
        QSKIP("Ctrl-C reaches a Windows program only through a console it shares with the sender");
#else
        // The failing answer stands between two good ones, so a second line of output proves that
        // the watch survived it.
        m_server->route_sequence("GET", "/list=*",
                                 {Reply::gbk(quotes_answer()), Reply::text("busy", 503), Reply::gbk(quotes_answer())});
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(m_exe, {"pnl", "--format", "waybar", "--watch", "0.5"});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Waits for two whole lines instead of a fixed time; the limit only keeps a silent program
        // from hanging the test.
        while (out.count('\n') < 2 && t.elapsed() < 15000) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
        }
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(5000));
        // 128 + 2, the shell's number for an end by SIGINT, here returned by the program as its
        // own exit code.
        QCOMPARE(p.exitCode(), 130);
        out += p.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        // Splitting two lines that each end in a newline gives a third, empty part, so 3 parts
        // mean at least two complete lines.
        QVERIFY(lines.size() >= 3);
        // The same quotes must give the same line: the waybar object holds nothing that changes
        // with the time.
        QCOMPARE(lines.at(0), lines.at(1));
        QCOMPARE(QJsonDocument::fromJson(lines.at(0)).object().value("class").toString(), QStringLiteral("up"));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).startsWith("刷新失败："));
        // Two good refreshes and the failed one between them.
        QVERIFY(m_server->requests_to("/list=").size() >= 3);
#endif
    }

    void waybar_and_json_parse()
    {
        serve_quotes();
        const Run waybar = run({"pnl", "--format", "waybar"});
        QCOMPARE(waybar.status, 0);
        QCOMPARE(waybar.out.count('\n'), 1);  // one object per line: waybar reads line by line
        QJsonParseError error;
        const QJsonObject w = QJsonDocument::fromJson(waybar.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(w.value("text").toString(), QStringLiteral("今日 +1,940.00 (+1.05%)  持仓 +19,000.00 (+11.38%)"));
        QCOMPARE(w.value("class").toString(), QStringLiteral("up"));
        const QStringList tips = w.value("tooltip").toString().split(u'\n');
        // One line for each holding, in the order of the holdings file.
        QCOMPARE(tips.size(), 3);
        QCOMPARE(tips.at(2), QStringLiteral("TCL科技 4.50 -2.17%  今日 -100.00  持仓 -500.00"));

        // Written with an equals sign here and as two arguments above, so both spellings are
        // covered.
        const Run json = run({"pnl", "--format=json"});
        QCOMPARE(json.status, 0);
        const QJsonObject j = QJsonDocument::fromJson(json.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QCOMPARE allows doubles a tiny relative difference, so a sum such as 1000 × (11.50 −
        // 11.46) need not be exact to the last bit.
        QCOMPARE(j.value("today_pnl").toDouble(), 1940.0);
        QCOMPARE(j.value("position_pnl").toDouble(), 19000.0);
        // 170,000 + 11,500 + 4,500.
        QCOMPARE(j.value("market_value").toDouble(), 186000.0);
        const QJsonArray positions = j.value("positions").toArray();
        QCOMPARE(positions.size(), 3);
        QCOMPARE(positions.at(1).toObject().value("today_pnl").toDouble(), 40.0);
        QCOMPARE(positions.at(2).toObject().value("name").toString(), QStringLiteral("TCL科技"));
    }

    // Sina refuses: Tencent's quotes give the very same JSON, which says where they came
    // from; the other formats do not.
    void json_names_the_quote_source()
    {
        serve_quotes();
        const Run sina = run({"pnl", "--format", "json"});
        QCOMPARE(sina.status, 0);

        // Takes the place of the route set by serve_quotes(), so from here on Sina answers with an
        // error.
        m_server->route("GET", "/list=*", Reply::text("forbidden", 403));
        m_server->route("GET", "/q=*",
                        Reply::gbk(tencent_line("sh600519", "贵州茅台", 1690, 1680, 1700, 1710, 1685) +
                                   tencent_line("sz000001", "平安银行", 11.4, 11.46, 11.5, 11.6, 11.4) +
                                   tencent_line("sz000100", "TCL科技", 4.6, 4.6, 4.5, 4.62, 4.48)));
        const Run tencent = run({"pnl", "--format", "json"});
        QCOMPARE(tencent.status, 0);
        // A switch of source that succeeds is not reported as a failure.
        QVERIFY2(tencent.err.isEmpty(), tencent.err.constData());
        // One request asks for all the holdings, each code with its market prefix, in the order of
        // the file.
        QCOMPARE(QString::fromStdString(m_server->requests_to("/q=").at(0).path),
                 QStringLiteral("/q=sh600519,sz000001,sz000100"));

        // The two runs take place at different moments, so the time is set to one fixed value in
        // both texts before they are compared.
        static const QRegularExpression moment(QStringLiteral("\"updated_at\":\"\\d\\d:\\d\\d:\\d\\d\""));
        const auto pinned = [](QString text) {
            return text.replace(moment, QStringLiteral("\"updated_at\":\"10:00:00\""));
        };
        QString expected = pinned(sina.text());
        // Makes sure the time and the source stand where the replacements look for them. Only the
        // source is then changed in the expected text, so any other difference between the two
        // services, be it a digit or the order of keys, fails the comparison.
        QVERIFY2(expected.contains(QStringLiteral("\"updated_at\":\"10:00:00\",\"source\":\"sina\",\"positions\":[")),
                 qPrintable(expected));
        expected.replace(QStringLiteral("\"source\":\"sina\""), QStringLiteral("\"source\":\"tencent\""));
        QCOMPARE(pinned(tencent.text()), expected);

        const Run waybar = run({"pnl", "--format", "waybar"});
        QCOMPARE(waybar.status, 0);
        QVERIFY(!waybar.text().contains(QStringLiteral("source")));
        QVERIFY(!waybar.text().contains(QStringLiteral("腾讯")));
    }

    void down_day_is_classed_down()
    {
        // 贵州茅台 falls by 20.00, which is −2,000 on 100 shares, and 平安银行 does not move, so the day
        // is down. The third holding is left out of the answer on purpose.
        m_server->route("GET", "/list=*",
                        Reply::gbk(sina_line("sh600519", "贵州茅台", 1690, 1700, 1680, 1710, 1675) +
                                   sina_line("sz000001", "平安银行", 11.4, 11.5, 11.5, 11.6, 11.4)));
        const Run r = run({"pnl", "--format", "waybar"});
        QCOMPARE(r.status, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value("class").toString(), QStringLiteral("down"));
        // The holding without a quote is listed with a dash.
        QVERIFY(QJsonDocument::fromJson(r.out).object().value("tooltip").toString().endsWith("TCL科技 —"));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("pnl") << QStringList{"pnl"} << "刷新失败：";
        QTest::newRow("waybar") << QStringList{"pnl", "--format", "waybar"} << "刷新失败：";
        QTest::newRow("positions") << QStringList{"positions"} << "刷新失败：";
        QTest::newRow("quote") << QStringList{"quote", "600519"} << "刷新失败：";
        QTest::newRow("lookup") << QStringList{"lookup", "茅台"} << "查询失败：";
        QTest::newRow("chart") << QStringList{"chart", "600519"} << "分时加载失败：";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The pattern covers every GET, so the services a command could turn to instead fail as
        // well.
        m_server->route("GET", "*", Reply::text("busy", 503));
        const Run r = run(args);
        QCOMPARE(r.status, 1);
        // A failed command leaves standard output empty, so a script reading it does not take an
        // error text for data.
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.error().startsWith(message), qPrintable(r.error()));
        QVERIFY2(r.error().contains("503"), qPrintable(r.error()));
    }

    void unreadable_holdings_file_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("syntax error") << QByteArray("{\"holdings\": [],}");
        QTest::newRow("missing code") << QByteArray("{\"holdings\": [{\"quantity\": 1, \"cost_price\": 1}]}");
    }
    // Status 2 stands for bad input or configuration, found before any request is sent; failures
    // of a service give 1.
    void unreadable_holdings_file()
    {
        QFETCH(QByteArray, content);
        write("config/holdings.json", content);
        QString expected;
        try {
            // Loads the same bad file in the test process to learn the message. The program must
            // print exactly this text, yet the wording can change without changing the test.
            zorvane::LocalHoldingsProvider provider(m_dir.filePath("config/holdings.json"));
        } catch (const zorvane::HoldingsLoadError& e) {
            expected = e.message();
        }
        // Guards the test itself: had the loader accepted the file, there would be no message to
        // compare with.
        QVERIFY(!expected.isEmpty());
        for (const QStringList& args :
             {QStringList{"pnl"}, QStringList{"positions"}, QStringList{"analyze", "--portfolio"}}) {
            const Run r = run(args);
            QCOMPARE(r.status, 2);
            QCOMPARE(r.out, QByteArray());
            QCOMPARE(r.error(), expected + u'\n');
        }
        // Covers all three commands: each reads the holdings before it asks a service for
        // anything.
        QVERIFY(m_server->requests().empty());
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("needle");  // in stdout for 0, in stderr otherwise
        QTest::newRow("no command") << QStringList{} << 2 << "用法：zorvane-cli";
        QTest::newRow("unknown command") << QStringList{"sell"} << 2 << "未知命令：sell";
        // --format belongs to pnl; quote must reject it and not quietly ignore it.
        QTest::newRow("unknown option") << QStringList{"quote", "--format", "json", "600519"} << 2 << "--format";
        QTest::newRow("bad format") << QStringList{"pnl", "--format", "xml"} << 2 << "未知格式：xml";
        QTest::newRow("bad code") << QStringList{"quote", "60051x"} << 2 << "无效的股票代码：60051x";
        QTest::newRow("analyze needs one kind")
            << QStringList{"analyze", "--portfolio", "--pick", "600519"} << 2 << "analyze 需要";
        QTest::newRow("bad capital") << QStringList{"analyze", "--pick", "600519", "--capital", "-5"} << 2
                                     << "--capital 需要一个正数";
        // Beyond a day the interval would not fit the timer.
        QTest::newRow("watch beyond a day") << QStringList{"pnl", "--watch", "1e10"} << 2 << "--watch 的间隔应在";
        // The value is attached with an equals sign here, so the range check is seen to work for
        // that spelling too.
        QTest::newRow("watch below half a second") << QStringList{"pnl", "--watch=0.1"} << 2 << "--watch 的间隔应在";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "analyze";
        for (const char* command : {"pnl", "positions", "quote", "lookup", "chart", "analyze"})
            QTest::addRow("help of %s", command)
                << QStringList{command, "--help"} << 0 << QStringLiteral("用法：zorvane-cli %1").arg(command);
        QTest::newRow("version") << QStringList{"--version"} << 0 << "zorvane-cli 2.";
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, needle);
        const Run r = run(args);
        QCOMPARE(r.status, status);
        // Help that was asked for goes to standard output, where it can be piped on; a usage error
        // goes to standard error and leaves standard output empty.
        if (status == 0) {
            QVERIFY2(r.text().contains(needle), qPrintable(r.text()));
        } else {
            QCOMPARE(r.out, QByteArray());
            QVERIFY2(r.error().contains(needle), qPrintable(r.error()));
        }
        QVERIFY(m_server->requests().empty());
    }

    void lookup_lists_candidates()
    {
        // The second candidate is a fund, with an "of" prefix in place of sh or sz; the expected
        // list leaves it out.
        m_server->route("GET", "/suggest/*",
                        Reply::gbk("var suggestvalue=\"贵州茅台,11,600519,sh600519,贵州茅台,,贵州茅台,99,1,,,;"
                                   "茅台基金,21,161725,of161725,茅台基金,,,99,1,,,;"
                                   "TCL科技,11,000100,sz000100,TCL科技,,TCL科技,99,1,,,\";"));
        const Run r = run({"lookup", "茅台"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.text(), QStringLiteral("600519  贵州茅台  sh600519\n000100  TCL科技   sz000100\n"));

        // An answer without candidates is not an error of the service: the message names the
        // search text, but the status is still 1.
        m_server->route("GET", "/suggest/*", Reply::gbk("var suggestvalue=\"\";"));
        const Run none = run({"lookup", "不存在"});
        QCOMPARE(none.status, 1);
        QCOMPARE(none.error(), QStringLiteral("未找到股票：不存在\n"));
    }

    void chart_fills_the_width()
    {
        QStringList trends;
        // 09:30 to 10:29: rising from 21.00 by a cent a minute.
        for (int i = 0; i < 60; ++i) {
            const QString time = QTime(9, 30).addSecs(60 * i).toString("HH:mm");
            // Goes from 21.00 at i = 0 to 21.59 at i = 59, the two figures expected beside the top
            // and the bottom row.
            const QString price = QString::number(21.0 + 0.01 * i, 'f', 2);
            trends << QStringLiteral("\"2026-12-15 %1,%2,%2,%2,%2,100,2100.0,%2\"").arg(time, price);
        }
        const QByteArray body =
            QStringLiteral("{\"rc\":0,\"data\":{\"preClose\":21.20,\"trends\":[%1]}}").arg(trends.join(u',')).toUtf8();
        m_server->route("GET", "/api/qt/stock/trends2/get", Reply::json(body));
        m_server->route("GET", "/list=*",
                        Reply::gbk(sina_line("sz300059", "东方财富", 21.0, 21.2, 21.59, 21.6, 20.98)));
        const Run r = run({"chart", "300059", "--height", "4"});
        QCOMPARE(r.error(), QString());
        QCOMPARE(r.status, 0);
        const QStringList lines = r.text().split(u'\n', Qt::SkipEmptyParts);
        // The summary line, the four rows asked for with --height, and the time axis.
        QCOMPARE(lines.size(), 1 + 4 + 1);
        // The change is against the previous close: 21.59 − 21.20 = 0.39, and 0.39 / 21.20 =
        // 1.84%. The high of 21.60 comes from the quote and is not the highest point of the
        // plotted line.
        QCOMPARE(lines.at(0), QStringLiteral("东方财富(300059)  开 21.00  高 21.60  低 20.98  现 21.59  +0.39 +1.84%"));
        QVERIFY2(lines.at(1).endsWith(" 21.59"), qPrintable(lines.at(1)));  // the high of the line
        QVERIFY2(lines.at(4).endsWith(" 21.00"), qPrintable(lines.at(4)));
        // The axis covers the whole trading day although only its first hour has data.
        QVERIFY(lines.at(5).startsWith("09:30"));
        QVERIFY(lines.at(5).endsWith("15:00"));
        // COLUMNS=60: the plot is 50 columns; one hour of 241 minutes fills its first 12.
        const QString bottom = lines.at(4).left(50);
        // 60 of 241 minutes on 50 columns is 12.4, so the line reaches into the 13th. The first 13
        // cells of the bottom row must hold no space even though the price has risen by then: the
        // area below the line is filled. The other 37 stay blank.
        QCOMPARE(bottom.size(), 50);
        QCOMPARE(bottom.left(13).count(u' '), 0);
        QCOMPARE(bottom.mid(13).trimmed(), QString());
    }

    void analyze_streams_as_the_answer_arrives()
    {
        serve_quotes();
        // The first two pieces at once, the rest only after a long pause: whatever reaches
        // standard output before the pause was written as it arrived.
        const QByteArray head = content_line("# 整仓") + "\n\n" + content_line("总评\n") + "\n\n";
        // The whole answer is one body, which the double cuts at a byte offset; the head ends in a
        // blank line, so the events before the cut are complete and the program has no reason to
        // hold them back.
        Reply reply = Reply::text(head + answer_lines({"第一段。\n", "第二段。\n", "结束。\n"}).join('\n'));
        reply.content_type = "text/event-stream";
        reply.stall_at = head.size();
        reply.stall_ms = 6000;
        m_server->route("POST", CHAT_PATH, reply);
        // Standard output goes to a file that is read while the program runs. Through a pipe,
        // Qt's reader under Wine has lost the end of the output after the pause now and then,
        // though the program had written all of it: that would say nothing about the program.
        const QString out_path = m_dir.filePath(QStringLiteral("streamed-answer.txt"));
        QFile::remove(out_path);
        // Opens the file anew each time and gives an empty result while it does not exist yet, so
        // the loop below can start at once.
        const auto written = [&out_path] {
            QFile file(out_path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setStandardOutputFile(out_path);
        p.start(m_exe, {"analyze", "--portfolio"});
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains("总评") && t.elapsed() < 10000) {
            QThread::msleep(50);
            out = written();
        }
        // The heading came in two events and must be joined without a break.
        QVERIFY2(out.contains("# 整仓总评"), out.constData());
        QVERIFY(!out.contains("第一段"));
        // Together with the check above, this shows that the text was read during the pause and
        // not after the end.
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(p.waitForFinished(15000));
        out = written();
        QCOMPARE(p.exitCode(), 0);
        // The answer already ends in a newline and gets no second one.
        QCOMPARE(QString::fromUtf8(plain_lines(out)), QStringLiteral("# 整仓总评\n第一段。\n第二段。\n结束。\n"));
        const QString progress = QString::fromUtf8(p.readAllStandardError());
        // Progress goes to standard error, which keeps standard output to the answer alone.
        QVERIFY2(progress.contains("正在整理整仓材料"), qPrintable(progress));

        // Same prompts as the window: the portfolio system prompt, the holdings and the capital.
        const auto sent = m_server->requests_to(CHAT_PATH);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().header("Authorization"), std::string("Bearer sk-test-key"));
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent.front().body)).object();
        QCOMPARE(body.value("model").toString(), QStringLiteral("test-model"));
        // Message 0 is the system prompt and message 1 the user's, which carries the gathered
        // material.
        const QString user = body.value("messages").toArray().at(1).toObject().value("content").toString();
        QVERIFY(user.contains("贵州茅台"));
        QVERIFY(user.contains("TCL科技"));
    }

    void analyze_hides_the_draft_on_a_terminal_only()
    {
#ifdef _WIN32
        QSKIP("a pty is Unix only; Wine gives a child process no console to test with");
#else
        serve_quotes();
        // The opening tag is split over two events, so the program has to hold back the start of a
        // possible tag until it knows what follows.
        const QList<QByteArray> lines = answer_lines(
            {"<portfolio_dr", "aft>先看仓位集中度", "，再看现金。</portfolio_draft>", "\n\n## 结论\n", "保持。"});
        serve_chat(lines, 20);

        PtyRun tty = start_in_pty({"analyze", "--portfolio"});
        QVERIFY(tty.pid > 0);
        QCOMPARE(tty.finish(15000), 0);
        const QString shown = QString::fromUtf8(tty.out);
        QVERIFY2(shown.contains("\x1b[1m结论\x1b[0m"), qPrintable(shown));  // a heading, laid out
        QVERIFY2(shown.contains("保持。"), qPrintable(shown));
        QVERIFY2(!shown.contains("仓位集中度"), qPrintable(shown));
        // The captured bytes include everything ever written to the terminal, so a piece of the
        // tag shown for a moment and then erased would be found here.
        QVERIFY2(!shown.contains("portfolio_dr"), qPrintable(shown));

        const Run piped = run({"analyze", "--portfolio"});
        QCOMPARE(piped.status, 0);
        QCOMPARE(piped.text(),
                 QStringLiteral("<portfolio_draft>先看仓位集中度，再看现金。</portfolio_draft>\n\n## 结论\n保持。\n"));
#endif
    }

    // On a terminal the answer is laid out for reading at the terminal's width (100
    // columns here); piped, it stays the Markdown the model wrote.
    void analyze_lays_out_the_answer_on_a_terminal()
    {
#ifdef _WIN32
        QSKIP("a pty is Unix only; Wine gives a child process no console to test with");
#else
        serve_quotes();
        // 116 columns wide, so it must be wrapped at 100. The text before the amount takes 14 + 80
        // + 5 = 99 columns, which puts the limit inside the number unless the whole number moves
        // to the next line.
        const QString long_line =
            QStringLiteral("白酒仓位偏重，") + QString(40, u'仓') + QStringLiteral("合计 1,234,567.89 元。");
        const QString markdown =
            QStringLiteral("## 结论\n\n") + long_line +
            QStringLiteral(
                "\n\n| 股票 | 盈亏 |\n|---|---:|\n| 贵州茅台 | +20,000.00 |\n| TCL科技 | -100.00 |\n\n- 减仓\n");
        // The cut after 30 characters falls inside the long line, so wrapping has to work across
        // two events.
        serve_chat(answer_lines({markdown.left(30), markdown.mid(30)}), 10);

        PtyRun tty = start_in_pty({"analyze", "--portfolio"});
        QCOMPARE(tty.finish(15000), 0);
        QString shown = QString::fromUtf8(tty.out);
        // The terminal turns each newline into CR LF.
        shown.remove(u'\r');
        QVERIFY2(shown.contains("\x1b[1m结论\x1b[0m\n"), qPrintable(shown));
        QVERIFY2(!shown.contains("## ") && !shown.contains("|---"), qPrintable(shown));
        // The second column is right-aligned as its "---:" asks: 8 + 2 + 10 columns in the first
        // row, 7 + 6 + 7 in the second.
        QVERIFY2(shown.contains("贵州茅台  +20,000.00\nTCL科技      -100.00\n"), qPrintable(shown));
        QVERIFY2(shown.contains("• 减仓"), qPrintable(shown));
        for (QString line : shown.split(u'\n')) {
            // Bold codes take no room on the screen, so they are removed before the width is
            // measured.
            line.remove(QStringLiteral("\x1b[1m"));
            line.remove(QStringLiteral("\x1b[0m"));
            QVERIFY2(zorvane::cli::display_width(line) <= 100, qPrintable(line));
        }
        // Found in one piece, the amount was not broken over two lines.
        QVERIFY2(shown.contains("1,234,567.89"), qPrintable(shown));

        const Run piped = run({"analyze", "--portfolio"});
        QCOMPARE(piped.status, 0);
        QCOMPARE(piped.text(), markdown);
#endif
    }

    void ctrl_c_stops_the_stream()
    {
#ifdef _WIN32
        QSKIP("Ctrl-C reaches a Windows program only through a console it shares with the sender");
#else
        serve_quotes();
        // The first piece at once, then nothing for 20 s.
        Reply stalled = Reply::text(content_line("开头。") + "\n\n" + content_line("后面。") + "\n\n");
        stalled.content_type = "text/event-stream";
        // The 2 bytes are the blank line that ends the first event; stopping before it would leave
        // the event incomplete and the first piece unprinted.
        stalled.stall_at = content_line("开头。").size() + 2;
        stalled.stall_ms = 20000;
        m_server->route("POST", CHAT_PATH, stalled);

        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(m_exe, {"analyze", "--portfolio"});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("开头。") && t.elapsed() < 10000) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
        }
        QVERIFY2(out.contains("开头。"), out.constData());
        QElapsedTimer stop;
        stop.start();
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(5000));
        const qint64 took = stop.elapsed();
        // A normal exit means the program handled the signal itself and was not ended by it.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        // The server still has many seconds to wait at this point, so a quick end shows that the
        // program does not sit out the open connection.
        QVERIFY2(took < 500, qPrintable(QString::number(took)));
        out += p.readAllStandardOutput();
        QVERIFY(!out.contains("后面"));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("已停止"));
#endif
    }

    // The single-stock and pick analyses gather the market data and send the window's prompts.
    void analyze_kinds_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("draft_tag");
        QTest::addColumn<QStringList>("in_message");
        // The prompt gives figures without the thousands separators of the printed tables.
        QTest::newRow("held stock") << QStringList{"analyze", "600519"} << "analysis_draft"
                                    << QStringList{"请对 【贵州茅台 / 600519】", "持仓盈亏：+20000.00"};
        // The amount from the command line is used in place of the 300,000 in the holdings file.
        QTest::newRow("candidate with capital")
            << QStringList{"analyze", "--pick", "sz000100", "--capital", "500000"} << "selection_draft"
            << QStringList{"【候选标的】TCL科技 / 000100", "【用户总仓】500000", "贵州茅台"};
        QTest::newRow("portfolio uses the file's capital")
            << QStringList{"analyze", "--portfolio"} << "portfolio_draft" << QStringList{"300000"};
    }
    void analyze_kinds()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, draft_tag);
        QFETCH(QStringList, in_message);
        // Set before the quotes and the chat answer, so that those two are in force where the
        // paths coincide.
        zorvane::test::route_all_good(*m_server);
        serve_quotes();
        serve_chat(answer_lines({"好。"}), 0);
        const Run r = run(args, 60000);
        QVERIFY2(r.status == 0, qPrintable(r.error()));
        // This answer does not end in a newline, so the program adds one.
        QCOMPARE(r.text(), QStringLiteral("好。\n"));
        const auto sent = m_server->requests_to(CHAT_PATH);
        QCOMPARE(sent.size(), size_t(1));
        const QJsonArray messages =
            QJsonDocument::fromJson(QByteArray::fromStdString(sent.front().body)).object().value("messages").toArray();
        QVERIFY(messages.at(0).toObject().value("content").toString().contains(draft_tag));
        const QString user = messages.at(1).toObject().value("content").toString();
        for (const QString& needle : in_message)
            QVERIFY2(user.contains(needle), qPrintable(needle + u'\n' + user));
    }

    void analyze_needs_a_key_and_a_held_code()
    {
        // The address is not on this computer and there is no key, so the command must stop before
        // it asks anything.
        write("config/ui_settings.json", "{\"ai_api_base\": \"https://models.example.com/v1\"}");
        const Run no_key = run({"analyze", "--portfolio"});
        QCOMPARE(no_key.status, 2);
        QCOMPARE(no_key.error(), QStringLiteral("请先在「设置 → 模型配置」中填写 API Key（OpenAI 兼容接口）。\n"));

        // Restores the settings with a key. It also replaces the server, so the check for no
        // requests at the end covers only the second run.
        init();
        const Run not_held = run({"analyze", "300750"});
        QCOMPARE(not_held.status, 2);
        // The message points to the option that accepts a stock not held.
        QVERIFY(not_held.error().contains("--pick 300750"));
        QVERIFY(m_server->requests().empty());
    }

    // A model served on this computer (the double listens on 127.0.0.1) needs no key:
    // the request goes without an Authorization header.
    void local_model_needs_no_key()
    {
        serve_quotes();
        serve_chat(answer_lines({"本地模型的回答。\n"}), 0);
        // Leaves the key out altogether, unlike the settings of init().
        write("config/ui_settings.json",
              QJsonDocument(QJsonObject{{"ai_api_base", m_server->base_url() + "/v1"}, {"ai_model", "local"}}).toJson());
        const Run r = run({"analyze", "--portfolio"});
        QCOMPARE(r.status, 0);
        QCOMPARE(QString::fromUtf8(r.out), QStringLiteral("本地模型的回答。\n"));
        const auto sent = m_server->requests_to(CHAT_PATH);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent.front().header("Authorization"), std::string());
    }

    // Names and answers from the services never reach the terminal as commands: no
    // clipboard write (OSC 52), window title (OSC 0), hyperlink (OSC 8), screen clearing
    // (CSI) or C1 control, on a terminal or in a pipe. The program's own colours stay.
    void service_text_holds_no_terminal_commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("quote") << QStringList{"quote", "600519"};
        QTest::newRow("positions") << QStringList{"positions"};
        QTest::newRow("pnl") << QStringList{"pnl"};
        QTest::newRow("lookup") << QStringList{"lookup", "茅台"};
        QTest::newRow("chart") << QStringList{"chart", "600519", "--height", "4"};
        QTest::newRow("analyze") << QStringList{"analyze", "--portfolio"};
    }
    void service_text_holds_no_terminal_commands()
    {
#ifdef _WIN32
        QSKIP("a pty is Unix only; Wine gives a child process no console to test with");
#else
        QFETCH(QStringList, args);
        const QString evil = QStringLiteral(
            "\x1b]52;c;cm0gLXJmIH4K\x07\x1b]0;假标题\x07\x1b[2J\x1b]8;;https://x.example/\x1b\\链接"
            "\x1b]8;;\x1b\\\x7f\x01");
        m_server->route("GET", "/list=*",
                        Reply::gbk(sina_line("sh600519", "贵州茅台" + evil, 1690, 1680, 1700, 1710, 1685) +
                                   sina_line("sz000001", "平安银行", 11.4, 11.46, 11.5, 11.6, 11.4) +
                                   sina_line("sz000100", "TCL科技", 4.6, 4.6, 4.5, 4.62, 4.48)));
        m_server->route("GET", "/suggest/*",
                        Reply::gbk("var suggestvalue=\"贵州茅台" + evil +
                                   ",11,600519,sh600519,贵州茅台,,贵州茅台,99,1,,,\";"));
        m_server->route("GET", "/api/qt/stock/trends2/get",
                        Reply::json("{\"rc\":0,\"data\":{\"preClose\":1680,\"trends\":"
                                    "[\"2026-12-15 09:30,1690,1690,1690,1690,100,2100.0,1690\"]}}"));
        // C1 controls come as UTF-8 from the model (GBK has none).
        const QString c1 = QStringLiteral("\u009b2J\u009d0;t\u009c");
        // The name is removed from the holdings file so that the one from the quote service, with
        // its control characters, is the name shown.
        write("config/holdings.json", QString::fromUtf8(HOLDINGS).replace("贵州茅台", QString()).toUtf8());
        serve_chat(answer_lines({"## 结论" + evil, c1 + "\n持有。\t完"}), 0);

        // A failed check inside this lambda leaves only the lambda, but it is still recorded as a
        // failure of the test.
        const auto check = [](const QByteArray& out, bool terminal) {
            // The text must be decoded first: a C1 control is two bytes in UTF-8, and the byte
            // 0x9b alone can be part of an ordinary Chinese character.
            QString text = QString::fromUtf8(out);
            // The program's own colours, and the line ends a terminal makes of "\n".
            if (terminal)
                text.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m"))).remove(u'\r');
            for (const QChar c : std::as_const(text)) {
                const char16_t u = c.unicode();
                // Newline and tab are allowed; everything else below U+0020 is refused, as are DEL
                // and the C1 range, U+007F to U+009F.
                const bool control = (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u <= 0x9f);
                QVERIFY2(!control, qPrintable(QStringLiteral("U+%1 in: ").arg(int(u), 4, 16, QChar(u'0')) + text));
            }
        };
        const Run piped = run(args, 30000);
        QVERIFY2(piped.status == 0, qPrintable(piped.error()));
        check(piped.out, false);
        check(piped.err, false);
        // Through a pipe not even the program's own colours may appear.
        QVERIFY(!piped.out.contains('\x1b'));
        // The name itself stays, without its control characters.
        if (QStringList{"quote", "positions", "chart"}.contains(args.first()))
            QVERIFY2(piped.text().contains("贵州茅台]52;c;cm0gLXJmIH4K]0;假标题[2J]8;;https://x.example/\\链接"),
                     qPrintable(piped.text()));

        PtyRun tty = start_in_pty(args);
        QVERIFY(tty.pid > 0);
        QCOMPARE(tty.finish(30000), 0);
        check(tty.out, true);
        // The filter must work on the text of the services, not on the finished output, or this
        // colour would be gone too.
        if (args.first() == u"positions")
            QVERIFY2(tty.out.contains("\x1b[31m"), tty.out.constData());
#endif
    }

    // An answer that never ends stops at the client's cap: what came is printed, the
    // rest is never read, and the exit status says the answer is not whole.
    void endless_answer_stops_at_the_cap()
    {
        serve_quotes();
        const QString piece(1000, u'x');
        QList<QByteArray> lines;
        // 2500 pieces of 1000 characters make 2,500,000, well over the cap of 2,000,000, so the
        // closing mark is not reached.
        for (int i = 0; i < 2500; ++i)
            lines << content_line(piece) << "";
        lines << "data: [DONE]"
              << "";
        serve_chat(lines, 0);
        const Run r = run({"analyze", "--portfolio"}, 120000);
        QCOMPARE(r.status, 1);
        // The error output ends in a newline, so its last part is empty and the one before it, -2,
        // is the last line.
        QCOMPARE(r.error().section(u'\n', -2, -2), QStringLiteral("回答过长，已停止"));
        // The text up to the cap and the newline the program adds.
        QCOMPARE(r.out.size(), qsizetype(2'000'000 + 1));
        QVERIFY(r.out.endsWith("x\n"));
    }

    // A stream closed before "[DONE]" and without a finish_reason: the text that came is
    // printed, the exit status is 1 with the reason.
    void stream_closed_early_is_incomplete()
    {
        serve_quotes();
        // The connection ends after one complete event, so only the missing closing mark tells
        // that the answer was cut off.
        serve_chat({content_line("## 结论\n\n继续持"), ""}, 0);
        const Run r = run({"analyze", "--portfolio"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.text(), QStringLiteral("## 结论\n\n继续持\n"));
        QVERIFY2(r.error().endsWith(QStringLiteral("回答不完整（连接提前结束）\n")), qPrintable(r.error()));
    }

    // With a key, a base URL in clear text to another machine is refused before any
    // connection is made.
    void key_never_goes_over_plain_http()
    {
        serve_quotes();
        // Names under .invalid are reserved and do not resolve, so no other machine would be
        // reached even if the program did try to connect.
        write(
            "config/ui_settings.json",
            "{\"ai_api_base\": \"http://zorvane-test.invalid/v1\", \"ai_model\": \"m\", \"ai_api_key\": \"sk-test-key\"}");
        const Run r = run({"analyze", "--portfolio"});
        QCOMPARE(r.status, 1);
        // The text tells the refusal apart from a failed name lookup, which would also end with
        // status 1.
        QVERIFY2(r.error().contains(QStringLiteral("使用 API Key 时 AI 服务地址须为 https（本机地址除外）")),
                 qPrintable(r.error()));
    }

    void model_failure_is_status_one()
    {
        serve_quotes();
        m_server->route("POST", CHAT_PATH, Reply::json("{\"error\":{\"message\":\"invalid key\"}}", 401));
        const Run r = run({"analyze", "--portfolio"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.error().contains("模型不可用："), qPrintable(r.error()));
        // The error text may end up in logs, so the key must not be part of it.
        QVERIFY(!r.error().contains("sk-test-key"));
    }
};

// Uses an application object without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

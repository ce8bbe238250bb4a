/*
 * Checks how analysis reports become Markdown files and how those files are read back, listed,
 * pruned and copied elsewhere. Most cases start from one fixed report whose moment carries its own
 * UTC offset, so expected names and texts can be written out byte for byte. The text cases work in
 * memory, while the disk cases use a temporary folder and save a report before they list, compare
 * or copy it. Qt Test calls a slot ending in _data first and runs the slot of the same name once
 * for each row it adds.
 */
#include "storage/report_store.h"

#include "models/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

using namespace zorvane;

namespace {

// The offset is given as 8 * 3600 seconds instead of being taken from the machine, so the front
// matter reads 2026-12-15T10:30:05+08:00 in whatever time zone the tests run.
const QDateTime MOMENT(QDate(2026, 12, 15), QTime(10, 30, 5), QTimeZone(8 * 3600));

// The title names 600519 whatever code is passed, and neither finished nor incomplete is set here.
// A case that depends on the status has to set both, as text_and_back() does.
AnalysisReport sample(const QString& kind = QStringLiteral("stock"), const QString& code = QStringLiteral("600519"))
{
    AnalysisReport r;
    r.title = QStringLiteral("AI 分析 - 贵州茅台(600519)");
    r.kind = kind;
    r.code = code;
    r.model = QStringLiteral("deepseek-chat");
    r.started = MOMENT;
    r.duration_s = 42;
    r.body = QStringLiteral("## 结论\n\n继续持有。");
    return r;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected text fails in either case.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The class has no members to share: each case that touches the disk makes its own QTemporaryDir,
// so the cases can run alone or in another order.
class TestReportStore : public QObject {
    Q_OBJECT

private slots:
    void file_name_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("stock") << "stock"
                               << "600519"
                               << "20261215-103005-stock-600519.md";
        // An empty code is written as "all", which keeps the name at its four parts of date, time,
        // kind and code.
        QTest::newRow("portfolio without code") << "portfolio"
                                                << ""
                                                << "20261215-103005-portfolio-all.md";
        // Dots and slashes go and letters and digits stay, so "../../00x1/" becomes "00x1" and the
        // code cannot lead the file out of its folder.
        QTest::newRow("path characters dropped") << "pick"
                                                 << "../../00x1/"
                                                 << "20261215-103005-pick-00x1.md";
    }
    void file_name()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(report_file_name(sample(kind, code)), name);
    }

    void text_and_back_data()
    {
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<QByteArray>("expected");
        // This starts with the line that closes the front matter and ends with one newline that
        // the sample's body lacks. Parsing must take that newline off again, because the body read
        // back is compared with the original.
        const QByteArray body = "---\n\n## 结论\n\n继续持有。\n";
        // The two flags become one status word: finished gives "finished", incomplete gives
        // "incomplete", and neither gives "stopped". Parsing has to recover both flags from that
        // word.
        QTest::newRow("finished")
            << true << false
            << QByteArray(
                   "---\ntitle: \"AI 分析 - 贵州茅台(600519)\"\nkind: \"stock\"\ncode: \"600519\"\n"
                   "model: \"deepseek-chat\"\nstarted: 2026-12-15T10:30:05+08:00\n"
                   "duration_s: 42\nstatus: finished\n" +
                   body);
        QTest::newRow("stopped") << false << false
                                 << QByteArray(
                                        "---\ntitle: \"AI 分析 - 贵州茅台(600519)\"\nkind: \"stock\"\ncode: \"600519\"\n"
                                        "model: \"deepseek-chat\"\nstarted: 2026-12-15T10:30:05+08:00\n"
                                        "duration_s: 42\nstatus: stopped\n" +
                                        body);
        // The connection closed before the answer's end.
        QTest::newRow("incomplete")
            << false << true
            << QByteArray(
                   "---\ntitle: \"AI 分析 - 贵州茅台(600519)\"\nkind: \"stock\"\ncode: \"600519\"\n"
                   "model: \"deepseek-chat\"\nstarted: 2026-12-15T10:30:05+08:00\n"
                   "duration_s: 42\nstatus: incomplete\n" +
                   body);
    }
    void text_and_back()
    {
        QFETCH(bool, finished);
        QFETCH(bool, incomplete);
        QFETCH(QByteArray, expected);
        AnalysisReport r = sample();
        r.finished = finished;
        r.incomplete = incomplete;
        QCOMPARE(report_text(r), expected);
        // Parsing starts from the literal text, not from the output of report_text(), so a mistake
        // made alike in writing and reading would still show.
        const std::optional<AnalysisReport> back = parse_report(expected);
        QVERIFY(back);
        QCOMPARE(back->title, r.title);
        QCOMPARE(back->code, r.code);
        QCOMPARE(back->started, r.started);
        QCOMPARE(back->duration_s, 42);
        QCOMPARE(back->finished, finished);
        QCOMPARE(back->incomplete, incomplete);
        QCOMPARE(back->body, r.body);
    }

    // A title with quotes, a colon and a line break stays one value.
    // What a history list shows of a report: title and the whole moment; its tooltip
    // gives kind, model, time and status.
    void entry_texts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        const QString title = QStringLiteral("选股建议 - 贵州茅台(600519)");
        QTest::newRow("pick") << "pick"
                              << "deepseek-chat" << true << title + "\n2026-12-15 10:30:05"
                              << "类型：选股建议\n模型：deepseek-chat\n时间：2026-12-15 10:30:05\n状态：已完成";
        QTest::newRow("stock, stopped") << "stock"
                                        << "qwen" << false << title + "\n2026-12-15 10:30:05（已停止）"
                                        << "类型：个股分析\n模型：qwen\n时间：2026-12-15 10:30:05\n状态：已停止";
        // An empty model is shown as a dash, so the tooltip keeps its four lines.
        QTest::newRow("portfolio, no model") << "portfolio"
                                             << "" << true << title + "\n2026-12-15 10:30:05"
                                             << "类型：整仓总评\n模型：—\n时间：2026-12-15 10:30:05\n状态：已完成";
        // A kind without a Chinese label appears under its stored name, so such a file can still
        // be listed.
        QTest::newRow("unknown kind") << "other"
                                      << "m" << true << title + "\n2026-12-15 10:30:05"
                                      << "类型：other\n模型：m\n时间：2026-12-15 10:30:05\n状态：已完成";
    }

    void entry_texts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, model);
        QFETCH(bool, finished);
        QFETCH(QString, text);
        QFETCH(QString, details);
        QTemporaryDir dir;
        AnalysisReport r;
        r.title = QStringLiteral("选股建议 - 贵州茅台(600519)");
        r.kind = kind;
        r.code = QStringLiteral("600519");
        r.model = model;
        // Without a zone this is local time, unlike MOMENT, and the expected texts show the same
        // 10:30:05.
        r.started = QDateTime(QDate(2026, 12, 15), QTime(10, 30, 5));
        r.finished = finished;
        r.body = QStringLiteral("正文");
        save_report(dir.path(), r);
        // The entry comes from the file on disk, not from the report in memory, so title, kind,
        // model, time and status must all survive saving for the texts to match.
        const QList<SavedReport> saved = list_reports(dir.path());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).kind, kind);
        QCOMPARE(saved.at(0).model, model);
        QCOMPARE(report_entry_text(saved.at(0)), text);
        QCOMPARE(report_entry_details(saved.at(0)), details);
    }

    void awkward_title_round_trips()
    {
        AnalysisReport r = sample();
        // The quote, the backslash and the line break could each end or distort a quoted one-line
        // value, so the title comes back whole only if writing and parsing agree on how they are
        // escaped.
        r.title = QStringLiteral("选股建议 - \"x\": a\\b\nc");
        const std::optional<AnalysisReport> back = parse_report(report_text(r));
        QVERIFY(back);
        QCOMPARE(back->title, r.title);
        QVERIFY(!parse_report("no front matter"));
    }

    // Reports of the same second get their own files; the 201st removes the oldest.
    void keeps_at_most_200()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("reports"));
        QString first;
        for (int i = 0; i < MAX_REPORTS; ++i) {
            AnalysisReport r = sample();
            // Integer division gives pairs: i = 0 and 1 fall on 10:30:05, 2 and 3 on 10:30:06, and
            // i = 199 on 10:31:44. The second report of each pair collides with the name of the
            // first.
            r.started = MOMENT.addSecs(i / 2);  // two a second
            const QString path = save_report(folder, r);
            if (i == 0) {
                first = path;
                // Reports are the user's alone.
                QCOMPARE(QFile(path).permissions() & 0x0077, QFileDevice::Permissions());
                // 0x0077 covers Qt's read, write and execute bits for the group and for others, so
                // the result is empty only when none of them is set.
                QCOMPARE(QFile(folder).permissions() & 0x0077, QFileDevice::Permissions());
            }
        }
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("20261215-103005-stock-600519.md"));
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("20261215-103005-stock-600519-2.md"))));
        QFile other(QDir(folder).filePath(QStringLiteral("notes.md")));  // not ours: never touched
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        // notes.md lies in the folder by now, and the count shows that it is not taken for a
        // report.
        QCOMPARE(list_reports(folder).size(), MAX_REPORTS);

        AnalysisReport newest = sample(QStringLiteral("portfolio"), QString());
        // A day later than the rest, this report must head the list, and the file saved first is
        // then the oldest one.
        newest.started = MOMENT.addDays(1);
        // This save goes one over the limit. Nothing else is called before the checks, so the
        // pruning happens inside save_report().
        const QString path = save_report(folder, newest);
        QCOMPARE(read(path), report_text(newest));
        QVERIFY(!QFile::exists(first));
        QVERIFY(QFile::exists(other.fileName()));
        const QList<SavedReport> listed = list_reports(folder);
        QCOMPARE(listed.size(), MAX_REPORTS);
        QCOMPARE(listed.first().path, path);  // newest first
        QCOMPARE(listed.first().title, newest.title);
    }

    void write_failure_is_an_error()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("reports"));
        // A file in the folder's place also stops an administrator, which a folder with its write
        // permission removed would not.
        QFile file(blocker);  // a file where the folder should be
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY_THROWS_EXCEPTION(Error, save_report(blocker, sample()));
    }

    // "另存为…" copies the saved file as it is on disk; without a readable file it writes
    // the Markdown on show; with neither, or where it cannot write, it says why.
    void copy_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("error");  // "*": any text

        // The Markdown differs from the saved report on purpose: had it been written instead of
        // the file, the comparison below would fail.
        QTest::newRow("the saved file") << true << "# 别的" << false << "";
        QTest::newRow("no file: the Markdown") << false << "# 结论" << false << "";
        QTest::newRow("nothing to write") << false << "" << false << "没有可保存的报告。";
        QTest::newRow("cannot write") << true << "" << true << "*";
    }

    void copy()
    {
        QFETCH(bool, saved);
        QFETCH(QString, markdown);
        QFETCH(bool, blocked);
        QFETCH(QString, error);

        QTemporaryDir dir;
        const QString report_path = saved ? save_report(dir.filePath(QStringLiteral("reports")), sample())
                                          : dir.filePath(QStringLiteral("reports/gone.md"));
        // The folder "elsewhere" does not exist yet, so a copy that succeeds has had to create it.
        QString target = dir.filePath(QStringLiteral("elsewhere/copy.md"));
        if (blocked) {
            QFile file(dir.filePath(QStringLiteral("elsewhere")));  // a file where the folder should be
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString got = write_report_copy(report_path, markdown, target);
        if (error == u"*")
            QVERIFY(!got.isEmpty());
        else
            QCOMPARE(got, error);
        // After an error no target may be left behind, neither empty nor half written.
        if (!got.isEmpty()) {
            QVERIFY(!QFile::exists(target));
            return;
        }
        QCOMPARE(read(target), saved ? read(report_path) : markdown.toUtf8());
        const std::optional<AnalysisReport> back = read_report(report_path);
        QCOMPARE(back.has_value(), saved);
    }
};

// This main creates a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(TestReportStore)
#include "tst_report_store.moc"

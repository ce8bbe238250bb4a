// The journal's database: what is written comes back, rewrites replace, the files are
// private, a damaged or newer file is refused, and a writer killed at any moment leaves a
// database that opens and holds every committed day.

#include "storage/journal_store.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <sqlite3.h>

#include <cstdio>

using namespace zorvane;

namespace {

JournalDay sample_day(const QString& date, double today, bool filled = false)
{
    JournalDay d;
    d.date = date;
    d.today_pnl = today;
    d.position_pnl = today * 3;
    d.market_value = 100000.0;
    d.total_capital = 300000.0;
    d.today_pct = today / 1000.0;
    d.positions_count = 2;
    d.filled_in = filled;
    d.positions = {JournalPosition{"600519", "贵州茅台", 100, 1500.0, 1700.0, 1680.0, 2000.0, 20000.0},
                   JournalPosition{"000001", "平安银行", 1000, 12.0, 11.5, 11.46, 40.0, -500.0}};
    return d;
}

// Days each writer of the kill check may write: far more than one writes before it is
// killed, and 200 writers stay within the years an ISO date can name (up to 9999).
constexpr int DAYS_PER_WRITER = 10000;

// The child of the kill check: writes a day (and a minute) a transaction, numbered from
// `first`, and says on standard output which date it committed, until it is killed.
int write_until_killed(const QString& path, int first)
{
    JournalStore store(path);
    try {
        store.open();
        const QDate base(2000, 1, 1);
        for (int i = first;; ++i) {
            if (i == first + DAYS_PER_WRITER) {
                // Its share is written; it waits to be killed, and ends by itself should the
                // test have gone without killing it.
                QThread::sleep(60);
                return 0;
            }
            JournalBatch batch;
            const QString date = base.addDays(i).toString(Qt::ISODate);
            batch.days << sample_day(date, i);
            batch.minutes_date = date;
            batch.minutes << JournalMinute{"09:31", double(i)};
            batch.moment = JournalMoment{date, "15:00:03", {Holding("600519", "贵州茅台", 100, 1500.0)}};
            store.write(batch);
            std::printf("%s\n", date.toLatin1().constData());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace

class TestJournalStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name = "history.sqlite") const { return m_dir.filePath(name); }

private slots:
    void init()
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path() + suffix);
    }

    void days_round_trip_and_rewrites_replace()
    {
        JournalStore store(path());
        store.open();
        JournalBatch first;
        first.days << sample_day("2026-10-12", 100) << sample_day("2026-10-13", -50, true);
        store.write(first);
        // The same date again, with one position: the row and its positions are replaced.
        JournalDay again = sample_day("2026-10-13", 75);
        again.positions.removeLast();
        again.total_capital.reset();
        again.today_pct.reset();
        JournalBatch second;
        second.days << again;
        store.write(second);

        const QList<JournalDay> days = store.days();
        QCOMPARE(days.size(), 2);
        QCOMPARE(days.at(0).date, QString("2026-10-12"));
        QCOMPARE(days.at(1).today_pnl, 75.0);
        QVERIFY(!days.at(1).filled_in);
        QVERIFY(!days.at(1).total_capital);
        QVERIFY(!days.at(1).today_pct);
        QCOMPARE(store.positions_of("2026-10-13").size(), 1);
        const QList<JournalPosition> positions = store.positions_of("2026-10-12");
        QCOMPARE(positions.size(), 2);
        QCOMPARE(positions.at(0).name, QString("贵州茅台"));
        QCOMPARE(positions.at(1).prev_close, 11.46);
        QCOMPARE(store.days("2026-10-13", "2026-10-31").size(), 1);
        QCOMPARE(store.days("2026-10-01", "2026-10-12").size(), 1);
    }

    void minutes_and_the_last_moment()
    {
        JournalStore store(path());
        store.open();
        JournalBatch batch;
        batch.minutes_date = "2026-10-13";
        batch.minutes << JournalMinute{"09:31", 10} << JournalMinute{"09:32", 20};
        batch.moment = JournalMoment{"2026-10-13",
                                     "09:32:05",
                                     {Holding("600519", "贵州茅台", 100, 1500.0, QString("2026-10-13")),
                                      Holding("000001", "平安银行", 1000, 12.0)}};
        store.write(batch);
        JournalBatch later;
        later.minutes_date = "2026-10-13";
        later.minutes << JournalMinute{"09:32", 25};
        later.moment = JournalMoment{"2026-10-13", "09:33:00", {Holding("000001", "平安银行", 500, 12.0)}};
        store.write(later);

        const QList<JournalMinute> minutes = store.minutes_of("2026-10-13");
        QCOMPARE(minutes.size(), 2);
        QCOMPARE(minutes.at(1).today_pnl, 25.0);
        const std::optional<JournalMoment> moment = store.last_moment();
        QVERIFY(moment);
        QCOMPARE(moment->time, QString("09:33:00"));
        QCOMPARE(moment->holdings.size(), 1);
        QCOMPARE(moment->holdings.at(0).quantity, qint64(500));
        QVERIFY(!moment->holdings.at(0).bought_date);
    }

    void files_are_private_and_in_wal_mode()
    {
        {
            JournalStore store(path());
            store.open();
            JournalBatch batch;
            batch.days << sample_day("2026-10-12", 1);
            store.write(batch);
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const QString file = path() + suffix;
                QVERIFY2(QFile::exists(file), qPrintable(file));
                // Access bits (Windows files follow the folder's access list).
#ifndef _WIN32
                QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
            }
        }
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), QByteArray("wal"));
        sqlite3_finalize(stmt);
        sqlite3_prepare_v2(db, "SELECT version FROM schema_version", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(stmt, 0), JournalStore::SCHEMA_VERSION);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    void unusable_files_are_refused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("newer");
        QTest::newRow("garbage") << QByteArray("this is not a database, just some text in its place\n").repeated(100)
                                 << false;
        QTest::newRow("newer schema") << QByteArray() << true;
    }

    void unusable_files_are_refused()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, newer);
        if (newer) {
            JournalStore store(path());
            store.open();
            store.close();
            sqlite3* db = nullptr;
            sqlite3_open(path().toUtf8().constData(), &db);
            sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        } else {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        for (const bool read_only : {false, true}) {
            JournalStore store(path());
            QVERIFY_THROWS_EXCEPTION(JournalError, store.open(read_only));
            QVERIFY(!store.is_open());
        }
    }

    void read_only_needs_a_file()
    {
        JournalStore store(path("missing.sqlite"));
        QVERIFY_THROWS_EXCEPTION(JournalError, store.open(true));
        QVERIFY(!QFile::exists(path("missing.sqlite")));
    }

    // 200 writers killed with SIGKILL at random moments: each time the database opens
    // and holds every day the writer had reported committed.
    void kill_nine_keeps_every_committed_day()
    {
        const QString db = path("killed.sqlite");
        QStringList committed;
        int first = 0;
        for (int kill = 0; kill < 200; ++kill) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {"--write-until-killed", db, QString::number(first)});
            QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
            QVERIFY2(child.waitForReadyRead(10000), qPrintable(QString::fromUtf8(child.readAllStandardError())));
            QTest::qSleep(int(QRandomGenerator::global()->bounded(1, 25)));
            child.kill();  // SIGKILL
            QVERIFY(child.waitForFinished(10000));
            // One date a line; the Windows C run-time ends each with "\r\n".
            const QStringList lines = QString::fromLatin1(child.readAllStandardOutput())
                                          .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            // Every writer commits at least once before it is killed; one that could not
            // has said why on standard error.
            QVERIFY2(!lines.isEmpty(), qPrintable(QString::fromUtf8(child.readAllStandardError())));
            committed << lines;
            first += DAYS_PER_WRITER;  // the next writer's dates never meet this one's
            if (kill % 40 != 39)
                continue;
            JournalStore store(db);
            store.open();
            QSet<QString> present;
            for (const JournalDay& d : store.days())
                present.insert(d.date);
            for (const QString& date : std::as_const(committed))
                QVERIFY2(present.contains(date), qPrintable(date));
            QCOMPARE(store.positions_of(committed.last()).size(), 2);
        }
        sqlite3* check = nullptr;
        QCOMPARE(sqlite3_open(db.toUtf8().constData(), &check), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(check, "PRAGMA integrity_check", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), QByteArray("ok"));
        sqlite3_finalize(stmt);
        sqlite3_close(check);
        QVERIFY(committed.size() >= 200);
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--write-until-killed") == 0)
        return write_until_killed(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    TestJournalStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journal_store.moc"

/*
 * Keeps a profit and loss journal in a SQLite file: days with their positions, minute values, and
 * the last moment with its holdings. open() must succeed before write() and the reading methods,
 * which throw while there is no connection. A writable open prepares permissions, schema and
 * version; a read-only one only checks the version. write() stores a batch in one transaction, and
 * the readers rebuild the same structures from the tables. SQLite failures end in fail(), which
 * throws JournalError, reached directly or through the callback each Statement carries.
 */
#include "storage/journal_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sqlite3.h>

namespace zorvane {
namespace {

constexpr QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Run on each writable open, so it creates only the tables that are missing; a column changed here
// does not reach a table that already exists. The CHECK on last_moment keeps that table to a
// single row.
const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS days (
    date            TEXT PRIMARY KEY,
    today_pnl       REAL NOT NULL,
    position_pnl    REAL NOT NULL,
    market_value    REAL NOT NULL,
    total_capital   REAL,
    today_pct       REAL,
    positions_count INTEGER NOT NULL,
    filled_in       INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS day_positions (
    date         TEXT NOT NULL,
    seq          INTEGER NOT NULL,
    code         TEXT NOT NULL,
    name         TEXT NOT NULL,
    shares       INTEGER NOT NULL,
    cost_price   REAL NOT NULL,
    close        REAL NOT NULL,
    prev_close   REAL NOT NULL,
    today_pnl    REAL NOT NULL,
    position_pnl REAL NOT NULL,
    PRIMARY KEY (date, seq)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS minutes (
    date      TEXT NOT NULL,
    minute    TEXT NOT NULL,
    today_pnl REAL NOT NULL,
    PRIMARY KEY (date, minute)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS last_moment (
    id   INTEGER PRIMARY KEY CHECK (id = 1),
    date TEXT NOT NULL,
    time TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS last_positions (
    seq         INTEGER PRIMARY KEY,
    code        TEXT NOT NULL,
    name        TEXT NOT NULL,
    shares      INTEGER NOT NULL,
    cost_price  REAL NOT NULL,
    bought_date TEXT
);
)sql";

QString sqlite_text(sqlite3* db)
{
    // sqlite3_open_v2 leaves the handle null when it cannot allocate one, and then there is no
    // connection to ask for a message.
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// One prepared statement; finalized when it goes out of scope.
class Statement {
public:
    // A failed prepare leaves m_stmt null, so throwing from here, which skips the destructor,
    // leaks nothing. `fail` is expected to throw: the methods below do not handle its returning.
    Statement(sqlite3* db, const char* sql, const std::function<void(const QString&)>& fail) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail(sqlite_text(db));
        m_fail = fail;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same sqlite3_stmt a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the columns read below count from 0. SQLITE_TRANSIENT makes
    // SQLite take its own copy, needed because utf8 is gone before the statement runs.
    void bind(int i, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    void bind(int i, double value) { check(sqlite3_bind_double(m_stmt, i, value)); }
    // An int converts equally well to double and to qint64, so callers cast to qint64 to avoid an
    // ambiguous call.
    void bind(int i, qint64 value) { check(sqlite3_bind_int64(m_stmt, i, value)); }
    void bind(int i, std::optional<double> value)
    {
        check(value ? sqlite3_bind_double(m_stmt, i, *value) : sqlite3_bind_null(m_stmt, i));
    }
    // One step of a statement that returns no rows, then ready for the next bindings.
    void run()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE)
            m_fail(sqlite_text(m_db));
        sqlite3_reset(m_stmt);
        // sqlite3_reset keeps the bound values. Clearing them means a parameter left out for the
        // next row becomes NULL instead of repeating the previous row's value.
        sqlite3_clear_bindings(m_stmt);
    }
    // True while a row is ready, false once the rows are used up. The column getters refer to the
    // current row, so they must be called before the next step.
    bool next()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_fail(sqlite_text(m_db));
        return false;
    }
    QString text(int i) const
    {
        // The text is fetched before its length so that sqlite3_column_bytes counts the UTF-8
        // form. A NULL column gives a null pointer and so a null QString.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)) : QString();
    }
    double real(int i) const { return sqlite3_column_double(m_stmt, i); }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    std::optional<double> optional_real(int i) const
    {
        // sqlite3_column_double turns NULL into 0.0, so without this test an unknown total_capital
        // would read as a capital of zero.
        return sqlite3_column_type(m_stmt, i) == SQLITE_NULL ? std::nullopt : std::optional<double>(real(i));
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            m_fail(sqlite_text(m_db));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    std::function<void(const QString&)> m_fail;
};

}  // namespace

QString journal_path_for(const QString& config_path)
{
    return QFileInfo(config_path).dir().filePath(QStringLiteral("history.sqlite"));
}

JournalStore::JournalStore(QString path) : m_path(std::move(path)) {}

JournalStore::~JournalStore()
{
    close();
}

void JournalStore::close()
{
    if (m_db) {
        // The _v2 form also accepts a connection with statements still open and frees it after the
        // last one is finalized. The null pointer set next is what the other methods test for "not
        // open".
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void JournalStore::fail(const QString& what) const
{
    throw JournalError(what);
}

void JournalStore::exec(const char* sql) const
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied and then freed before fail() throws.
        const QString text = message ? QString::fromUtf8(message) : sqlite_text(m_db);
        sqlite3_free(message);
        fail(text);
    }
}

// Drops an earlier connection first, so the same object can be reopened in another mode. When any
// later step throws, the connection is closed again: the store ends up fully open or not open at
// all.
void JournalStore::open(bool read_only)
{
    close();
    const bool existed = QFileInfo::exists(m_path);
    if (read_only && !existed)
        fail(QStringLiteral("没有收益记录（%1 不存在）").arg(QDir::toNativeSeparators(m_path)));
    if (!existed) {
        // Created empty and private before SQLite sees it: its WAL and shared-memory files
        // take the database file's permissions.
        QFile file(m_path);
        // NewOnly fails if another process made the file since the exists() test, where a plain
        // WriteOnly would truncate it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            fail(file.errorString());
        file.close();
    }
    if (!read_only) {
        // Applied to existing files too. SQLite copies the mode only to side files it creates, so
        // -wal and -shm files left from an earlier run are set separately.
        QFile::setPermissions(m_path, OWNER_ONLY);
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = m_path + QLatin1String(suffix);
            if (QFileInfo::exists(side))
                QFile::setPermissions(side, OWNER_ONLY);
        }
    }
    const QByteArray name = m_path.toUtf8();
    // SQLITE_OPEN_CREATE is left out, so a file removed in the meantime is an error, not a new
    // database with default permissions. With NOMUTEX, SQLite does no locking for this connection,
    // so two threads must not use it at the same time.
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(name.constData(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // The message lives in the handle, which may exist even after a failed open, so it is read
        // before close().
        const QString text = sqlite_text(m_db);
        close();
        fail(text);
    }
    try {
        sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
        sqlite3_extended_result_codes(m_db, 1);
        if (read_only) {
            // SCHEMA cannot run on a read-only connection, so a file without the schema_version
            // table fails here, at the prepare. An equal or lower version is accepted.
            Statement version(m_db, "SELECT version FROM schema_version", [this](const QString& t) { fail(t); });
            if (version.next() && version.integer(0) > SCHEMA_VERSION)
                fail(QStringLiteral("收益记录来自更新的版本（格式 %1）").arg(version.integer(0)));
            return;
        }
        // A power cut can lose the last transactions in NORMAL mode, never corrupt the file;
        // a killed program loses nothing that was committed.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        exec("BEGIN IMMEDIATE");
        try {
            exec(SCHEMA);
            Statement version(m_db, "SELECT version FROM schema_version", [this](const QString& t) { fail(t); });
            if (!version.next()) {
                Statement insert(m_db, "INSERT INTO schema_version (version) VALUES (?)",
                                 [this](const QString& t) { fail(t); });
                insert.bind(1, qint64(SCHEMA_VERSION));
                insert.run();
            } else if (version.integer(0) > SCHEMA_VERSION) {
                fail(QStringLiteral("收益记录来自更新的版本（格式 %1）").arg(version.integer(0)));
            }
            exec("COMMIT");
        } catch (...) {
            // Calls sqlite3_exec directly because exec() would throw if the rollback failed and
            // hide the original error.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (...) {
        close();
        throw;
    }
}

// The batch is stored whole or not at all. An empty batch returns before a transaction starts, but
// a closed store throws even for an empty one.
void JournalStore::write(const JournalBatch& batch)
{
    if (!m_db)
        fail(QStringLiteral("收益记录未打开"));
    if (batch.empty())
        return;
    const auto failing = [this](const QString& t) { fail(t); };
    exec("BEGIN IMMEDIATE");
    try {
        if (!batch.days.isEmpty()) {
            Statement day(m_db,
                          "INSERT OR REPLACE INTO days (date, today_pnl, position_pnl, market_value, total_capital, "
                          "today_pct, positions_count, filled_in) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          failing);
            // Old positions must go before the new ones: seq starts at 0 again for each day, so
            // the plain INSERT would collide with the existing key (date, 0). Deleting also
            // removes the surplus when a day shrinks from five positions to three.
            Statement clear(m_db, "DELETE FROM day_positions WHERE date = ?", failing);
            Statement position(m_db,
                               "INSERT INTO day_positions (date, seq, code, name, shares, cost_price, close, "
                               "prev_close, today_pnl, position_pnl) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               failing);
            for (const JournalDay& d : batch.days) {
                day.bind(1, d.date);
                day.bind(2, d.today_pnl);
                day.bind(3, d.position_pnl);
                day.bind(4, d.market_value);
                day.bind(5, d.total_capital);
                day.bind(6, d.today_pct);
                day.bind(7, qint64(d.positions_count));
                day.bind(8, qint64(d.filled_in ? 1 : 0));
                day.run();
                clear.bind(1, d.date);
                clear.run();
                qint64 seq = 0;
                for (const JournalPosition& p : d.positions) {
                    position.bind(1, d.date);
                    position.bind(2, seq++);
                    position.bind(3, p.code);
                    position.bind(4, p.name);
                    position.bind(5, p.shares);
                    position.bind(6, p.cost_price);
                    position.bind(7, p.close);
                    position.bind(8, p.prev_close);
                    position.bind(9, p.today_pnl);
                    position.bind(10, p.position_pnl);
                    position.run();
                }
            }
        }
        // Minutes are merged, not cleared: a minute already stored takes the new value, and stored
        // minutes the batch does not mention stay.
        if (!batch.minutes.isEmpty()) {
            Statement minute(m_db, "INSERT OR REPLACE INTO minutes (date, minute, today_pnl) VALUES (?, ?, ?)",
                             failing);
            for (const JournalMinute& m : batch.minutes) {
                minute.bind(1, batch.minutes_date);
                minute.bind(2, m.minute);
                minute.bind(3, m.today_pnl);
                minute.run();
            }
        }
        // A moment replaces the previous one together with its holdings, so an empty holdings list
        // empties last_positions. Without a moment in the batch, both tables keep what they had.
        if (batch.moment) {
            Statement moment(m_db, "INSERT OR REPLACE INTO last_moment (id, date, time) VALUES (1, ?, ?)", failing);
            moment.bind(1, batch.moment->date);
            moment.bind(2, batch.moment->time);
            moment.run();
            exec("DELETE FROM last_positions");
            Statement holding(m_db,
                              "INSERT INTO last_positions (seq, code, name, shares, cost_price, bought_date) "
                              "VALUES (?, ?, ?, ?, ?, ?)",
                              failing);
            qint64 seq = 0;
            for (const Holding& h : batch.moment->holdings) {
                holding.bind(1, seq++);
                holding.bind(2, h.code);
                holding.bind(3, h.name);
                holding.bind(4, h.quantity);
                holding.bind(5, h.cost_price);
                holding.bind(6, h.bought_date.value_or(QString()));
                holding.run();
            }
        }
        // Inside the try block, so a COMMIT that fails is rolled back as well and leaves no
        // transaction open for the next write().
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Leaves `positions` empty in each day, which keeps a long range to one query; day() fills them in
// for a single date.
QList<JournalDay> JournalStore::days(const QString& from, const QString& to) const
{
    if (!m_db)
        fail(QStringLiteral("收益记录未打开"));
    Statement query(m_db,
                    "SELECT date, today_pnl, position_pnl, market_value, total_capital, today_pct, "
                    "positions_count, filled_in FROM days WHERE date >= ? AND date <= ? ORDER BY date",
                    [this](const QString& t) { fail(t); });
    // Dates compare as text: "2024-03-05" sorts after "0000" and before "9999", so an empty bound
    // leaves that side open. Both bounds are inclusive.
    query.bind(1, from.isEmpty() ? QStringLiteral("0000") : from);
    query.bind(2, to.isEmpty() ? QStringLiteral("9999") : to);
    QList<JournalDay> out;
    while (query.next()) {
        JournalDay d;
        d.date = query.text(0);
        d.today_pnl = query.real(1);
        d.position_pnl = query.real(2);
        d.market_value = query.real(3);
        d.total_capital = query.optional_real(4);
        d.today_pct = query.optional_real(5);
        d.positions_count = int(query.integer(6));
        d.filled_in = query.integer(7) != 0;
        out.append(std::move(d));
    }
    return out;
}

std::optional<JournalDay> JournalStore::day(const QString& date) const
{
    // With both bounds equal, the primary key on date allows one row at most.
    const QList<JournalDay> found = days(date, date);
    if (found.isEmpty())
        return std::nullopt;
    JournalDay d = found.first();
    d.positions = positions_of(date);
    return d;
}

QList<JournalPosition> JournalStore::positions_of(const QString& date) const
{
    if (!m_db)
        fail(QStringLiteral("收益记录未打开"));
    Statement query(m_db,
                    "SELECT code, name, shares, cost_price, close, prev_close, today_pnl, position_pnl "
                    "FROM day_positions WHERE date = ? ORDER BY seq",
                    [this](const QString& t) { fail(t); });
    query.bind(1, date);
    QList<JournalPosition> out;
    while (query.next()) {
        // Filled by position, so the SELECT order must match the member order of JournalPosition;
        // two swapped REAL columns would still compile.
        out.append(JournalPosition{query.text(0), query.text(1), query.integer(2), query.real(3), query.real(4),
                                   query.real(5), query.real(6), query.real(7)});
    }
    return out;
}

QList<JournalMinute> JournalStore::minutes_of(const QString& date) const
{
    if (!m_db)
        fail(QStringLiteral("收益记录未打开"));
    // Minutes sort as text, which is time order only with leading zeros: "09:31" comes before
    // "10:00", but "9:31" would come after it.
    Statement query(m_db, "SELECT minute, today_pnl FROM minutes WHERE date = ? ORDER BY minute",
                    [this](const QString& t) { fail(t); });
    query.bind(1, date);
    QList<JournalMinute> out;
    while (query.next())
        out.append(JournalMinute{query.text(0), query.real(1)});
    return out;
}

std::optional<JournalMoment> JournalStore::last_moment() const
{
    if (!m_db)
        fail(QStringLiteral("收益记录未打开"));
    const auto failing = [this](const QString& t) { fail(t); };
    Statement moment(m_db, "SELECT date, time FROM last_moment WHERE id = 1", failing);
    // No row means that no moment was ever stored, which differs from a stored moment with no
    // holdings: that one returns an empty list.
    if (!moment.next())
        return std::nullopt;
    JournalMoment out{moment.text(0), moment.text(1), {}};
    Statement holdings(m_db, "SELECT code, name, shares, cost_price, bought_date FROM last_positions ORDER BY seq",
                       failing);
    while (holdings.next()) {
        // write() passes an empty text for a holding without a bought date. Empty and NULL both
        // come back as nullopt here.
        const QString bought = holdings.text(4);
        out.holdings.append(Holding(holdings.text(0), holdings.text(1), holdings.integer(2), holdings.real(3),
                                    bought.isEmpty() ? std::nullopt : std::optional<QString>(bought)));
    }
    return out;
}

}  // namespace zorvane

/*
 * Supplies what the tests need from their surroundings: addresses, a pinned clock, and the paths
 * of programs and folders. The paths are compile definitions turned into strings, so they are
 * fixed when the tests are built. FixedClock works on the program-wide clock, so two of them alive
 * at once would overwrite each other.
 */
#include "test_env.h"

#include "storage/config_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "models/clock.h"

#include <memory>

namespace zorvane::test {

Endpoints endpoints_at(const QString& base_url)
{
    Endpoints e;
    e.sina_quote = e.sina_suggest = e.sina_market = base_url;
    e.eastmoney_delay = e.eastmoney_history = e.eastmoney_live = base_url;
    e.eastmoney_f10 = e.eastmoney_announcement = base_url;
    e.tencent_quote = e.tencent_data = base_url;
    return e;
}

FixedClock::FixedClock(const QDateTime& moment) : m_moment(moment)
{
    set(moment);
}

FixedClock::~FixedClock()
{
    // An empty function takes the pinned time away again.
    set_clock({});
}

void FixedClock::set(const QDateTime& moment)
{
    m_moment = moment;
    // The lambda holds its own copy of the moment and does not depend on this object.
    set_clock([moment] { return moment; });
}

QDateTime local_moment(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

QString program_path()
{
    return QStringLiteral(ZORVANE_BINARY_PATH);
}

QString cli_path()
{
    return QStringLiteral(ZORVANE_CLI_PATH);
}

QString portable_cli_copy(const QString& dir)
{
    const QFileInfo built(cli_path());
    const QString exe = QDir(dir).filePath(built.fileName());
    // QFile::copy does not overwrite: a file of that name already in dir makes the result empty.
    if (!QFile::copy(built.filePath(), exe))
        return {};
#ifdef _WIN32
    for (const QFileInfo& dll : built.dir().entryInfoList({QStringLiteral("*.dll")}, QDir::Files)) {
        if (dll.fileName().startsWith(QStringLiteral("Qt6Gui")) ||
            dll.fileName().startsWith(QStringLiteral("Qt6Widgets")))
            continue;
        if (!QFile::copy(dll.filePath(), QDir(dir).filePath(dll.fileName())))
            return {};
    }
    // Opening for writing creates the file, and it stays empty; its presence is what counts.
    QFile marker(QDir(dir).filePath(QStringLiteral("portable")));
    if (!marker.open(QIODevice::WriteOnly))
        return {};
#endif
    return exe;
}

QString screenshot_dir()
{
    return QStringLiteral(ZORVANE_SCREENSHOT_DIR);
}

QString fuzz_dir()
{
    return QStringLiteral(ZORVANE_FIXTURE_DIR "/../../fuzz");
}

QString sim_path()
{
#ifdef ZORVANE_SIM_PATH
    return QStringLiteral(ZORVANE_SIM_PATH);
#else
    return {};
#endif
}

}  // namespace zorvane::test

namespace zorvane::test {

QString build_dir()
{
    return QStringLiteral(ZORVANE_BUILD_DIR);
}

QString source_dir()
{
    // Two levels above the fixture folder, with the ".." parts resolved.
    return QDir::cleanPath(QStringLiteral(ZORVANE_FIXTURE_DIR "/../.."));
}

void use_build_tree_rule()
{
    // The qualifier is needed, since this function's own name hides the outer one.
    zorvane::use_build_tree_rule(source_dir(), build_dir());
}

QString cmake_path()
{
    return QStringLiteral(ZORVANE_CMAKE_COMMAND);
}

}  // namespace zorvane::test

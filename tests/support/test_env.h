#pragma once

#include "net/endpoints.h"

#include <QDateTime>
#include <QString>

namespace zorvane::test {

// Points every finance host role at one base address (a FakeServer).
Endpoints endpoints_at(const QString& base_url);

// Pins the program clock to a fixed local moment for the lifetime of the object.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& moment);
    ~FixedClock();
    void set(const QDateTime& moment);

private:
    QDateTime m_moment;
};

// The program under test, the folder for screenshots, and the simulator (empty when it is
// not part of this build). Kept out of the test programs' command lines so every checkout
// compiles them alike.
QString program_path();
QString cli_path();  // zorvane-cli
// A copy of zorvane-cli in `dir` that keeps its files in `dir`/config, as a portable copy
// does; on Windows with the libraries it needs beside it, but not Qt's GUI ones (it must
// start without them). Returns the copy's path, empty when it could not be made.
QString portable_cli_copy(const QString& dir);
QString screenshot_dir();
QString sim_path();
// The build tree the tests belong to, and the cmake that configured it (for install tests).
QString build_dir();
// The project folder, and the rule that the build tree's programs follow (this test
// program then takes the project folder as its root, as ./run.sh's program does).
QString source_dir();
void use_build_tree_rule();
QString cmake_path();
// fuzz/ of the source tree: the fuzz targets' corpora and regressions.
QString fuzz_dir();

// A local date and time, for FixedClock.
QDateTime local_moment(int year, int month, int day, int hour = 10, int minute = 0, int second = 0);

// A JSON value as text, for QCOMPARE: Qt Test cannot print nlohmann::json, and with the
// Windows headers in the program it cannot even compile the comparison.
template <typename Json>
QString json_text(const Json& value)
{
    return QString::fromStdString(value.dump());
}

}  // namespace zorvane::test

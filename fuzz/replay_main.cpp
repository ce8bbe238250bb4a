// Runs every fuzz target's entry function over its seeds (the fixtures named in
// fuzz/seeds.txt and fuzz/corpus/<target>/) and its regressions (fuzz/regressions/<target>/),
// so the normal test run catches a parser that breaks on an input once found by fuzzing.
// A failed check aborts the program, which the test run reports with the input's path
// printed just before.

#include "fuzz_target.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <vector>

namespace zorvane::fuzz {
namespace {

std::vector<Target>& targets()
{
    static std::vector<Target> list;
    return list;
}

// target name -> fixture file names, from seeds.txt.
QHash<QString, QStringList> fixture_seeds(const QString& fuzz_dir)
{
    QHash<QString, QStringList> seeds;
    QFile file(fuzz_dir + QStringLiteral("/seeds.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return seeds;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        seeds[line.left(colon).trimmed()] = line.mid(colon + 1).split(u' ', Qt::SkipEmptyParts);
    }
    return seeds;
}

QStringList files_in(const QString& dir)
{
    QStringList files;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files, QDir::Name))
        files.append(info.filePath());
    return files;
}

}  // namespace

Registrar::Registrar(const char* name, Entry entry)
{
    targets().push_back({name, entry});
}

}  // namespace zorvane::fuzz

int main()
{
    using namespace zorvane::fuzz;
    const QString source = QStringLiteral(ZORVANE_SOURCE_DIR);
    const QString fuzz_dir = source + QStringLiteral("/fuzz");
    const QHash<QString, QStringList> seeds = fixture_seeds(fuzz_dir);
    int failures = 0;
    for (const Target& target : targets()) {
        const QString name = QString::fromLatin1(target.name);
        if (!seeds.contains(name)) {
            std::fprintf(stderr, "FAIL %s: no line in fuzz/seeds.txt\n", target.name);
            ++failures;
            continue;
        }
        QStringList inputs;
        for (const QString& fixture : seeds.value(name))
            inputs.append(source + QStringLiteral("/tests/fixtures/") + fixture);
        inputs += files_in(fuzz_dir + QStringLiteral("/corpus/") + name);
        inputs += files_in(fuzz_dir + QStringLiteral("/regressions/") + name);
        int ran = 0;
        for (const QString& path : inputs) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "FAIL %s: cannot read %s\n", target.name, qPrintable(path));
                ++failures;
                continue;
            }
            const QByteArray bytes = file.readAll();
            std::fprintf(stderr, "%s: %s\n", target.name, qPrintable(QDir(source).relativeFilePath(path)));
            target.entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
            ++ran;
        }
        // The empty input too: every target must take it.
        target.entry(reinterpret_cast<const std::uint8_t*>(""), 0);
        std::printf("%-18s %d inputs\n", target.name, ran);
    }
    std::printf("%zu targets, %d failures\n", targets().size(), failures);
    return failures == 0 && !targets().empty() ? 0 : 1;
}

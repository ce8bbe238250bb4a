#include "cli/cli_config.h"

#include "net/endpoints.h"
#include "platform/executable.h"

#include <QDir>
#include <QFileInfo>

namespace zorvane::cli {
namespace {

// The desktop program's folder rule: config/ beside the program, or beside the project
// sources while it runs from its build tree.
QString config_dir()
{
    const QString dir = QFileInfo(executable_path()).absolutePath();
    const QString build = QFileInfo(QStringLiteral(ZORVANE_BINARY_DIR)).canonicalFilePath();
    const bool in_build_tree = !build.isEmpty() && (dir == build || dir.startsWith(build + u'/'));
    const QString root = in_build_tree ? QFileInfo(QStringLiteral(ZORVANE_SOURCE_DIR)).canonicalFilePath() : dir;
    return QDir(root).filePath(QStringLiteral("config"));
}

}  // namespace

QString holdings_path()
{
    return QDir(config_dir()).filePath(QStringLiteral("holdings.json"));
}

std::unique_ptr<LocalHoldingsProvider> load_holdings()
{
    const QString path = holdings_path();
    set_endpoints(Endpoints::load(QFileInfo(path).dir().filePath(QStringLiteral("endpoints.json"))));
    return std::make_unique<LocalHoldingsProvider>(path);
}

}  // namespace zorvane::cli

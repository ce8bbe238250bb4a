#include "storage/config_location.h"

#include "platform/executable.h"
#include "platform/program_folder.h"
#include "platform/user_config_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zorvane {
namespace {

struct BuildTree {
    QString source_dir;
    QString binary_dir;
};

// Set by the programs of a development build only; what is installed never sets it.
BuildTree& build_tree()
{
    static BuildTree tree;
    return tree;
}

bool is_inside(const QString& path, const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && (path == canonical || path.startsWith(canonical + u'/'));
}

// The project folder while this program runs from its build tree; empty otherwise.
QString build_tree_root()
{
    const BuildTree& tree = build_tree();
    if (tree.binary_dir.isEmpty() || !is_inside(QFileInfo(executable_path()).absolutePath(), tree.binary_dir))
        return {};
    return QFileInfo(tree.source_dir).canonicalFilePath();
}

}  // namespace

void use_build_tree_rule(const QString& source_dir, const QString& binary_dir)
{
    build_tree() = BuildTree{source_dir, binary_dir};
}

QString app_root()
{
    const QString project = build_tree_root();
    return project.isEmpty() ? QFileInfo(executable_path()).absolutePath() : project;
}

QString per_user_config_dir()
{
    return user_config_folder();
}

QString choose_config_dir(const QString& root, const QString& per_user_dir)
{
    QString beside = QDir(root).filePath(QStringLiteral("config"));
    // Another user's folder, a system folder or a "config" that is no folder: the files
    // beside the program are not this user's to read or to create.
    if (!is_portable_program_folder(root))
        return per_user_dir;
    const QFileInfo info(beside);
    if (info.exists() && !info.isDir())
        return per_user_dir;
    return beside;
}

QString config_dir()
{
    // A project folder is the developer's own, a portable copy's in all but the marker
    // file Windows knows portable copies by.
    const QString project = build_tree_root();
    if (!project.isEmpty()) {
        QString beside = QDir(project).filePath(QStringLiteral("config"));
        if (!QFileInfo::exists(beside) || QFileInfo(beside).isDir())
            return beside;
    }
    return choose_config_dir(app_root(), per_user_config_dir());
}

QString config_file(const QString& name)
{
    return QDir(config_dir()).filePath(name);
}

}  // namespace zorvane

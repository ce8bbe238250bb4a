#include "startup.h"

#include "app/controller.h"
#include "platform/display_server.h"
#include "platform/executable.h"
#include "holdings/local.h"
#include "net/endpoints.h"
#include "models/errors.h"
#include "storage/json_file.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <memory>
#include <optional>

namespace zorvane {
namespace {

QString executable_dir()
{
    return QFileInfo(executable_path()).absolutePath();
}

bool is_inside(const QString& path, const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && (path == canonical || path.startsWith(canonical + u'/'));
}

void show_startup_error(const QString& message)
{
    message_box::critical(nullptr, APP_NAME, message);
}

}  // namespace

QString app_root()
{
    const QString dir = executable_dir();
    if (is_inside(dir, QStringLiteral(ZORVANE_BINARY_DIR)))
        return QFileInfo(QStringLiteral(ZORVANE_SOURCE_DIR)).canonicalFilePath();
    return dir;
}

QString resource_path(const QString& name)
{
    const QString packaged = QDir(executable_dir()).filePath(name);
    if (QFileInfo::exists(packaged))
        return packaged;
    return QDir(app_root()).filePath(name);
}

void ensure_config(const QString& config_path)
{
    const QFileInfo info(config_path);
    if (info.exists() || info.isSymLink())
        return;
    OrderedJson payload = OrderedJson::object();
    payload["total_capital"] = nullptr;
    payload["holdings"] = OrderedJson::array();
    payload["refresh_interval_ms"] = 3000;
    write_file_atomically(config_path, to_writing_form(payload));
}

int run_main(int argc, char** argv)
{
    const QString config_path = QDir(app_root()).filePath(QStringLiteral("config/holdings.json"));
    std::optional<QString> bootstrap_error;
    try {
        ensure_config(config_path);
    } catch (const std::exception& e) {
        bootstrap_error = QStringLiteral("无法创建持仓配置：%1\n%2").arg(config_path, error_text(e));
    }

    choose_qpa_platform();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationDisplayName(APP_NAME);
    const QString icon_path = resource_path(QStringLiteral("favicon.ico"));
    const bool has_icon = QFileInfo::exists(icon_path);
    if (has_icon)
        QApplication::setWindowIcon(QIcon(icon_path));

    if (bootstrap_error) {
        show_startup_error(*bootstrap_error);
        return 1;
    }

    set_endpoints(Endpoints::load(QFileInfo(config_path).dir().filePath(QStringLiteral("endpoints.json"))));

    std::unique_ptr<LocalHoldingsProvider> provider;
    try {
        provider = std::make_unique<LocalHoldingsProvider>(config_path);
    } catch (const HoldingsLoadError& e) {
        show_startup_error(e.message());
        return 1;
    }
    DiduvOzureduApp controller(std::move(provider), config_path,
                               has_icon ? std::optional<QString>(icon_path) : std::nullopt);
    return QApplication::exec();
}

}  // namespace zorvane

#include "cli/cli_config.h"

#include "net/endpoints.h"
#include "storage/config_location.h"
#include "storage/display_prefs.h"
#include "storage/ui_settings.h"

#include <QDir>
#include <QFileInfo>

namespace zorvane::cli {

QString holdings_path()
{
    // The desktop program's folder, by the same rule (portable copy, build tree or the
    // per-user folder of an installed copy).
    return config_file(QStringLiteral("holdings.json"));
}

std::unique_ptr<LocalHoldingsProvider> load_holdings()
{
    const QString path = holdings_path();
    set_endpoints(Endpoints::load(QFileInfo(path).dir().filePath(QStringLiteral("endpoints.json"))));
    // The terminal's colours follow the desktop's colour convention.
    set_color_convention(get_color_convention(ui_settings_path_for(path)));
    return std::make_unique<LocalHoldingsProvider>(path);
}

}  // namespace zorvane::cli

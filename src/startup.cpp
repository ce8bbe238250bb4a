/*
 * Takes the program from its command line to the running event loop. Help and version are answered
 * before any application object exists; after that come the single-instance claim, the first-run
 * holdings file, the endpoints, the holdings provider and finally the controller. The order
 * matters, since each step relies on what the earlier ones set up. A failure to create or load the
 * holdings ends in an error box and exit status 1.
 */
#include "startup.h"

#include "app/controller.h"
#include "app/single_instance.h"
#include "platform/display_server.h"
#include "platform/executable.h"
#include "holdings/local.h"
#include "net/endpoints.h"
#include "models/errors.h"
#include "models/json_text.h"
#include "platform/atomic_file.h"
#include "ui/common/message_box.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <optional>

// The compiled-in copy of the icon, for installed copies that have none beside them.
static void init_compiled_resources()
{
    // The macro declares the resource initializer itself and so must be used outside any
    // namespace. The call also keeps the linker from dropping resources that sit in a static
    // library.
    Q_INIT_RESOURCE(resources);
}

namespace zorvane {
namespace {

QString executable_dir()
{
    return QFileInfo(executable_path()).absolutePath();
}

void show_startup_error(const QString& message)
{
    message_box::critical(nullptr, APP_NAME, message);
}

void print(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString application_icon_path()
{
    const QString path = resource_path(QStringLiteral("favicon.ico"));
    if (QFileInfo::exists(path))
        return path;
    // Needed before the first look at a ":/" path; without it the compiled-in icon may not be
    // registered.
    init_compiled_resources();
    const QString compiled = QStringLiteral(":/zorvane/favicon.ico");
    // With neither icon present the missing file's path is returned, so callers have to check that
    // it exists, as run_main does.
    return QFileInfo::exists(compiled) ? compiled : path;
}

}  // namespace

QString resource_path(const QString& name)
{
    const QString packaged = QDir(executable_dir()).filePath(name);
    if (QFileInfo::exists(packaged))
        return packaged;
    // For an ordinary copy this is the same folder again; while running from the build tree,
    // app_root() is the project folder, where the source copy lies.
    return QDir(app_root()).filePath(name);
}

QString load_qt_translations(QCoreApplication& app)
{
    const QString name = QStringLiteral("qtbase_zh_CN.qm");
    const QDir beside(executable_dir());
    const QStringList candidates{beside.filePath(QStringLiteral("translations/") + name), beside.filePath(name),
                                 QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(name)};
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        auto* translator = new QTranslator(&app);
        // A file that exists but cannot be loaded or installed does not end the search; the next
        // candidate gets its turn.
        if (translator->load(path) && QCoreApplication::installTranslator(translator))
            return path;
        // The application owns the translator as its parent, so a rejected one would otherwise
        // stay until exit.
        delete translator;
    }
    return {};
}

void ensure_config(const QString& config_path)
{
    const QFileInfo info(config_path);
    // exists() follows links and is false for a dangling one. The second test keeps such a link
    // from being replaced by a new file.
    if (info.exists() || info.isSymLink())
        return;
    OrderedJson payload = OrderedJson::object();
    payload["total_capital"] = nullptr;
    payload["holdings"] = OrderedJson::array();
    payload["refresh_interval_ms"] = 3000;
    write_file_atomically(config_path, to_writing_form(payload), FolderAccess::Private);
}

std::optional<int> answer_command_line(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zorvane：在桌面悬浮球上查看 A 股持仓的当日盈亏。"));
    // Qt's own options (-platform xcb, -style fusion, …) pass through to the application.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助并退出。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示版本号并退出。"));
    parser.addOption(help);
    parser.addOption(version);
    // parse() neither exits nor prints on options it does not know, unlike process(), so those
    // meant for Qt get past this point.
    parser.parse(arguments);

    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Qt writes its usage line in English; ours is Chinese like the rest of the program.
        text.replace(QStringLiteral("Usage:"), QStringLiteral("用法："));
        text.replace(QStringLiteral("Options:"), QStringLiteral("选项："));
        text.replace(QStringLiteral("[options]"), QStringLiteral("[选项]"));
        // Qt leaves this placeholder in the text because no application object exists yet to
        // supply the name.
        text.replace(QStringLiteral("<executable_name>"), QFileInfo(arguments.constFirst()).fileName());
        text += QStringLiteral(
            "\n持仓与设置保存在程序旁的 config 文件夹（可写时），"
            "否则在 $XDG_CONFIG_HOME/zorvane（默认 ~/.config/zorvane）。\n");
        print(text);
        return 0;
    }
    if (parser.isSet(version)) {
        print(QStringLiteral("%1 %2\n").arg(APP_NAME, QStringLiteral(ZORVANE_VERSION)));
        return 0;
    }
    return std::nullopt;
}

int run_main(int argc, char** argv)
{
    // Answered first, so help and version work without a display and while another copy is
    // running.
    if (const std::optional<int> status = answer_command_line(argc, argv))
        return *status;

    // Has to precede QApplication, which loads its platform plugin while being constructed.
    choose_qpa_platform();
    QApplication app(argc, argv);
    // Closing or hiding the last window must not end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationDisplayName(APP_NAME);
    QApplication::setApplicationVersion(QStringLiteral(ZORVANE_VERSION));
    load_qt_translations(app);

    // A second start only brings the running program to the front.
    SingleInstance instance(instance_folder());
    // Claimed before the configuration is touched: a second process leaves here without creating
    // or reading any holdings.
    if (!instance.claim()) {
        instance.notify_running();
        return 0;
    }

    const QString config_path = config_file(QStringLiteral("holdings.json"));
    // The error is held back until the window icon is set, so that the error box carries it too.
    std::optional<QString> bootstrap_error;
    try {
        ensure_config(config_path);
    } catch (const std::exception& e) {
        bootstrap_error = QStringLiteral("无法创建持仓配置：%1\n%2").arg(config_path, error_text(e));
    }

    const QString icon_path = application_icon_path();
    const bool has_icon = QFileInfo::exists(icon_path);
    if (has_icon)
        QApplication::setWindowIcon(QIcon(icon_path));

    if (bootstrap_error) {
        show_startup_error(*bootstrap_error);
        return 1;
    }

    // Read from the folder that holds holdings.json, and in place before the provider and the
    // controller are built.
    set_endpoints(Endpoints::load(QFileInfo(config_path).dir().filePath(QStringLiteral("endpoints.json"))));

    std::unique_ptr<LocalHoldingsProvider> provider;
    try {
        // Only load errors are turned into a message here; any other exception leaves run_main.
        provider = std::make_unique<LocalHoldingsProvider>(config_path);
    } catch (const HoldingsLoadError& e) {
        show_startup_error(e.message());
        return 1;
    }
    // The controller takes over the provider. Declared after the application and the instance, it
    // is destroyed before both.
    DiduvOzureduApp controller(std::move(provider), config_path,
                               has_icon ? std::optional<QString>(icon_path) : std::nullopt);
    QObject::connect(&instance, &SingleInstance::show_requested, &controller, &DiduvOzureduApp::show_panel);
    return QApplication::exec();
}

}  // namespace zorvane

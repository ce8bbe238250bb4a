/*
 * Derives the platform plugin from the environment in one function and exports it in another, so
 * the decision can be tried on any environment.
 */
#include "platform/display_server.h"

#include <QtGlobal>

namespace zorvane {

std::optional<QByteArray> forced_qpa_platform(const QProcessEnvironment& environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // value() gives an empty string for a missing variable, so unset and empty count alike.
    const auto is_set = [&environment](const char* name) {
        return !environment.value(QString::fromLatin1(name)).isEmpty();
    };
    if (is_set("WAYLAND_DISPLAY") && is_set("DISPLAY") && !is_set("QT_QPA_PLATFORM"))
        return QByteArray("xcb");
#else
    Q_UNUSED(environment);
#endif
    return std::nullopt;
}

void choose_qpa_platform()
{
    if (const auto platform = forced_qpa_platform(QProcessEnvironment::systemEnvironment()))
        qputenv("QT_QPA_PLATFORM", *platform);
}

}  // namespace zorvane

#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QDBusVariant;

namespace zorvane {

// What the operating system says about light and dark mode, outside Qt's own colour
// scheme. Each source answers "light", "dark" or nothing (not on this platform, not set,
// not reachable); the caller decides the order.

// Windows: HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, value
// AppsUseLightTheme (1 = light, any other integer = dark). Nothing elsewhere.
std::optional<QString> registry_color_scheme();

// Linux desktops: the desktop portal's org.freedesktop.appearance color-scheme
// (1 = prefers dark, 2 = prefers light, 0 = no preference). Waits at most `timeout_ms`
// for the portal; without a portal the call fails within milliseconds.
std::optional<QString> portal_color_scheme(int timeout_ms = 1500);

// Whether the native title bar's light or dark mode can be set (Windows only).
bool native_titlebar_supported();

// Asks the Desktop Window Manager for a dark or light title bar on the window with this
// native handle. Failures are ignored; does nothing off Windows or for a null handle.
void set_native_titlebar_dark(quintptr window_handle, bool dark);

// Emits color_scheme_changed() when the desktop portal reports a new color-scheme.
// Without a session bus or portal it simply never emits.
class PortalColorSchemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit PortalColorSchemeWatcher(QObject* parent = nullptr);

signals:
    void color_scheme_changed();

private slots:
    void on_setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);
};

}  // namespace zorvane

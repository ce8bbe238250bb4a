#include "platform/system_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#ifdef Q_OS_WIN
#include <QSettings>
#include <windows.h>
#endif

namespace zorvane {
namespace {

const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PORTAL_SETTINGS = QStringLiteral("org.freedesktop.portal.Settings");
const QString APPEARANCE = QStringLiteral("org.freedesktop.appearance");
const QString COLOR_SCHEME = QStringLiteral("color-scheme");

// The portal wraps the value in one variant for the method's "v" and another for the
// setting itself; older and newer portals differ in the depth, so unwrap them all.
QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

}  // namespace

std::optional<QString> registry_color_scheme()
{
#ifdef Q_OS_WIN
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant value = personalize.value(QStringLiteral("AppsUseLightTheme"));
    bool ok = false;
    const int light = value.toInt(&ok);
    if (value.isValid() && ok)
        return light == 1 ? QStringLiteral("light") : QStringLiteral("dark");
#endif
    return std::nullopt;
}

std::optional<QString> portal_color_scheme(int timeout_ms)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    // "Read" rather than "ReadOne": older portals (as on Debian 12) only have "Read".
    QDBusMessage call =
        QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, PORTAL_SETTINGS, QStringLiteral("Read"));
    call << APPEARANCE << COLOR_SCHEME;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint scheme = unwrapped(reply.arguments().constFirst()).toUInt(&ok);
    if (ok && scheme == 1)
        return QStringLiteral("dark");
    if (ok && scheme == 2)
        return QStringLiteral("light");
    return std::nullopt;
}

bool native_titlebar_supported()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

void set_native_titlebar_dark(quintptr window_handle, bool dark)
{
#ifdef Q_OS_WIN
    // Loaded at run time so a system without dwmapi (or without the call) just keeps its
    // title bar.
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static const SetAttribute set_attribute = []() -> SetAttribute {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
        if (!dwm)
            return nullptr;
        return reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    }();
    if (!set_attribute || !window_handle)
        return;
    const DWORD use_immersive_dark_mode = 20;
    const BOOL value = dark ? TRUE : FALSE;
    set_attribute(reinterpret_cast<HWND>(window_handle), use_immersive_dark_mode, &value, sizeof value);
#else
    Q_UNUSED(window_handle);
    Q_UNUSED(dark);
#endif
}

PortalColorSchemeWatcher::PortalColorSchemeWatcher(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The bus matches the signal to the slot by the slot's type names, and QDBusVariant is
    // known by name only once something registered it. When no D-Bus call came first (the
    // program started with a fixed theme), connect() would fail without a word and a later
    // switch to "system" would never hear the desktop.
    qRegisterMetaType<QDBusVariant>();
    // QtDBus offers no function-pointer form for bus signals; the slot's signature is
    // checked by the watcher's test.
    bus.connect(PORTAL_SERVICE, PORTAL_PATH, PORTAL_SETTINGS, QStringLiteral("SettingChanged"), this,
                SLOT(on_setting_changed(QString, QString, QDBusVariant)));
}

void PortalColorSchemeWatcher::on_setting_changed(const QString& name_space, const QString& key,
                                                  const QDBusVariant& value)
{
    Q_UNUSED(value);
    if (name_space == APPEARANCE && key == COLOR_SCHEME)
        emit color_scheme_changed();
}

}  // namespace zorvane

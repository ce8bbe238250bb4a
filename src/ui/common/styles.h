#pragma once

// The one place that knows colours: the dark and light palettes, which one is in force,
// the operating system's light or dark mode, the application palette, the P&L colours
// and number formats, and the style sheets of the panel, the chart and the dialogs.
// A-share convention by default: red means up, green means down (see color_convention.h). GUI thread only
// (format_pnl and format_pct hold no state and serve workers too).

#include "models/color_convention.h"
#include "models/formatting.h"

#include <QColor>
#include <QObject>
#include <QString>

class QApplication;
class QWidget;

namespace zorvane {

// An RGBA colour, alpha 255 = opaque.
struct Rgba {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 255;

    QColor color() const { return QColor(r, g, b, a); }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A palette. Colours are "#RRGGBB" texts with upper-case digits, except the two RGBA fills.
struct ThemeColors {
    QString name;        // "dark" or "light"
    QString bg;          // base background of the theme
    QString panel;       // holdings panel, dialogs, application windows and tool tips
    QString text;        // primary text
    QString muted;       // secondary text: chart statistics, table headers, placeholders
    QString border;      // frames, grid lines, scroll-bar handle, the ball's ring at zero
    QString header;      // table header sections, the settings navigation list
    QString input_bg;    // line edits, text edits, editable tables
    QString btn_bg;      // buttons, alternate rows of dialog tables
    QString btn_hover;   // buttons under the pointer
    QString sel_bg;      // selection and highlight
    QString chart_bg;    // chart window and canvas
    QString chart_grid;  // the chart's dashed grid
    QString chart_axis;  // the chart's time-axis labels
    Rgba ball_fill;      // fill of the floating ball
    Rgba tip_bg;         // fill of the chart's hover tip
};

extern const ThemeColors DARK;
extern const ThemeColors LIGHT;

// P&L colours, the same in both themes: up_color() and down_color() follow the colour
// convention in force (models/color_convention.h); no change is grey.
inline const QString COLOR_FLAT = QString::fromLatin1(FLAT_HEX);

// The palette in force (DARK until set_theme says otherwise).
const ThemeColors& current_theme();

// The preference in force: "dark", "light" or "system" ("dark" at first).
QString current_theme_pref();

// "light" or "dark": the Windows registry, then Qt's colour scheme where this Qt has
// one, then the desktop portal, then "dark".
QString detect_system_theme();

// "system" → detect_system_theme(); "light" → "light"; anything else → "dark".
QString resolve_theme(const QString& pref);

// Makes `name` the preference ("dark" unless it is exactly "dark", "light" or "system")
// and picks the palette it resolves to. Touches no window.
const ThemeColors& set_theme(const QString& name);

// Pushes the palette in force into the application: Qt's colour-scheme request where
// this Qt has one, a style that draws with the palette (Fusion in place of Windows' own),
// the application palette, and every top-level window's native title bar. Without `app` the running application is used; without one nothing happens.
void apply_application_theme(QApplication* app = nullptr);

// Light or dark native title bar for one top-level window (Windows only; nothing
// elsewhere, and any failure is ignored).
void apply_native_titlebar(QWidget* widget, bool dark);

// up_color() above 0, down_color() below 0, COLOR_FLAT at 0.
QString pnl_color(double value);

// Style sheets built anew from the palette in force on every call.
QString panel_style();   // the holdings panel
QString chart_style();   // the chart window
QString dialog_style();  // settings dialog, message box, AI analysis window

// Emits system_theme_changed() when the operating system switches between light and
// dark: Qt's colour-scheme signal where this Qt has one, the desktop portal otherwise.
class SystemThemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit SystemThemeWatcher(QObject* parent = nullptr);

signals:
    void system_theme_changed();
};

}  // namespace zorvane

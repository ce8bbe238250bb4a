/*
 * Holds the two colour sets and the chosen theme, and turns them into style sheets, the
 * application palette and title bar colours. set_theme() only stores the preference and selects a
 * set; apply_application_theme() must follow to push the colours to Qt and the open windows. The
 * three sheet functions build their text from the current theme on each call, so a window has to
 * fetch and set its sheet again after a switch. SystemThemeWatcher only reports a change of the
 * system's scheme and switches nothing itself.
 */
#include "ui/common/styles.h"

#include "platform/system_theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleHints>
#include <QWidget>
#include <initializer_list>
#include <optional>

namespace zorvane {

// The values are positional and must follow the field order of ThemeColors. Most are strings, so
// two swapped neighbours still compile and only show up as wrong colours; a new field needs a
// value at the same place in both sets.
const ThemeColors DARK{
    QStringLiteral("dark"),    QStringLiteral("#1E1E1E"), QStringLiteral("#2A2A2A"), QStringLiteral("#F5F5F5"),
    QStringLiteral("#B0B0B0"), QStringLiteral("#555555"), QStringLiteral("#333333"), QStringLiteral("#1E1E1E"),
    QStringLiteral("#3A3A3A"), QStringLiteral("#4A4A4A"), QStringLiteral("#3D5A80"), QStringLiteral("#1E1E1E"),
    QStringLiteral("#666666"), QStringLiteral("#9E9E9E"), Rgba{30, 30, 30, 235},     Rgba{30, 30, 30, 230},
};

// The name that comes first is compared as text in this file (u"light", u"dark"), so it must keep
// this exact spelling.
const ThemeColors LIGHT{
    QStringLiteral("light"),   QStringLiteral("#F3F4F6"), QStringLiteral("#FFFFFF"), QStringLiteral("#1F2937"),
    QStringLiteral("#6B7280"), QStringLiteral("#D1D5DB"), QStringLiteral("#E5E7EB"), QStringLiteral("#FFFFFF"),
    QStringLiteral("#F3F4F6"), QStringLiteral("#E5E7EB"), QStringLiteral("#93C5FD"), QStringLiteral("#FFFFFF"),
    QStringLiteral("#9CA3AF"), QStringLiteral("#6B7280"), Rgba{255, 255, 255, 235},  Rgba{255, 255, 255, 235},
};

namespace {

// Points at one of the two constants above and is never null. It starts out in step with g_pref,
// so the getters work before the first set_theme().
const ThemeColors* g_theme = &DARK;
// Holds "dark", "light" or "system" and nothing else, because set_theme() replaces other names.
// With "system" the outcome of the detection is visible only in g_theme.
QString g_pref = QStringLiteral("dark");

// What the style sheets leave to the style (scroll bars, check boxes, combo boxes, a
// table's corner button) must take the theme's palette. Windows' own styles draw those in
// the system's light colours whatever the palette says; Fusion, the style Qt gives the
// program on Linux, follows it.
void use_palette_style()
{
    // The prefix test catches each of Qt's Windows styles, such as "windowsvista". Once Fusion is
    // set the test fails, so later theme switches leave the style alone.
    if (QApplication::style()->name().startsWith(u"windows", Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("Fusion"));
}

bool is_pref_name(const QString& name)
{
    return name == u"dark" || name == u"light" || name == u"system";
}

std::optional<QString> qt_color_scheme()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // The cast gives null when there is no application object or only a QCoreApplication; the
    // style hints are then not asked and the caller moves on to its next source.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        switch (QGuiApplication::styleHints()->colorScheme()) {
        case Qt::ColorScheme::Light:
            return QStringLiteral("light");
        case Qt::ColorScheme::Dark:
            return QStringLiteral("dark");
        // An unknown scheme counts as no answer, not as light or dark.
        default:
            break;
        }
    }
#endif
    return std::nullopt;
}

// Tells Qt itself which scheme the program wants. A preference of "system" is passed on as Unknown
// even though `theme` is already resolved to one of the two sets; "dark" and "light" are passed on
// as that scheme.
void request_color_scheme(const ThemeColors& theme, const QString& pref)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // "system" withdraws our request so Qt follows the system again.
    Qt::ColorScheme scheme = Qt::ColorScheme::Unknown;
    if (pref != u"system")
        scheme = theme.name == u"light" ? Qt::ColorScheme::Light : Qt::ColorScheme::Dark;
    QGuiApplication::styleHints()->setColorScheme(scheme);
#else
    // QStyleHints::setColorScheme() came with Qt 6.8; with older versions the palette, the sheets
    // and the title bar calls carry the theme alone.
    Q_UNUSED(theme);
    Q_UNUSED(pref);
#endif
}

// Maps the theme's colours to palette roles for whatever is drawn without a style-sheet rule.
// Several roles share one colour: Mid, Dark and Shadow all take the border colour, for instance.
QPalette application_palette(const ThemeColors& t)
{
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QString& colour) {
        // QPalette::All sets the active, inactive and disabled groups alike, so the palette itself
        // makes no difference between an enabled and a disabled control.
        palette.setColor(QPalette::All, role, QColor(colour));
    };
    set(QPalette::Window, t.panel);
    set(QPalette::WindowText, t.text);
    set(QPalette::Base, t.input_bg);
    set(QPalette::AlternateBase, t.btn_bg);
    set(QPalette::Text, t.text);
    set(QPalette::Button, t.btn_bg);
    set(QPalette::ButtonText, t.text);
    set(QPalette::ToolTipBase, t.panel);
    set(QPalette::ToolTipText, t.text);
    set(QPalette::BrightText, t.text);
    set(QPalette::PlaceholderText, t.muted);
    set(QPalette::Highlight, t.sel_bg);
    set(QPalette::HighlightedText, t.text);
    set(QPalette::Light, t.header);
    set(QPalette::Mid, t.border);
    set(QPalette::Dark, t.border);
    set(QPalette::Shadow, t.border);
    return palette;
}

// Style-sheet text: each rule as its selector and an opening brace, one declaration per
// line, and a closing brace.
class Sheet {
public:
    // Appends one rule and returns the sheet for chaining. rule("QLabel", {decl("color",
    // "#FFFFFF")}) adds "QLabel {", "    color: #FFFFFF;" and "}" on three lines. Selector and
    // values go in unescaped, and rules keep the order of the calls, which decides between rules
    // of equal weight.
    Sheet& rule(const QString& selector, std::initializer_list<QString> declarations)
    {
        m_text += selector + QStringLiteral(" {\n");
        for (const QString& declaration : declarations)
            m_text += QStringLiteral("    ") + declaration + QStringLiteral(";\n");
        m_text += QStringLiteral("}\n");
        return *this;
    }
    // Returns a QString by value, so the text outlives the temporary Sheet() that the style
    // functions chain their calls on.
    QString text() const { return m_text; }

private:
    QString m_text;
};

QString decl(const char* property, const QString& value)
{
    return QString::fromLatin1(property) + QStringLiteral(": ") + value;
}

// Takes the fixed values written as plain literals; they are read as Latin-1, so other characters
// need the QString overload.
QString decl(const char* property, const char* value)
{
    return decl(property, QString::fromLatin1(value));
}

// Serves a whole border as well as a single side: frame("#555555") gives "1px solid #555555", used
// for both "border" and "border-right".
QString frame(const QString& colour)
{
    return QStringLiteral("1px solid ") + colour;
}

}  // namespace

// The reference stays valid after a switch but keeps naming the old set, so code that must follow
// the theme has to call this again.
const ThemeColors& current_theme()
{
    return *g_theme;
}

// Gives the choice and not its outcome: it can be "system" while current_theme().name is "light".
QString current_theme_pref()
{
    return g_pref;
}

// Asks the sources in a fixed order and takes the first that answers. If the registry has none and
// Qt reports light, the result is "light" and the portal is not asked; if all three have none, it
// is "dark".
QString detect_system_theme()
{
    if (auto answer = registry_color_scheme())
        return *answer;
    if (auto answer = qt_color_scheme())
        return *answer;
    if (auto answer = portal_color_scheme())
        return *answer;
    return QStringLiteral("dark");
}

// Only "system" triggers a detection, made afresh on each call. Any other name except "light"
// gives "dark", an empty or unknown one included.
QString resolve_theme(const QString& pref)
{
    if (pref == u"system")
        return detect_system_theme();
    return pref == u"light" ? QStringLiteral("light") : QStringLiteral("dark");
}

const ThemeColors& set_theme(const QString& name)
{
    // An unknown name is replaced in the preference as well: set_theme("blue") stores "dark", so
    // current_theme_pref() does not hand the bad name back.
    g_pref = is_pref_name(name) ? name : QStringLiteral("dark");
    // Only the pointer moves here; nothing is repainted. While the preference is "system", calling
    // set_theme("system") again is what picks up a changed system scheme.
    g_theme = resolve_theme(g_pref) == u"light" ? &LIGHT : &DARK;
    return *g_theme;
}

// Pushes the theme that set_theme() last selected to Qt and to the widgets that already exist. The
// style and the palette are set before the loop over the widgets, because polishing copies the
// application palette as it stands at that moment.
void apply_application_theme(QApplication* app)
{
    if (!app)
        app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Still null when no QApplication is running; there is then no style, palette or widget to
    // update.
    if (!app)
        return;
    const ThemeColors& t = current_theme();
    request_color_scheme(t, g_pref);
    use_palette_style();
    QApplication::setPalette(application_palette(t));
    // A style sheet copies the application palette into each widget when it polishes it,
    // and nothing renews that copy when the palette changes: what the sheet's rules leave
    // to the platform style (a check box, a combo box, a slider, a table's corner button)
    // would keep the old theme's colours in every open window. Polishing them again takes
    // the new palette, whatever order the windows then restyle in.
    for (QWidget* widget : QApplication::allWidgets()) {
        // Only widgets under a style sheet hold such a copy; the others take the new palette from
        // setPalette().
        if (widget->testAttribute(Qt::WA_StyleSheet)) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
        }
    }
    // Reaches only the top-level widgets that exist now. A window built later has to call
    // apply_native_titlebar() itself, as CenterMessageDialog does in showEvent().
    const bool dark = t.name == u"dark";
    for (QWidget* widget : QApplication::topLevelWidgets())
        apply_native_titlebar(widget, dark);
}

void apply_native_titlebar(QWidget* widget, bool dark)
{
    // winId() creates the native window, so only ask for it where it is used.
    if (!widget || !native_titlebar_supported())
        return;
    set_native_titlebar_dark(quintptr(widget->winId()), dark);
}

// Zero takes the flat colour, and so does NaN, since both comparisons are false for it. The value
// is not rounded first: 0.001 already counts as up, even if the text beside it shows 0.00.
QString pnl_color(double value)
{
    if (value > 0)
        return up_color();
    if (value < 0)
        return down_color();
    return COLOR_FLAT;
}

// Sheet for the holdings panel. Rules with a # match widgets by object name, so renaming an object
// in the panel's code drops its styling without any error. The table, header and scroll bar rules
// carry no name and apply to every such widget below the one that gets this sheet.
QString panel_style()
{
    const ThemeColors& t = current_theme();
    return Sheet()
        .rule(QStringLiteral("QWidget#HoldingsPanel"),
              {decl("background-color", t.panel), decl("border", frame(t.border)), decl("border-radius", "10px")})
        .rule(QStringLiteral("QLabel#PanelTitle"),
              {decl("color", t.text), decl("font-size", "13px"), decl("font-weight", "700")})
        // No colour here: the panel paints the total in the P&L colour itself.
        .rule(QStringLiteral("QLabel#PanelTotalPnl"),
              {decl("font-size", "13px"), decl("font-weight", "700"), decl("padding-left", "2px"),
               decl("padding-right", "0px"), decl("margin-left", "0px")})
        .rule(QStringLiteral("QLabel#PanelStatus"), {decl("color", t.muted), decl("font-size", "11px")})
        // The index line: smaller, coloured by the panel itself.
        .rule(QStringLiteral("QLabel#IndexEntry"), {decl("font-size", "11px")})
        .rule(QStringLiteral("QPushButton#CloseBtn"),
              {decl("background", "transparent"), decl("color", t.muted), decl("border", "none"),
               decl("font-size", "14px"), decl("padding", "2px 6px")})
        .rule(QStringLiteral("QPushButton#CloseBtn:hover"), {decl("color", t.text)})
        .rule(QStringLiteral("QPushButton#ActionBtn"),
              {decl("background-color", t.btn_bg), decl("color", t.text), decl("border", frame(t.border)),
               decl("border-radius", "4px"), decl("padding", "2px 8px"), decl("font-size", "11px")})
        .rule(QStringLiteral("QPushButton#ActionBtn:hover"), {decl("background-color", t.btn_hover)})
        .rule(QStringLiteral("QPushButton#AiBtn"),
              {decl("background-color", t.btn_bg), decl("color", t.text), decl("border", frame(t.border)),
               decl("border-radius", "3px"), decl("padding", "1px 4px"), decl("font-size", "10px"),
               decl("min-height", "20px")})
        .rule(QStringLiteral("QPushButton#AiBtn:hover"), {decl("background-color", t.btn_hover)})
        // The panel's table shows no grid, no alternate rows and no visible selection.
        .rule(QStringLiteral("QTableWidget"),
              {decl("background-color", t.panel), decl("alternate-background-color", t.panel), decl("color", t.text),
               decl("border", "none"), decl("gridline-color", "transparent"),
               decl("selection-background-color", "transparent"), decl("selection-color", t.text),
               decl("font-size", "12px"), decl("outline", "none")})
        .rule(QStringLiteral("QHeaderView::section"),
              {decl("background-color", t.header), decl("color", t.muted), decl("border", "none"),
               decl("padding", "2px 4px"), decl("font-size", "11px")})
        .rule(QStringLiteral("QTableWidget::item"),
              {decl("padding", "2px 4px"), decl("background", "transparent"), decl("border", "none")})
        .rule(QStringLiteral("QTableWidget::item:selected"), {decl("background", "transparent"), decl("color", t.text)})
        .rule(QStringLiteral("QTableWidget::item:focus"),
              {decl("background", "transparent"), decl("border", "none"), decl("outline", "none")})
        .rule(QStringLiteral("QScrollBar:vertical"),
              {decl("background", t.panel), decl("width", "8px"), decl("margin", "0")})
        .rule(QStringLiteral("QScrollBar::handle:vertical"),
              {decl("background", t.border), decl("border-radius", "4px"), decl("min-height", "20px")})
        .rule(QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"), {decl("height", "0")})
        .text();
}

// Styles the chart window's background, stat labels and toggle buttons. The :checked rule must
// stay after :hover: both weigh the same, so the later one wins and a checked button keeps sel_bg
// while the mouse is over it.
QString chart_style()
{
    const ThemeColors& t = current_theme();
    return Sheet()
        .rule(QStringLiteral("QWidget#ChartWindow"), {decl("background-color", t.chart_bg)})
        .rule(QStringLiteral("QLabel#ChartStat"),
              {decl("color", t.muted), decl("font-size", "12px"), decl("font-weight", "400")})
        .rule(QStringLiteral("QPushButton#ChartToggle"),
              {decl("background-color", t.btn_bg), decl("color", t.text), decl("border", frame(t.border)),
               decl("border-radius", "4px"), decl("padding", "3px 10px"), decl("font-size", "11px")})
        .rule(QStringLiteral("QPushButton#ChartToggle:hover"), {decl("background-color", t.btn_hover)})
        .rule(QStringLiteral("QPushButton#ChartToggle:checked"), {decl("background-color", t.sel_bg)})
        .text();
}

// Sheet for the dialogs, CenterMessageDialog among them. Its rules go by widget type, apart from
// AboutBody, so a control added to a dialog is styled without an object name, and a change here
// shows in every dialog that uses the sheet.
QString dialog_style()
{
    const ThemeColors& t = current_theme();
    // Table selections use a stronger blue than sel_bg so white text stays readable.
    const bool light = t.name == u"light";
    // Used both for the table's selection property and for its selected items, so the two ways of
    // marking a selection agree.
    const QString selection = light ? QStringLiteral("#3B82F6") : QStringLiteral("#2563EB");
    // For a selected row while its window is not the active one. The rule with :!active is more
    // specific than plain :selected and therefore wins there, with the same white text.
    const QString inactive_selection = light ? QStringLiteral("#60A5FA") : QStringLiteral("#1D4ED8");
    return Sheet()
        .rule(QStringLiteral("QDialog"), {decl("background-color", t.panel), decl("color", t.text)})
        .rule(QStringLiteral("QListWidget"),
              {decl("background-color", t.header), decl("color", t.text), decl("border", "none"),
               decl("border-right", frame(t.border)), decl("outline", "none"), decl("font-size", "12px")})
        .rule(QStringLiteral("QListWidget::item"), {decl("padding", "10px 4px"), decl("text-align", "center")})
        .rule(QStringLiteral("QListWidget::item:selected"), {decl("background-color", t.sel_bg), decl("color", t.text)})
        .rule(QStringLiteral("QTableWidget"),
              {decl("background-color", t.input_bg), decl("alternate-background-color", t.btn_bg),
               decl("color", t.text), decl("border", frame(t.border)), decl("gridline-color", t.border),
               decl("font-size", "11px"), decl("outline", "none"), decl("selection-background-color", selection),
               decl("selection-color", "#FFFFFF")})
        .rule(QStringLiteral("QHeaderView::section"),
              {decl("background-color", t.header), decl("color", t.muted), decl("border", "none"),
               decl("border-right", frame(t.border)), decl("border-bottom", frame(t.border)), decl("padding", "3px"),
               decl("font-size", "11px")})
        .rule(QStringLiteral("QTableWidget::item"), {decl("border-bottom", frame(t.border)), decl("padding", "2px")})
        .rule(QStringLiteral("QTableWidget::item:selected"),
              {decl("background-color", selection), decl("color", "#FFFFFF")})
        .rule(QStringLiteral("QTableWidget::item:selected:!active"),
              {decl("background-color", inactive_selection), decl("color", "#FFFFFF")})
        .rule(QStringLiteral("QPushButton"),
              {decl("background-color", t.btn_bg), decl("color", t.text), decl("border", frame(t.border)),
               decl("border-radius", "3px"), decl("padding", "3px 8px"), decl("font-size", "11px"),
               decl("min-height", "22px")})
        .rule(QStringLiteral("QPushButton:hover"), {decl("background-color", t.btn_hover)})
        .rule(QStringLiteral("QRadioButton"),
              {decl("color", t.text), decl("font-size", "12px"), decl("spacing", "8px")})
        .rule(QStringLiteral("QLabel"), {decl("color", t.text), decl("font-size", "12px")})
        .rule(QStringLiteral("QLabel#AboutBody"), {decl("color", t.text), decl("font-size", "12px")})
        .rule(QStringLiteral("QLineEdit"),
              {decl("background-color", t.input_bg), decl("color", t.text), decl("border", frame(t.border)),
               decl("border-radius", "3px"), decl("padding", "4px 6px"), decl("font-size", "12px"),
               decl("min-height", "22px")})
        .rule(QStringLiteral("QTextEdit, QTextBrowser"),
              {decl("background-color", t.input_bg), decl("color", t.text), decl("border", frame(t.border)),
               decl("border-radius", "3px"), decl("padding", "6px"), decl("font-size", "12px")})
        .text();
}

// Forwards a change notice from whichever source this Qt version offers. The receiver has to run
// set_theme() and apply_application_theme() for the change to show.
SystemThemeWatcher::SystemThemeWatcher(QObject* parent) : QObject(parent)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // From Qt 6.8 on, request_color_scheme() can change the scheme Qt reports, so this may also
    // fire after a switch made by the program itself.
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            &SystemThemeWatcher::system_theme_changed);
#else
    // Qt before 6.5 has no colorSchemeChanged signal, so the desktop portal is watched instead.
    // The watcher is a child of this object and is deleted with it.
    auto* portal = new PortalColorSchemeWatcher(this);
    connect(portal, &PortalColorSchemeWatcher::color_scheme_changed, this, &SystemThemeWatcher::system_theme_changed);
#endif
}

}  // namespace zorvane

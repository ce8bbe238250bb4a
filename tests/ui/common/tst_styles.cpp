/*
 * Pins down the look of the application: palette values, theme selection, number and colour
 * formatting, the generated style sheets and the application palette. Most tests follow one path:
 * set_theme() switches the process-wide theme, a style function or apply_application_theme() is
 * called, and the outcome is compared with literal values or with the ThemeColors that set_theme()
 * returned. For the sheets, filled() puts that theme's colours into a template and
 * compare_sheets() checks the result line by line. Further tests render real widgets and read
 * pixels back, to show that Qt accepts the sheets and palette. Setting the theme has to come
 * before building a sheet or widget, and cleanup() returns to dark after each row.
 */
#include "platform/system_theme.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

using namespace zorvane;

namespace {

// The sheets as the program must write them, with {field} for a palette colour and
// {S}/{I} for the dialog's active and inactive table selection.
const char* const PANEL_SHEET = R"(QWidget#HoldingsPanel {
    background-color: {panel};
    border: 1px solid {border};
    border-radius: 10px;
}
QLabel#PanelTitle {
    color: {text};
    font-size: 13px;
    font-weight: 700;
}
QLabel#PanelTotalPnl {
    font-size: 13px;
    font-weight: 700;
    padding-left: 2px;
    padding-right: 0px;
    margin-left: 0px;
}
QLabel#PanelStatus {
    color: {muted};
    font-size: 11px;
}
QLabel#IndexEntry {
    font-size: 11px;
}
QPushButton#CloseBtn {
    background: transparent;
    color: {muted};
    border: none;
    font-size: 14px;
    padding: 2px 6px;
}
QPushButton#CloseBtn:hover {
    color: {text};
}
QPushButton#ActionBtn {
    background-color: {btn_bg};
    color: {text};
    border: 1px solid {border};
    border-radius: 4px;
    padding: 2px 8px;
    font-size: 11px;
}
QPushButton#ActionBtn:hover {
    background-color: {btn_hover};
}
QPushButton#AiBtn {
    background-color: {btn_bg};
    color: {text};
    border: 1px solid {border};
    border-radius: 3px;
    padding: 1px 4px;
    font-size: 10px;
    min-height: 20px;
}
QPushButton#AiBtn:hover {
    background-color: {btn_hover};
}
QTableWidget {
    background-color: {panel};
    alternate-background-color: {panel};
    color: {text};
    border: none;
    gridline-color: transparent;
    selection-background-color: transparent;
    selection-color: {text};
    font-size: 12px;
    outline: none;
}
QHeaderView::section {
    background-color: {header};
    color: {muted};
    border: none;
    padding: 2px 4px;
    font-size: 11px;
}
QTableWidget::item {
    padding: 2px 4px;
    background: transparent;
    border: none;
}
QTableWidget::item:selected {
    background: transparent;
    color: {text};
}
QTableWidget::item:focus {
    background: transparent;
    border: none;
    outline: none;
}
QScrollBar:vertical {
    background: {panel};
    width: 8px;
    margin: 0;
}
QScrollBar::handle:vertical {
    background: {border};
    border-radius: 4px;
    min-height: 20px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0;
}
)";

// The text starts right after the opening parenthesis and ends with a line break. Both matter,
// because the comparison counts lines and a blank first line would shift all the others.
const char* const CHART_SHEET = R"(QWidget#ChartWindow {
    background-color: {chart_bg};
}
QLabel#ChartStat {
    color: {muted};
    font-size: 12px;
    font-weight: 400;
}
QPushButton#ChartToggle {
    background-color: {btn_bg};
    color: {text};
    border: 1px solid {border};
    border-radius: 4px;
    padding: 3px 10px;
    font-size: 11px;
}
QPushButton#ChartToggle:hover {
    background-color: {btn_hover};
}
QPushButton#ChartToggle:checked {
    background-color: {sel_bg};
}
)";

// The one template that uses {S} and {I}. White selection text is written out literally because it
// is the same in both themes.
const char* const DIALOG_SHEET = R"(QDialog {
    background-color: {panel};
    color: {text};
}
QListWidget {
    background-color: {header};
    color: {text};
    border: none;
    border-right: 1px solid {border};
    outline: none;
    font-size: 12px;
}
QListWidget::item {
    padding: 10px 4px;
    text-align: center;
}
QListWidget::item:selected {
    background-color: {sel_bg};
    color: {text};
}
QTableWidget {
    background-color: {input_bg};
    alternate-background-color: {btn_bg};
    color: {text};
    border: 1px solid {border};
    gridline-color: {border};
    font-size: 11px;
    outline: none;
    selection-background-color: {S};
    selection-color: #FFFFFF;
}
QHeaderView::section {
    background-color: {header};
    color: {muted};
    border: none;
    border-right: 1px solid {border};
    border-bottom: 1px solid {border};
    padding: 3px;
    font-size: 11px;
}
QTableWidget::item {
    border-bottom: 1px solid {border};
    padding: 2px;
}
QTableWidget::item:selected {
    background-color: {S};
    color: #FFFFFF;
}
QTableWidget::item:selected:!active {
    background-color: {I};
    color: #FFFFFF;
}
QPushButton {
    background-color: {btn_bg};
    color: {text};
    border: 1px solid {border};
    border-radius: 3px;
    padding: 3px 8px;
    font-size: 11px;
    min-height: 22px;
}
QPushButton:hover {
    background-color: {btn_hover};
}
QRadioButton {
    color: {text};
    font-size: 12px;
    spacing: 8px;
}
QLabel {
    color: {text};
    font-size: 12px;
}
QLabel#AboutBody {
    color: {text};
    font-size: 12px;
}
QLineEdit {
    background-color: {input_bg};
    color: {text};
    border: 1px solid {border};
    border-radius: 3px;
    padding: 4px 6px;
    font-size: 12px;
    min-height: 22px;
}
QTextEdit, QTextBrowser {
    background-color: {input_bg};
    color: {text};
    border: 1px solid {border};
    border-radius: 3px;
    padding: 6px;
    font-size: 12px;
}
)";

// Turns a template into the exact text expected for one theme: with the dark palette, "color:
// {text};" becomes "color: #F5F5F5;". The braces around rule bodies survive, since only a complete
// placeholder such as {text} is replaced.
QString filled(const char* sheet, const ThemeColors& t)
{
    QString text = QString::fromUtf8(sheet);
    // A placeholder missing from this table would stay in the expected text and fail the
    // comparison, so a new field in a template needs an entry here. The last two are not palette
    // fields: they are picked by the palette's name, which is already resolved to light or dark
    // even when the preference is "system".
    const std::pair<const char*, QString> fields[] = {
        {"{panel}", t.panel},
        {"{border}", t.border},
        {"{text}", t.text},
        {"{muted}", t.muted},
        {"{btn_bg}", t.btn_bg},
        {"{btn_hover}", t.btn_hover},
        {"{header}", t.header},
        {"{sel_bg}", t.sel_bg},
        {"{chart_bg}", t.chart_bg},
        {"{input_bg}", t.input_bg},
        {"{S}", t.name == u"light" ? QStringLiteral("#3B82F6") : QStringLiteral("#2563EB")},
        {"{I}", t.name == u"light" ? QStringLiteral("#60A5FA") : QStringLiteral("#1D4ED8")},
    };
    // The order of replacement does not matter, because the colours put in contain no braces and
    // so cannot form another placeholder.
    for (const auto& [placeholder, colour] : fields)
        text.replace(QString::fromLatin1(placeholder), colour);
    return text;
}

// Compares line by line so a failure names the first line that differs.
void compare_sheets(const QString& actual, const QString& expected)
{
    // split() keeps empty parts, so "a\nb\n" gives three entries with an empty last one. A lost
    // final line break therefore changes the count.
    const QStringList a = actual.split(u'\n');
    const QStringList e = expected.split(u'\n');
    // Only the lines both texts have are compared here; the size check afterwards catches missing
    // or extra lines at the end. Both sides carry the same 1-based number, so it shows in the
    // failure message without affecting the outcome. A failed QCOMPARE leaves this helper only,
    // and the calling test runs on although it is already marked as failed.
    for (qsizetype i = 0; i < std::min(a.size(), e.size()); ++i)
        QCOMPARE(QStringLiteral("line %1: %2").arg(i + 1).arg(a[i]),
                 QStringLiteral("line %1: %2").arg(i + 1).arg(e[i]));
    QCOMPARE(a.size(), e.size());
}

}  // namespace

class TestStyles : public QObject {
    Q_OBJECT

private slots:
    // The theme outlives each test, so a light theme left behind would leak into the next one.
    void cleanup() { set_theme(QStringLiteral("dark")); }

    void palettes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("dark");
        QTest::addColumn<QString>("light");
        // The field name serves both as the row's tag, shown in failures, and as the key that
        // palettes() looks up.
        const auto row = [](const char* field, const char* dark, const char* light) {
            QTest::newRow(field) << field << dark << light;
        };
        row("bg", "#1E1E1E", "#F3F4F6");
        row("panel", "#2A2A2A", "#FFFFFF");
        row("text", "#F5F5F5", "#1F2937");
        row("muted", "#B0B0B0", "#6B7280");
        row("border", "#555555", "#D1D5DB");
        row("header", "#333333", "#E5E7EB");
        row("input_bg", "#1E1E1E", "#FFFFFF");
        row("btn_bg", "#3A3A3A", "#F3F4F6");
        row("btn_hover", "#4A4A4A", "#E5E7EB");
        row("sel_bg", "#3D5A80", "#93C5FD");
        row("chart_bg", "#1E1E1E", "#FFFFFF");
        row("chart_grid", "#666666", "#9CA3AF");
        row("chart_axis", "#9E9E9E", "#6B7280");
    }

    void palettes()
    {
        QFETCH(QString, field);
        QFETCH(QString, dark);
        QFETCH(QString, light);
        // Maps a field name to the member it stands for, as C++ cannot look members up by name. A
        // field added to the data rows needs an entry here too: an unknown name gives a null
        // string, which matches none of the expected colours.
        const auto value = [&field](const ThemeColors& t) {
            const std::pair<const char*, QString> all[] = {
                {"bg", t.bg},
                {"panel", t.panel},
                {"text", t.text},
                {"muted", t.muted},
                {"border", t.border},
                {"header", t.header},
                {"input_bg", t.input_bg},
                {"btn_bg", t.btn_bg},
                {"btn_hover", t.btn_hover},
                {"sel_bg", t.sel_bg},
                {"chart_bg", t.chart_bg},
                {"chart_grid", t.chart_grid},
                {"chart_axis", t.chart_axis},
            };
            for (const auto& [name, colour] : all) {
                if (field == QLatin1String(name))
                    return colour;
            }
            return QString();
        };
        // Reads the two palette constants directly, so the result does not depend on the current
        // theme.
        QCOMPARE(value(DARK), dark);
        QCOMPARE(value(LIGHT), light);
    }

    void translucent_fills()
    {
        QCOMPARE(DARK.name, QStringLiteral("dark"));
        QCOMPARE(LIGHT.name, QStringLiteral("light"));
        QCOMPARE(DARK.ball_fill, (Rgba{30, 30, 30, 235}));
        QCOMPARE(DARK.tip_bg, (Rgba{30, 30, 30, 230}));
        QCOMPARE(LIGHT.ball_fill, (Rgba{255, 255, 255, 235}));
        QCOMPARE(LIGHT.tip_bg, (Rgba{255, 255, 255, 235}));
        // The fourth number has to arrive as alpha. QColor defaults alpha to 255, so a conversion
        // that dropped it would not equal this colour.
        QCOMPARE(DARK.tip_bg.color(), QColor(30, 30, 30, 230));
    }

    // Columns are the name passed in, the preference remembered and the palette chosen. Matching
    // is exact: "Light" with a capital falls back to dark like any unknown or empty name. The
    // "Dark" row alone could not show this, since folding case and falling back both give dark.
    void set_theme_normalises_the_preference_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pref");
        QTest::addColumn<QString>("palette");
        QTest::newRow("light") << "light"
                               << "light"
                               << "light";
        QTest::newRow("dark") << "dark"
                              << "dark"
                              << "dark";
        QTest::newRow("capital D") << "Dark"
                                   << "dark"
                                   << "dark";
        QTest::newRow("capital L") << "Light"
                                   << "dark"
                                   << "dark";
        QTest::newRow("unknown") << "blue"
                                 << "dark"
                                 << "dark";
        QTest::newRow("empty") << ""
                               << "dark"
                               << "dark";
    }

    void set_theme_normalises_the_preference()
    {
        QFETCH(QString, name);
        QFETCH(QString, pref);
        QFETCH(QString, palette);
        // Starts from a theme other than the expected one, so a set_theme() that did nothing would
        // fail. For "light" the start is dark, and for every other row it is light.
        set_theme(QStringLiteral("light") == name ? QStringLiteral("dark") : QStringLiteral("light"));
        // The returned palette, the current palette and the stored preference are checked
        // separately, because all three have to agree after one call.
        QCOMPARE(set_theme(name).name, palette);
        QCOMPARE(current_theme().name, palette);
        QCOMPARE(current_theme_pref(), pref);
    }

    void resolve_theme_data()
    {
        QTest::addColumn<QString>("pref");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("light") << "light"
                               << "light";
        QTest::newRow("dark") << "dark"
                              << "dark";
        QTest::newRow("other") << "sepia"
                               << "dark";
        QTest::newRow("capital L") << "Light"
                                   << "dark";
    }

    void resolve_theme()
    {
        QFETCH(QString, pref);
        QFETCH(QString, resolved);
        // The namespace is required: inside this class the plain name finds the test slot, which
        // takes no argument.
        QCOMPARE(zorvane::resolve_theme(pref), resolved);
    }

    void system_preference_resolves_to_a_palette()
    {
        // The answer depends on the machine running the test, so either theme is accepted and then
        // used as the expected value.
        const QString detected = detect_system_theme();
        QVERIFY(detected == u"light" || detected == u"dark");
        QCOMPARE(set_theme(QStringLiteral("system")).name, detected);
        // The preference stays "system" and is not replaced by the theme it resolved to, so the
        // user's choice can still be told from a fixed light or dark.
        QCOMPARE(current_theme_pref(), QStringLiteral("system"));
    }

    // Only the sign counts and there is no dead zone around zero: even 1e-12 takes the gain
    // colour. Negative zero compares equal to zero and so gets the neutral colour.
    void pnl_colour_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("colour");
        QTest::newRow("gain") << 12.5 << "#E53935";
        QTest::newRow("tiny gain") << 1e-12 << "#E53935";
        QTest::newRow("loss") << -3.0 << "#43A047";
        QTest::newRow("tiny loss") << -0.001 << "#43A047";
        QTest::newRow("zero") << 0.0 << "#9E9E9E";
        QTest::newRow("negative zero") << -0.0 << "#9E9E9E";
    }

    void pnl_colour()
    {
        QFETCH(double, value);
        QFETCH(QString, colour);
        QCOMPARE(pnl_color(value), colour);
    }

    // The sign follows the value before rounding, so -0.001 gives "-0.00" and 0.001 gives "+0.00",
    // while an exact zero has no sign. 2.675 gives 2.67 because the nearest double lies slightly
    // below it; rounding the decimal text instead would give 2.68 and fail.
    void number_formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("pnl gain") << "pnl" << 1234.5 << "+1234.50";
        QTest::newRow("pnl loss rounds") << "pnl" << -3.456 << "-3.46";
        QTest::newRow("pnl zero") << "pnl" << 0.0 << "0.00";
        QTest::newRow("pnl unsigned") << "pnl unsigned" << 7.0 << "7.00";
        QTest::newRow("pnl unsigned loss") << "pnl unsigned" << -7.0 << "-7.00";
        QTest::newRow("pnl binary 2.675") << "pnl" << 2.675 << "+2.67";
        QTest::newRow("pnl unsigned 2.675") << "pnl unsigned" << 2.675 << "2.67";
        QTest::newRow("pnl tiny loss") << "pnl" << -0.001 << "-0.00";
        QTest::newRow("pnl tiny gain") << "pnl" << 0.001 << "+0.00";
        QTest::newRow("pnl no separators") << "pnl" << 12345678.9 << "+12345678.90";
        QTest::newRow("pct gain") << "pct" << 1.234 << "+1.23%";
        QTest::newRow("pct loss") << "pct" << -0.5 << "-0.50%";
        QTest::newRow("pct zero") << "pct" << 0.0 << "0.00%";
        QTest::newRow("pct tiny loss") << "pct" << -0.001 << "-0.00%";
        QTest::newRow("pct limit up") << "pct" << 10.0 << "+10.00%";
    }

    void number_formats()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, text);
        // The second argument of format_pnl() asks for a plus sign on gains, so it is true for
        // "pnl" and false for "pnl unsigned". A loss keeps its minus either way.
        if (format == u"pct")
            QCOMPARE(format_pct(value), text);
        else
            QCOMPARE(format_pnl(value, format == u"pnl"), text);
    }

    // Two themes times three sheets give six rows, with tags such as "panel dark".
    void sheets_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("theme");
        for (const char* theme : {"dark", "light"}) {
            for (const char* sheet : {"panel", "chart", "dialog"})
                QTest::addRow("%s %s", sheet, theme) << sheet << theme;
        }
    }

    void sheets()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, theme);
        // Switches the theme before anything is built and keeps the palette it selected, so the
        // expected text is filled from the same colours the style functions should be using.
        const ThemeColors& t = set_theme(theme);
        const auto build = [&sheet] {
            return sheet == u"panel" ? panel_style() : sheet == u"chart" ? chart_style() : dialog_style();
        };
        const char* expected = sheet == u"panel" ? PANEL_SHEET : sheet == u"chart" ? CHART_SHEET : DIALOG_SHEET;
        const QString text = build();
        compare_sheets(text, filled(expected, t));
        // Building again under an unchanged theme has to give identical text.
        QCOMPARE(build(), text);
    }

    // Switches from light to dark within one test and also checks that the other theme's selection
    // colours are absent, so a sheet kept from before the switch would be noticed.
    void dialog_selection_colours_follow_the_theme()
    {
        set_theme(QStringLiteral("light"));
        QString sheet = dialog_style();
        QVERIFY(sheet.contains(QStringLiteral("selection-background-color: #3B82F6;")));
        QVERIFY(sheet.contains(QStringLiteral("background-color: #60A5FA;")));
        QVERIFY(!sheet.contains(QStringLiteral("#2563EB")) && !sheet.contains(QStringLiteral("#1D4ED8")));

        set_theme(QStringLiteral("dark"));
        sheet = dialog_style();
        QVERIFY(sheet.contains(QStringLiteral("selection-background-color: #2563EB;")));
        QVERIFY(sheet.contains(QStringLiteral("background-color: #1D4ED8;")));
        QVERIFY(!sheet.contains(QStringLiteral("#3B82F6")) && !sheet.contains(QStringLiteral("#60A5FA")));
    }

    // Uses literal colours, whereas sheets() fills its expectation from the palette itself. This
    // way the check does not lean on filled() or its table.
    void panel_frame_follows_the_theme()
    {
        set_theme(QStringLiteral("dark"));
        QVERIFY(panel_style().startsWith(
            QStringLiteral("QWidget#HoldingsPanel {\n    background-color: #2A2A2A;\n    border: 1px solid #555555;\n"
                           "    border-radius: 10px;\n}\n")));
        set_theme(QStringLiteral("light"));
        QVERIFY(panel_style().startsWith(QStringLiteral(
            "QWidget#HoldingsPanel {\n    background-color: #FFFFFF;\n    border: 1px solid #D1D5DB;\n")));
    }

    // Qt's own parser takes every sheet, and the colours reach the widgets they name.
    void qt_applies_the_sheets()
    {
        // Qt reports a sheet it cannot parse as a warning and carries on, so the warning is turned
        // into a failure. This has to be in place before the first setStyleSheet() call.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("(?i)stylesheet|style sheet")));
        set_theme(QStringLiteral("light"));

        QWidget panel;
        // The sheet selects by object name, so this has to match its #HoldingsPanel selector
        // exactly or the frame rule would not apply.
        panel.setObjectName(QStringLiteral("HoldingsPanel"));
        // Asks Qt to paint the style sheet's background on this plain QWidget.
        panel.setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(&panel);
        auto* title = new QLabel(QStringLiteral("持仓"), &panel);
        title->setObjectName(QStringLiteral("PanelTitle"));
        layout->addWidget(title);
        auto* table = new QTableWidget(3, 2, &panel);
        layout->addWidget(table);
        panel.setStyleSheet(panel_style());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(LIGHT.text));
        // Two pixels down is just inside the 1 px border, and the middle of the width is clear of
        // the rounded corners.
        QCOMPARE(panel.grab().toImage().pixelColor(panel.width() / 2, 2), QColor(LIGHT.panel));

        QDialog dialog;
        auto* dialog_layout = new QVBoxLayout(&dialog);
        // The dialog gets widgets of several types the sheet has rules for, so those rules are
        // used when it is drawn and not just parsed.
        dialog_layout->addWidget(new QListWidget(&dialog));
        dialog_layout->addWidget(new QTableWidget(2, 2, &dialog));
        dialog_layout->addWidget(new QLineEdit(&dialog));
        dialog_layout->addWidget(new QTextBrowser(&dialog));
        dialog_layout->addWidget(new QRadioButton(QStringLiteral("明亮模式"), &dialog));
        dialog_layout->addWidget(new QPushButton(QStringLiteral("保存"), &dialog));
        dialog.setStyleSheet(dialog_style());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // This corner pixel lies in the layout's margin, where no child widget covers the dialog's
        // own background.
        QCOMPARE(dialog.grab().toImage().pixelColor(1, 1), QColor(LIGHT.panel));

        QWidget chart;
        chart.setObjectName(QStringLiteral("ChartWindow"));
        chart.setAttribute(Qt::WA_StyledBackground);
        chart.setStyleSheet(chart_style());
        chart.resize(120, 60);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // The window is 120 x 60 and has no children, so its centre shows plain background.
        QCOMPARE(chart.grab().toImage().pixelColor(60, 30), QColor(LIGHT.chart_bg));
    }

    void application_palette_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    void application_palette()
    {
        QFETCH(QString, theme);
        const ThemeColors& t = set_theme(theme);
        apply_application_theme();
        const QPalette palette = QApplication::palette();
        // Pairs each palette role with the theme colour it has to carry. Some colours serve
        // several roles: the border colour, for instance, fills Mid, Dark and Shadow.
        const std::pair<QPalette::ColorRole, QString> roles[] = {
            {QPalette::Window, t.panel},
            {QPalette::WindowText, t.text},
            {QPalette::Base, t.input_bg},
            {QPalette::AlternateBase, t.btn_bg},
            {QPalette::Text, t.text},
            {QPalette::Button, t.btn_bg},
            {QPalette::ButtonText, t.text},
            {QPalette::ToolTipBase, t.panel},
            {QPalette::ToolTipText, t.text},
            {QPalette::BrightText, t.text},
            {QPalette::PlaceholderText, t.muted},
            {QPalette::Highlight, t.sel_bg},
            {QPalette::HighlightedText, t.text},
            {QPalette::Light, t.header},
            {QPalette::Mid, t.border},
            {QPalette::Dark, t.border},
            {QPalette::Shadow, t.border},
        };
        // Every role has to hold the same colour in all three groups, so the palette itself does
        // not grey out disabled or inactive widgets.
        for (const auto& [role, colour] : roles) {
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                QCOMPARE(palette.color(group, role), QColor(colour));
        }
        // A role the palette does not name keeps the default of a new palette.
        QCOMPARE(palette.color(QPalette::Link), QPalette().color(QPalette::Link));
        // A widget built afterwards takes the palette.
        QWidget widget;
        // A new widget starts from the application palette, which is why it is created only after
        // the theme was applied.
        QCOMPARE(widget.palette().color(QPalette::Window), QColor(t.panel));
    }

    // What no sheet styles is drawn in the theme's colours too: a scroll bar's groove and
    // a check box's box are dark in the dark theme (Windows' own style would draw both
    // light), light in the light one.
    void unstyled_controls_follow_the_theme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("light") << "light" << false;
    }
    void unstyled_controls_follow_the_theme()
    {
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        set_theme(theme);
        apply_application_theme();
        // Renders the widget off screen, without showing it, and returns one pixel's lightness
        // from 0 to 255. The magenta fill has a lightness of 127, which fails both the dark limit
        // of 110 and the light limit of 150, so a spot the widget left unpainted cannot pass.
        const auto lightness = [](QWidget& widget, QPoint at) {
            QImage image(widget.size(), QImage::Format_ARGB32);
            image.fill(Qt::magenta);
            widget.render(&image);
            return image.pixelColor(at).lightness();
        };
        QScrollBar bar(Qt::Vertical);
        // At value 0 the handle sits at the top, and a page of 10 against a range of 100 keeps it
        // short. The point (8, 150) in the 16 x 200 bar is therefore groove, not handle.
        bar.setRange(0, 100);
        bar.setPageStep(10);
        bar.resize(16, 200);
        const int groove = lightness(bar, QPoint(8, 150));
        QCheckBox box;
        box.resize(box.sizeHint());
        QStyleOptionButton option;
        // Copies the box's size, state and palette into the option, which the style needs to work
        // out where the indicator goes.
        option.initFrom(&box);
        // The indicator's place differs between styles, so the style is asked for it instead of
        // using a fixed point.
        const QRect square = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const int indicator = lightness(box, square.center());
        // The limits leave a gap from 110 to 150, so a middling grey fails in both themes. The
        // failure message names the active style, as the drawing depends on it.
        for (const int value : {groove, indicator})
            QVERIFY2(dark ? value < 110 : value > 150,
                     qPrintable(QStringLiteral("%1 %2").arg(QApplication::style()->name()).arg(value)));
    }

    void native_titlebar_is_left_alone_elsewhere()
    {
        // Never shown, so it has no native window unless one of the calls below forces its
        // creation. That is allowed only where native title bars are supported, hence the
        // condition on the final check.
        QWidget window;
        apply_native_titlebar(&window, true);
        // A null window has to be accepted; this call passes simply by returning.
        apply_native_titlebar(nullptr, false);
        apply_application_theme();
        // Not even a native window was created for it.
        if (!native_titlebar_supported())
            QVERIFY(!window.testAttribute(Qt::WA_WState_Created));
    }
};

// Creates the QApplication before any test runs, which the widgets and the application palette
// used above depend on.
QTEST_MAIN(TestStyles)
#include "tst_styles.moc"

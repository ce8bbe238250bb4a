// A theme chosen in the settings dialog reaches every open window at once, and every
// page of the dialog then looks as it does when built in that theme. Checked on the
// pixels the windows paint, through the controller, as the user switches.

#include "app/controller.h"
#include "fake_server.h"
#include "holdings/local.h"
#include "models/json_text.h"
#include "picture.h"
#include "storage/ui_settings.h"
#include "test_env.h"
#include "ui/ai/ai_dialog.h"
#include "ui/chart/chart.h"
#include "ui/common/message_box.h"
#include "ui/common/styles.h"
#include "ui/settings/settings_dialog.h"
#include "ui/shell/floating_ball.h"
#include "ui/shell/panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>

using namespace zorvane;
using zorvane::test::FakeServer;
using zorvane::test::Reply;

namespace {

const QPoint POINTER_PARK(1200, 5);

// WCAG's relative luminance and contrast ratio: 4.5 is its minimum for body text.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of `area` has against the colour painted behind it
// (the area's most common colour): a text's glyph strokes reach their full colour.
double text_contrast(const QImage& image, const QRect& area)
{
    const QColor background = test::dominant_colour(image, area);
    double best = 1.0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), background));
    }
    return best;
}

// Where a check box or radio button draws its text, and where its indicator, within the
// button.
QRect button_part(QAbstractButton* button, QStyle::SubElement element)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.rect = button->rect();
    return button->style()->subElementRect(element, &option, button);
}

QByteArray holdings_json()
{
    OrderedJson doc = OrderedJson::object();
    doc["total_capital"] = nullptr;
    doc["holdings"] = OrderedJson::array();
    OrderedJson h = OrderedJson::object();
    h["code"] = "600519";
    h["name"] = "贵州茅台";
    h["quantity"] = 100;
    h["cost_price"] = 1500.0;
    h["bought_date"] = "2020-01-02";
    doc["holdings"].push_back(h);
    doc["refresh_interval_ms"] = 60000;
    return to_writing_form(doc);
}

QString sina_line()
{
    QStringList fields = {QStringLiteral("贵州茅台"),  QStringLiteral("1500.0"),    QStringLiteral("1500.0"),
                          QStringLiteral("1512.3456"), QStringLiteral("1512.3456"), QStringLiteral("1500.0"),
                          QStringLiteral("1512.3456"), QStringLiteral("1512.3456"), QStringLiteral("1000"),
                          QStringLiteral("100000")};
    while (fields.size() < 30)
        fields << QStringLiteral("0");
    fields << QStringLiteral("2026-10-13") << QStringLiteral("10:00:00") << QStringLiteral("00");
    return QStringLiteral("var hq_str_sh600519=\"%1\";\n").arg(fields.join(u','));
}

// A program with one position, its preferences in `theme`, the panel pinned and the
// chart, AI and settings windows open.
class Desk {
public:
    explicit Desk(const QString& theme)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("config"));
        m_path = m_dir.filePath(QStringLiteral("config/holdings.json"));
        write(m_path, holdings_json());
        write(QFileInfo(m_path).dir().filePath(QStringLiteral("ui_settings.json")),
              QStringLiteral("{\"theme\": \"%1\", \"indices\": []}").arg(theme).toUtf8());
        server.route("GET", "/list=*", Reply::gbk(sina_line()));
        set_endpoints(zorvane::test::endpoints_at(server.base_url()));
        app = std::make_unique<DiduvOzureduApp>(std::make_unique<LocalHoldingsProvider>(m_path), m_path);
    }

    ~Desk()
    {
        app.reset();
        set_endpoints(Endpoints::defaults());
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    FakeServer server;
    std::unique_ptr<DiduvOzureduApp> app;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

SettingsDialog* open_settings(DiduvOzureduApp& app)
{
    app._open_settings();
    SettingsDialog* dialog = app.settings_dialog();
    if (dialog && !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

QRadioButton* theme_button(SettingsDialog* dialog, const QString& theme)
{
    const QString text = theme == u"light" ? QStringLiteral("明亮模式") : QStringLiteral("暗黑模式");
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Opens the settings dialog on its modes page and picks `theme` there, as a user does;
// none when the dialog does not show or has no such choice.
SettingsDialog* switch_in_settings(DiduvOzureduApp& app, const QString& theme)
{
    SettingsDialog* dialog = open_settings(app);
    if (!dialog)
        return nullptr;
    dialog->show_page(SettingsDialog::PAGE_THEME);
    QRadioButton* button = theme_button(dialog, theme);
    if (!button)
        return nullptr;
    button->click();
    return dialog;
}

// The widgets of a page whose look the theme decides, in the order they were built.
QList<QWidget*> themed_widgets(QWidget* page)
{
    QList<QWidget*> out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || w->width() <= 0 || w->height() <= 0)
            continue;
        // A combo box's list lives in a pop-up window of its own, not on the page (and
        // under the Windows style it counted as shown after a theme switch).
        if (w->window() != page->window())
            continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QSlider*>(w) || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLabel*>(w))
            out.append(w);
    }
    return out;
}

QString describe(const QWidget* w)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text().left(12);
    return QStringLiteral("%1 %2 \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

// How a widget looks at a glance: its most common colour and its mean colour.
struct Look {
    QColor dominant;
    QColor mean;
};

Look look_of(const QImage& image, const QRect& area)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    n = std::max(n, 1);
    return {test::dominant_colour(image, area), QColor(int(r / n), int(g / n), int(b / n))};
}

QList<Look> page_looks(SettingsDialog* dialog, int page_index, QStringList* names)
{
    dialog->show_page(SettingsDialog::Page(page_index));
    QApplication::processEvents();
    QWidget* page = dialog->findChild<QStackedWidget*>()->widget(page_index);
    const QImage image = test::picture_of(*dialog);
    QList<Look> looks;
    for (QWidget* w : themed_widgets(page)) {
        looks.append(look_of(image, test::rect_in(w, dialog)));
        if (names)
            names->append(describe(w));
    }
    return looks;
}

// Both directions of the switch.
void switch_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("dark to light") << "dark"
                                   << "light";
    QTest::newRow("light to dark") << "light"
                                   << "dark";
}

}  // namespace

class TestThemeSwitch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("needs a system tray (./test.sh provides one)");
    }

    void init() { QCursor::setPos(POINTER_PARK); }

    void cleanup()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<SettingsDialog*>(w))
                delete w;
        }
        set_theme(QStringLiteral("dark"));
        apply_application_theme();
    }

    // The labels of the modes page stay readable against what is painted behind them.
    void modes_page_labels_stay_readable_data() { switch_data(); }
    void modes_page_labels_stay_readable()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Desk desk(from);
        QCOMPARE(current_theme().name, from);
        SettingsDialog* dialog = switch_in_settings(*desk.app, to);
        QVERIFY(dialog);
        QCOMPARE(current_theme().name, to);
        QApplication::processEvents();

        const QImage image = test::picture_of(*dialog);
        image.save(test::screenshot_dir() + QStringLiteral("/settings_modes_after_switch_to_%1.png").arg(to));
        QWidget* page = dialog->findChild<QStackedWidget*>()->widget(SettingsDialog::PAGE_THEME);
        const QList<QAbstractButton*> buttons = page->findChildren<QAbstractButton*>();
        int checked = 0;
        for (QAbstractButton* button : buttons) {
            const bool is_check = qobject_cast<QCheckBox*>(button);
            if (!is_check && !qobject_cast<QRadioButton*>(button))
                continue;
            ++checked;
            const QPoint at = button->mapTo(dialog, QPoint(0, 0));
            const QRect label =
                button_part(button, is_check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents)
                    .translated(at);
            const QRect indicator =
                button_part(button, is_check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator)
                    .translated(at);
            const double text = text_contrast(image, label);
            QVERIFY2(text >= 4.5, qPrintable(QStringLiteral("%1: label contrast %2").arg(button->text()).arg(text)));
            // The indicator's ring must stand out from the page too, not only its text.
            const QColor page_colour = test::dominant_colour(image, label);
            double ring = 1.0;
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                for (int y = indicator.top(); y <= indicator.bottom(); ++y)
                    ring = std::max(ring, contrast(image.pixelColor(x, y), page_colour));
            }
            QVERIFY2(ring >= 3.0,
                     qPrintable(QStringLiteral("%1: indicator contrast %2").arg(button->text()).arg(ring)));
        }
        // Three theme choices, two switches, the colour convention and the ball sizes.
        QVERIFY(checked >= 10);
    }

    // Every page of a dialog that lived through the switch looks like the page of a
    // dialog built in the new theme: no widget keeps a colour of the old one.
    void every_page_restyles_data() { switch_data(); }
    void every_page_restyles()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Desk desk(from);
        SettingsDialog* dialog = switch_in_settings(*desk.app, to);
        QVERIFY(dialog);
        QCOMPARE(current_theme().name, to);

        QList<QList<Look>> switched;
        QList<QStringList> names;
        for (int page = 0; page <= SettingsDialog::PAGE_ABOUT; ++page) {
            names.append(QStringList());
            switched.append(page_looks(dialog, page, &names.last()));
        }
        dialog->close();
        QApplication::processEvents();
        QVERIFY(!desk.app->settings_dialog());

        SettingsDialog* fresh = open_settings(*desk.app);
        QVERIFY(fresh && fresh != dialog);
        for (int page = 0; page <= SettingsDialog::PAGE_ABOUT; ++page) {
            QStringList built_names;
            const QList<Look> built = page_looks(fresh, page, &built_names);
            QCOMPARE(built_names, names.at(page));
            for (int i = 0; i < built.size(); ++i) {
                const Look& a = switched.at(page).at(i);
                const Look& b = built.at(i);
                QVERIFY2(test::near_colour(a.dominant, b.dominant, 2) && test::near_colour(a.mean, b.mean, 3),
                         qPrintable(QStringLiteral("page %1, %2: %3/%4 after the switch, %5/%6 when built")
                                        .arg(page)
                                        .arg(names.at(page).at(i), test::colour_text(a.dominant),
                                             test::colour_text(a.mean), test::colour_text(b.dominant),
                                             test::colour_text(b.mean))));
            }
        }
    }

    // The pinned panel, the chart and the AI window take the new theme at once.
    void open_windows_take_the_theme_data() { switch_data(); }
    void open_windows_take_the_theme()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Desk desk(from);
        DiduvOzureduApp& app = *desk.app;
        QTRY_VERIFY(app.current_snapshot().positions.size() == 1);
        emit app.ball()->double_clicked();
        QVERIFY(app.panel_mode());
        HoldingsPanel* panel = app.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        ChartWindow* chart = app.chart_window();
        chart->show();
        AiAnalysisWindow* ai = app.ai_window();
        ai->show();
        QVERIFY(QTest::qWaitForWindowExposed(chart));
        QVERIFY(QTest::qWaitForWindowExposed(ai));

        SettingsDialog* dialog = switch_in_settings(app, to);
        QVERIFY(dialog);
        // No refresh may come in between: what the windows show now is the switch's doing.
        QApplication::processEvents();
        const ThemeColors& t = current_theme();
        QCOMPARE(t.name, to);

        const QImage panel_image = test::picture_of(*panel);
        panel_image.save(test::screenshot_dir() + QStringLiteral("/pinned_panel_after_switch_to_%1.png").arg(to));
        const QRect inner = panel->rect().adjusted(12, 12, -12, -12);
        QVERIFY2(test::near_colour(test::dominant_colour(panel_image, inner), QColor(t.panel)),
                 qPrintable(test::colour_text(test::dominant_colour(panel_image, inner))));
        auto* table = panel->findChild<QTableWidget*>();
        QVERIFY(table);
        const QRect name_cell =
            table->visualItemRect(table->item(0, 0)).translated(table->viewport()->mapTo(panel, QPoint(0, 0)));
        QVERIFY2(test::colour_pixels_in(panel_image, name_cell, QColor(t.text), 40) > 5,
                 "the stock's name in the text colour");
        QVERIFY(text_contrast(panel_image, name_cell) >= 4.5);

        const QImage chart_image = test::picture_of(*chart);
        QVERIFY2(test::near_colour(test::dominant_colour(chart_image, chart->rect()), QColor(t.chart_bg)),
                 qPrintable(test::colour_text(test::dominant_colour(chart_image, chart->rect()))));

        const QImage ai_image = test::picture_of(*ai);
        ai_image.save(test::screenshot_dir() + QStringLiteral("/ai_window_after_switch_to_%1.png").arg(to));
        auto* history = ai->findChild<QListWidget*>(QStringLiteral("AiHistory"));
        QVERIFY(history);
        QVERIFY(test::near_colour(test::dominant_colour(ai_image, test::rect_in(history, ai)), QColor(t.header)));
        QVERIFY(test::near_colour(test::dominant_colour(ai_image, ai->rect()), QColor(t.panel)) ||
                test::near_colour(test::dominant_colour(ai_image, ai->rect()), QColor(t.input_bg)));

        // Back to the ball: it too is in the new theme.
        panel->ball_button()->click();
        QVERIFY(QTest::qWaitForWindowExposed(app.ball()));
        QCOMPARE(app.ball()->fill_color(), t.ball_fill.color());
    }

    // A message box opened after the switch is in the new theme.
    void later_message_box_takes_the_theme_data() { switch_data(); }
    void later_message_box_takes_the_theme()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Desk desk(from);
        SettingsDialog* dialog = switch_in_settings(*desk.app, to);
        QVERIFY(dialog);
        const ThemeColors& t = current_theme();

        QColor background;
        double text = 0;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<detail::CenterMessageDialog*>(QApplication::activeModalWidget()));
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(QTest::qWaitForWindowExposed(box));
            const QImage image = test::picture_of(*box);
            background = test::dominant_colour(image, box->rect());
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    text = text_contrast(image, test::rect_in(label, box));
            }
            box->close();
        });
        message_box::information(dialog, QStringLiteral("模式切换"), QStringLiteral("界面模式已切换"));
        QVERIFY(test::near_colour(background, QColor(t.panel)));
        QVERIFY(text >= 4.5);
    }
};

QTEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"

// The 收益日历 window drawn from a fixed journal: cell colours at known points, the month
// total, the year view, a day's detail, the curves, privacy mode, both themes, the CSV.

#include "journal/journal_export.h"
#include "models/clock.h"
#include "models/color_convention.h"
#include "models/formatting.h"
#include "picture.h"
#include "storage/journal_store.h"
#include "test_env.h"
#include "ui/journal/journal_calendar.h"
#include "ui/journal/journal_curve.h"
#include "ui/journal/journal_window.h"
#include "ui/common/styles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QCursor>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorvane;
using zorvane::test::near_colour;
using zorvane::test::picture_of;

namespace {

JournalDay day(const QString& date, double pnl, double pct, bool filled = false)
{
    JournalDay d;
    d.date = date;
    d.today_pnl = pnl;
    d.today_pct = pct;
    d.position_pnl = pnl * 4;
    d.market_value = 100000.0 + pnl;
    d.total_capital = 300000.0;
    d.positions_count = 2;
    d.filled_in = filled;
    d.positions = {JournalPosition{"600519", "贵州茅台", 100, 1500.0, 1700.0, 1680.0, 2000.0, 20000.0},
                   JournalPosition{"000001", "平安银行", 1000, 12.0, 11.5, 11.46, 40.0, -500.0}};
    return d;
}

// October 2026: a strong up day, a small down day, a small up day, a strong down day
// (filled in); one day in September and one in 2025.
const QList<JournalDay> DAYS{
    day("2025-12-31", 100, 0.1),   day("2026-09-30", 1000, 1.0), day("2026-10-08", 3000, 3.0),
    day("2026-10-09", -500, -0.5), day("2026-10-12", 200, 0.2),  day("2026-10-13", -3000, -3.2, true),
};

}  // namespace

class TestJournalWindow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<test::FixedClock> m_clock;
    QString path() const { return m_dir.filePath("history.sqlite"); }

    void save(QWidget& w, const QString& name)
    {
        QDir().mkpath(test::screenshot_dir());
        QVERIFY(picture_of(w).save(test::screenshot_dir() + '/' + name + ".png"));
    }

    std::unique_ptr<JournalWindow> opened()
    {
        auto w = std::make_unique<JournalWindow>(path());
        w->resize(760, 820);
        w->show_month(2026, 10);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        // The pointer starts over the window, as a user's does who opened it: the hover
        // checks move it from there (a pointer left outside by an earlier program sees the
        // window system report the leave, under Wine, after the moves are made).
        QCursor::setPos(w->geometry().center());
        QTest::qWait(100);
        return w;
    }

private slots:
    void initTestCase()
    {
        m_clock = std::make_unique<test::FixedClock>(test::local_moment(2026, 10, 20, 10, 0, 0));
        JournalStore store(path());
        store.open();
        JournalBatch batch;
        batch.days = DAYS;
        batch.minutes_date = "2026-10-12";
        batch.minutes << JournalMinute{"09:30", 0} << JournalMinute{"10:00", 150} << JournalMinute{"11:30", -80}
                      << JournalMinute{"14:00", 120} << JournalMinute{"15:00", 200};
        store.write(batch);
    }

    void cleanup()
    {
        set_color_convention(ColorConvention::RedUp);
        set_amounts_hidden(false);
        set_theme("dark");
        apply_application_theme();
    }

    void cleanupTestCase() { m_clock.reset(); }

    void month_cells_are_coloured_by_pnl_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    void month_cells_are_coloured_by_pnl()
    {
        QFETCH(QString, theme);
        set_theme(theme);
        apply_application_theme();
        auto w = opened();
        QVERIFY(w);
        w->apply_theme();
        JournalCalendar* cal = w->calendar();
        const QImage image = picture_of(*cal);
        const QColor base(current_theme().btn_bg);
        const auto at = [&](int d) {
            const QRect r = cal->day_rect(QDate(2026, 10, d));
            return image.pixelColor(r.left() + 4, r.center().y());
        };
        const auto expected = [&](int index) {
            const JournalDay& d = DAYS.at(index);
            return JournalCalendar::cell_colour(d.today_pnl, d.today_pct, JournalCalendar::DAY_FULL_PCT, base);
        };
        QVERIFY(near_colour(at(8), expected(2)));
        QVERIFY(near_colour(at(9), expected(3)));
        QVERIFY(near_colour(at(12), expected(4)));
        QVERIFY(near_colour(at(13), expected(5)));
        // Up days in the up colour, down days in the down colour, the larger move stronger.
        const QColor up(pnl_color(1));
        const QColor down(pnl_color(-1));
        QVERIFY(near_colour(at(8), up, 2));
        QVERIFY(near_colour(at(13), down, 2));
        const auto distance = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
        };
        QVERIFY(distance(at(12), up) > distance(at(8), up) + 100);
        QVERIFY(at(12).red() > at(12).green());
        QVERIFY(at(9).green() > at(9).red());
        // A weekday without a row (no trading, or the program did not run) is not coloured.
        QVERIFY(near_colour(at(14), QColor(current_theme().panel)));

        QCOMPARE(w->title_label()->text(), QStringLiteral("2026年10月"));
        QCOMPARE(w->summary_label()->text(), QStringLiteral("本月盈亏 -300.00    收益率 -0.60%    交易日 4"));
        save(*w, "journal_month_" + theme);

        // The day's detail below the grid: its positions and its intraday curve.
        const QRect cell = cal->day_rect(QDate(2026, 10, 12));
        QTest::mouseClick(cal, Qt::LeftButton, {}, cell.center());
        QCOMPARE(cal->selected(), QDate(2026, 10, 12));
        QCOMPARE(w->positions_table()->rowCount(), 2);
        QCOMPARE(w->positions_table()->item(0, 0)->text(), QStringLiteral("贵州茅台"));
        QCOMPARE(w->positions_table()->item(0, 5)->text(), QStringLiteral("+2,000.00"));
        QCOMPARE(w->day_curve()->labels(), QStringList({"09:30", "10:00", "11:30", "14:00", "15:00"}));
        QVERIFY(w->day_label()->text().startsWith("2026-10-12"));
        QTest::mouseMove(w->day_curve(), w->day_curve()->point_of(0, 1).toPoint());
        QTRY_COMPARE(w->day_curve()->cross_index().value_or(-1), 1);
        save(*w, "journal_day_" + theme);

        // A filled-in day says so; a day without minutes has no curve.
        QTest::mouseClick(cal, Qt::LeftButton, {}, cal->day_rect(QDate(2026, 10, 13)).center());
        QVERIFY(w->day_label()->text().contains(QStringLiteral("补录")));
        QVERIFY(w->day_curve()->labels().isEmpty());

        // The year: twelve months, October coloured by its total, an empty month not at all.
        QTest::mouseClick(w->year_button(), Qt::LeftButton);
        QCOMPARE(cal->mode(), JournalCalendar::Mode::Year);
        QCOMPARE(w->title_label()->text(), QStringLiteral("2026年"));
        QCOMPARE(w->summary_label()->text(), QStringLiteral("本年盈亏 +700.00    收益率 +0.40%    交易日 5"));
        const QImage year = picture_of(*cal);
        const auto month_at = [&](int m) {
            const QRect r = cal->month_rect(m);
            return year.pixelColor(r.left() + 4, r.center().y());
        };
        QVERIFY(near_colour(month_at(1), QColor(current_theme().panel)));
        QVERIFY(month_at(9).red() > month_at(9).green());
        QVERIFY(month_at(10).green() > month_at(10).red());
        save(*w, "journal_year_" + theme);
        // A month of the year opens its grid; the arrows step a year here.
        QTest::mouseClick(w->previous_button(), Qt::LeftButton);
        QCOMPARE(w->title_label()->text(), QStringLiteral("2025年"));
        QTest::mouseClick(cal, Qt::LeftButton, {}, cal->month_rect(12).center());
        QCOMPARE(cal->mode(), JournalCalendar::Mode::Month);
        QCOMPARE(w->title_label()->text(), QStringLiteral("2025年12月"));
        QTest::mouseClick(w->next_button(), Qt::LeftButton);
        QCOMPARE(w->title_label()->text(), QStringLiteral("2026年1月"));
        QCOMPARE(w->summary_label()->text(), QStringLiteral("本月没有收益记录"));

        // The curves: cumulative P&L and market value, one point a day, with a cross-hair.
        w->tabs()->setCurrentIndex(1);
        JournalCurve* curve = w->history_curve();
        QCOMPARE(curve->pane_count(), 2);
        QCOMPARE(curve->labels().size(), DAYS.size());
        QTest::mouseMove(curve, curve->point_of(0, 3).toPoint());
        QTRY_COMPARE(curve->cross_index().value_or(-1), 3);
        save(*w, "journal_curves_" + theme);
    }

    void privacy_mode_shows_percentages_and_colours_only()
    {
        set_amounts_hidden(true);
        auto w = opened();
        QVERIFY(w);
        QCOMPARE(w->summary_label()->text(), QStringLiteral("本月盈亏 ****    收益率 -0.60%    交易日 4"));
        QCOMPARE(calendar_figure(3000, 3.0), QStringLiteral("+3.00%"));
        QCOMPARE(w->history_curve()->pane_count(), 1);
        QTest::mouseClick(w->calendar(), Qt::LeftButton, {}, w->calendar()->day_rect(QDate(2026, 10, 12)).center());
        QCOMPARE(w->positions_table()->item(0, 1)->text(), QStringLiteral("****"));
        QCOMPARE(w->positions_table()->item(0, 5)->text(), QStringLiteral("****"));
        QCOMPARE(w->positions_table()->item(0, 3)->text(), QStringLiteral("1700.00"));
        QVERIFY(!w->day_label()->text().contains("200"));
        // The colours stay.
        const QImage image = picture_of(*w->calendar());
        const QRect r = w->calendar()->day_rect(QDate(2026, 10, 8));
        QVERIFY(near_colour(image.pixelColor(r.left() + 4, r.center().y()), QColor(pnl_color(1)), 2));
        save(*w, "journal_privacy");
        // Switching back shows the amounts again.
        set_amounts_hidden(false);
        w->apply_privacy_mode();
        QVERIFY(w->summary_label()->text().contains("-300.00"));
        QCOMPARE(w->history_curve()->pane_count(), 2);
    }

    // The cells follow the colour convention in force: green up, red down when chosen.
    void cells_follow_the_colour_convention_data()
    {
        QTest::addColumn<int>("convention");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        QTest::newRow("red up") << int(ColorConvention::RedUp) << QString(RED_HEX) << QString(GREEN_HEX);
        QTest::newRow("green up") << int(ColorConvention::GreenUp) << QString(GREEN_HEX) << QString(RED_HEX);
    }

    void cells_follow_the_colour_convention()
    {
        QFETCH(int, convention);
        QFETCH(QString, up);
        QFETCH(QString, down);
        set_color_convention(ColorConvention(convention));
        auto w = opened();
        QVERIFY(w);
        const QImage image = picture_of(*w->calendar());
        const auto at = [&](int d) {
            const QRect r = w->calendar()->day_rect(QDate(2026, 10, d));
            return image.pixelColor(r.left() + 4, r.center().y());
        };
        QVERIFY(near_colour(at(8), QColor(up), 2));     // +3.00 %
        QVERIFY(near_colour(at(13), QColor(down), 2));  // -3.20 %
        QTest::mouseClick(w->year_button(), Qt::LeftButton);
        const QImage year = picture_of(*w->calendar());
        const QRect september = w->calendar()->month_rect(9);
        const QColor month = year.pixelColor(september.left() + 4, september.center().y());
        const QColor upc(up);
        // A pale fill of the up colour: its strongest channel is the up colour's.
        QVERIFY(upc.red() > upc.green() ? month.red() > month.green() : month.green() > month.red());
        if (convention == int(ColorConvention::GreenUp)) {
            QTest::mouseClick(w->month_button(), Qt::LeftButton);
            save(*w, "journal_month_green_up");
        }
    }

    void export_writes_the_csv()
    {
        auto w = opened();
        QVERIFY(w);
        const QString file = m_dir.filePath("out.csv");
        QString error;
        QVERIFY2(w->export_csv(file, &error), qPrintable(error));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes, journal_csv(DAYS));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!w->export_csv(m_dir.filePath("no/such/folder/out.csv"), &error));
        QVERIFY(!error.isEmpty());
    }

    void a_damaged_journal_is_said_in_the_window()
    {
        const QString broken = m_dir.filePath("broken.sqlite");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("garbage ").repeated(512));
        f.close();
        JournalWindow w(broken);
        QVERIFY(w.load_error());
        QVERIFY(w.summary_label()->text().startsWith(QStringLiteral("收益记录无法读取：")));
        QVERIFY(w.days().isEmpty());
    }
};

QTEST_MAIN(TestJournalWindow)
#include "tst_journal_window.moc"

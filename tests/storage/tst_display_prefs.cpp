/*
 * Checks display preferences kept in a JSON settings file: what is saved reads back, and missing
 * or damaged values give defaults or are dropped. Tests write either through the setters or as raw
 * JSON, then compare what the getters return for the same path. That path is the state the tests
 * share, and it is cleared before each one, so they can run in any order. The raw JSON cases cover
 * content the setters are not used to produce, such as wrong types and unknown names.
 */
#include "storage/display_prefs.h"
#include "storage/ui_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorvane;

namespace {

void write_file(const QString& path, const QByteArray& bytes)
{
    // The local QFile is flushed and closed on return, so the getters called next see the complete
    // bytes.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray read_file(const QString& path)
{
    // A file that cannot be opened reads as empty, so a check for expected text fails instead of
    // passing.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestDisplayPrefs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so no row sees the file of
    // the one before.
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("ui_settings.json"));
        QFile::remove(m_path);
    }

    void defaults_without_a_file()
    {
        QCOMPARE(get_color_convention(m_path), ColorConvention::RedUp);
        QCOMPARE(get_ball_options(m_path), BallOptions{});
        QCOMPARE(get_panel_columns(m_path), QStringList());
        QVERIFY(!get_panel_sort(m_path));
        QCOMPARE(get_indices(m_path), (QStringList{"sh000001", "sz399001", "sz399006"}));
        QVERIFY(get_watchlist(m_path).isEmpty());
        // Reading defaults must not create the file.
        QVERIFY(!QFile::exists(m_path));
    }

    void round_trips_and_keeps_other_keys()
    {
        write_file(m_path, R"({"theme": "light", "mine": [1, 2]})");
        set_color_convention_pref(m_path, ColorConvention::GreenUp);
        set_ball_options(m_path, BallOptions{BallSize::Large, 55, BallShows::PositionPnl});
        // The unknown "bogus" is dropped, and the other two come back as market_value, days: the
        // order passed in is not kept.
        set_panel_columns(m_path, {"days", "market_value", "bogus"});
        set_panel_sort(m_path, PanelSort{"today_pnl", false});
        // " SH000001" is trimmed and lower-cased to sh000001, which makes the third entry a
        // duplicate, so two indices remain.
        set_indices(m_path, {" SH000001", "sz399006", "sh000001"});
        set_watchlist(m_path, {{"600519", "贵州茅台"}, {"000001", ""}});

        QCOMPARE(get_color_convention(m_path), ColorConvention::GreenUp);
        QCOMPARE(get_ball_options(m_path), (BallOptions{BallSize::Large, 55, BallShows::PositionPnl}));
        QCOMPARE(get_panel_columns(m_path), (QStringList{"market_value", "days"}));
        QCOMPARE(get_panel_sort(m_path), std::optional<PanelSort>(PanelSort{"today_pnl", false}));
        QCOMPARE(get_indices(m_path), (QStringList{"sh000001", "sz399006"}));
        QCOMPARE(get_watchlist(m_path), (QList<WatchItem>{{"600519", "贵州茅台"}, {"000001", ""}}));
        QCOMPARE(get_theme(m_path), QStringLiteral("light"));
        // Pins the indented layout as well as the survival of a key that no setter here writes.
        QVERIFY(read_file(m_path).contains("\"mine\": [\n    1,\n    2\n  ]"));

        set_panel_sort(m_path, std::nullopt);
        QVERIFY(!get_panel_sort(m_path));
        // A stored empty list differs from a missing key, which gives the three default indices.
        set_indices(m_path, {});
        QCOMPARE(get_indices(m_path), QStringList());  // an empty list turns the line off
    }

    void damaged_values_read_as_defaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The size 96 equals the diameter of BallSize::Large, but a number is still not accepted
        // as a size.
        QTest::newRow("wrong types") << QByteArray(R"({"color_convention": 1, "ball_size": 96, "ball_opacity": "50",
                                                      "ball_shows": null, "panel_columns": "days",
                                                      "panel_sort": ["x"], "indices": "sh000001",
                                                      "watchlist": {"code": "600519"}})");
        QTest::newRow("unknown names") << QByteArray(R"({"color_convention": "Green_up", "ball_size": "huge",
                                                        "ball_opacity": 20, "ball_shows": "everything",
                                                        "panel_sort": {"column": "colour"}})");
        QTest::newRow("opacity above 100") << QByteArray(R"({"ball_opacity": 101})");
        // Valid JSON whose root is an array, so there are no keys to look up.
        QTest::newRow("not an object") << QByteArray("[]");
    }

    void damaged_values_read_as_defaults()
    {
        QFETCH(QByteArray, file);
        write_file(m_path, file);
        QCOMPARE(get_color_convention(m_path), ColorConvention::RedUp);
        QCOMPARE(get_ball_options(m_path), BallOptions{});
        QCOMPARE(get_panel_columns(m_path), QStringList());
        QVERIFY(!get_panel_sort(m_path));
        // Either result passes here, the default indices or an empty list.
        const QStringList indices = get_indices(m_path);
        QVERIFY(indices == DEFAULT_INDICES || indices.isEmpty());
        QVERIFY(get_watchlist(m_path).isEmpty());
    }

    void bad_entries_are_skipped()
    {
        // Dropped are the index without a market prefix, the one a digit short and the number 7.
        // In the watchlist the five-digit code, the bare string and the entry without a code go
        // too; the repeated 600519 leaves the first entry and its name in place, and 300750 gets
        // an empty name.
        write_file(m_path, R"({"indices": ["sh000001", "000001", "sz39900", 7, "bj899050"],
                              "watchlist": [{"code": "600519", "name": "贵州茅台"}, {"code": "60051"},
                                            "000001", {"name": "x"}, {"code": "600519"}, {"code": "300750"}]})");
        QCOMPARE(get_indices(m_path), (QStringList{"sh000001", "bj899050"}));
        QCOMPARE(get_watchlist(m_path), (QList<WatchItem>{{"600519", "贵州茅台"}, {"300750", ""}}));
    }

    void opacity_is_kept_inside_its_range()
    {
        // Saving 5 reads back as the minimum, whereas 101 found in a file reads back as the
        // default.
        set_ball_options(m_path, BallOptions{BallSize::Small, 5, BallShows::TodayPct});
        QCOMPARE(get_ball_options(m_path).opacity, MIN_BALL_OPACITY);
        QCOMPARE(ball_diameter(BallSize::Small), 56);
        QCOMPARE(ball_diameter(BallSize::Medium), 72);
        QCOMPARE(ball_diameter(BallSize::Large), 96);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestDisplayPrefs)
#include "tst_display_prefs.moc"

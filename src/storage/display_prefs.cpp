/*
 * Translates between the display preferences and their JSON entries, leaving the file itself to
 * load_ui_settings and save_ui_settings. Getters load the settings, test the type of what they
 * find and fall back to a default or skip a bad element. Setters turn enums into key strings,
 * build the JSON value and hand over only the keys they own. No state is kept between calls, so a
 * getter reflects what was last saved.
 */
#include "storage/display_prefs.h"

#include "storage/ui_settings.h"

#include <algorithm>
#include <string>

namespace zorvane {
namespace {

const char* const KEY_CONVENTION = "color_convention";
const char* const KEY_BALL_SIZE = "ball_size";
const char* const KEY_BALL_OPACITY = "ball_opacity";
const char* const KEY_BALL_SHOWS = "ball_shows";
const char* const KEY_COLUMNS = "panel_columns";
const char* const KEY_SORT = "panel_sort";
const char* const KEY_INDICES = "indices";
const char* const KEY_WATCHLIST = "watchlist";

// The entry `key` of the file, or null when it is absent.
OrderedJson entry(const QString& path, const char* key)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find(key);
    // An absent entry and a stored JSON null look the same to callers, which test only for the
    // type they expect.
    return it == settings.end() ? OrderedJson() : *it;
}

QString text_of(const OrderedJson& value)
{
    // A value of another type gives an empty text here, where get<std::string>() would throw.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

bool is_six_digits(const QString& text)
{
    // Compares with ASCII digits because QChar::isDigit also accepts digits of other scripts, such
    // as full-width ones.
    return text.size() == 6 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

const char* size_key(BallSize size)
{
    switch (size) {
    case BallSize::Small:
        return "small";
    case BallSize::Large:
        return "large";
    default:
        return "medium";
    }
}

const char* shows_key(BallShows shows)
{
    switch (shows) {
    case BallShows::TodayPct:
        return "today_pct";
    case BallShows::PositionPnl:
        return "position_pnl";
    default:
        return "today_pnl";
    }
}

bool is_column_key(const QString& key)
{
    return PANEL_BASE_COLUMNS.contains(key) || PANEL_EXTRA_COLUMNS.contains(key);
}

}  // namespace

ColorConvention get_color_convention(const QString& path)
{
    return color_convention_from_key(text_of(entry(path, KEY_CONVENTION))).value_or(ColorConvention::RedUp);
}

void set_color_convention_pref(const QString& path, ColorConvention convention)
{
    save_ui_settings(path, OrderedJson{{KEY_CONVENTION, color_convention_key(convention).toStdString()}});
}

int ball_diameter(BallSize size)
{
    switch (size) {
    case BallSize::Small:
        return 56;
    case BallSize::Large:
        return 96;
    default:
        return 72;
    }
}

BallOptions get_ball_options(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    BallOptions options;
    if (const auto it = settings.find(KEY_BALL_SIZE); it != settings.end()) {
        const QString key = text_of(*it);
        if (key == u"small")
            options.size = BallSize::Small;
        else if (key == u"large")
            options.size = BallSize::Large;
    }
    // An opacity outside the range is dropped, not clamped: 30 or 120 leaves the default of 100. A
    // fraction is cut off, so 72.9 reads as 72.
    if (const auto it = settings.find(KEY_BALL_OPACITY); it != settings.end() && it->is_number()) {
        const double value = it->get<double>();
        if (value >= MIN_BALL_OPACITY && value <= 100)
            options.opacity = int(value);
    }
    if (const auto it = settings.find(KEY_BALL_SHOWS); it != settings.end()) {
        const QString key = text_of(*it);
        if (key == u"today_pct")
            options.shows = BallShows::TodayPct;
        else if (key == u"position_pnl")
            options.shows = BallShows::PositionPnl;
    }
    return options;
}

void set_ball_options(const QString& path, const BallOptions& options)
{
    // Clamped on writing because get_ball_options would discard the value otherwise: 20 is stored
    // as 40 instead of reading back as 100.
    save_ui_settings(path, OrderedJson{{KEY_BALL_SIZE, size_key(options.size)},
                                       {KEY_BALL_OPACITY, std::clamp(options.opacity, MIN_BALL_OPACITY, 100)},
                                       {KEY_BALL_SHOWS, shows_key(options.shows)}});
}

QStringList get_panel_columns(const QString& path)
{
    const OrderedJson value = entry(path, KEY_COLUMNS);
    QStringList chosen;
    if (value.is_array()) {
        for (const OrderedJson& item : value)
            chosen.append(text_of(item));
    }
    QStringList out;
    // Walking the fixed list instead of the stored one sets the order, drops unknown keys and
    // merges repeats: "days", "cost", "cost" reads as cost, days.
    for (const QString& key : PANEL_EXTRA_COLUMNS) {
        if (chosen.contains(key))
            out.append(key);
    }
    return out;
}

void set_panel_columns(const QString& path, const QStringList& columns)
{
    OrderedJson list = OrderedJson::array();
    for (const QString& key : PANEL_EXTRA_COLUMNS) {
        if (columns.contains(key))
            list.push_back(key.toStdString());
    }
    save_ui_settings(path, OrderedJson{{KEY_COLUMNS, list}});
}

std::optional<PanelSort> get_panel_sort(const QString& path)
{
    const OrderedJson value = entry(path, KEY_SORT);
    if (!value.is_object())
        return std::nullopt;
    const auto column = value.find("column");
    if (column == value.end() || !is_column_key(text_of(*column)))
        return std::nullopt;
    // Descending stands unless the entry holds a real boolean; a 0 or a "false" in quotes is
    // ignored.
    PanelSort sort{text_of(*column), true};
    if (const auto descending = value.find("descending"); descending != value.end() && descending->is_boolean())
        sort.descending = descending->get<bool>();
    return sort;
}

void set_panel_sort(const QString& path, const std::optional<PanelSort>& sort)
{
    // A null is saved for "no sort", and get_panel_sort returns nothing for it because it is not
    // an object. A column found in neither list is saved the same way.
    if (!sort || !is_column_key(sort->column)) {
        save_ui_settings(path, OrderedJson{{KEY_SORT, nullptr}});
        return;
    }
    save_ui_settings(path, OrderedJson{{KEY_SORT, OrderedJson{{"column", sort->column.toStdString()},
                                                              {"descending", sort->descending}}}});
}

std::optional<QString> normalise_index_symbol(const QString& text)
{
    const QString symbol = text.trimmed().toLower();
    // Two letters of market and six digits make eight characters, so " SZ399006 " becomes
    // sz399006, while a bare 000001 is refused.
    if (symbol.size() != 8)
        return std::nullopt;
    const QString prefix = symbol.left(2);
    if (prefix != u"sh" && prefix != u"sz" && prefix != u"bj")
        return std::nullopt;
    if (!is_six_digits(symbol.mid(2)))
        return std::nullopt;
    return symbol;
}

QStringList get_indices(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find(KEY_INDICES);
    // The defaults apply only when the entry is absent or not an array. An array whose symbols are
    // all invalid yields an empty list, not the defaults.
    if (it == settings.end() || !it->is_array())
        return DEFAULT_INDICES;
    QStringList out;
    for (const OrderedJson& item : *it) {
        const std::optional<QString> symbol = normalise_index_symbol(text_of(item));
        if (symbol && !out.contains(*symbol))
            out.append(*symbol);
    }
    return out;
}

void set_indices(const QString& path, const QStringList& symbols)
{
    OrderedJson list = OrderedJson::array();
    QStringList seen;
    for (const QString& text : symbols) {
        // Normalised before the comparison, so "SH000001" and "sh000001" count as one symbol and
        // the first position is kept.
        const std::optional<QString> symbol = normalise_index_symbol(text);
        if (symbol && !seen.contains(*symbol)) {
            seen.append(*symbol);
            list.push_back(symbol->toStdString());
        }
    }
    save_ui_settings(path, OrderedJson{{KEY_INDICES, list}});
}

QList<WatchItem> get_watchlist(const QString& path)
{
    const OrderedJson value = entry(path, KEY_WATCHLIST);
    QList<WatchItem> out;
    if (!value.is_array())
        return out;
    for (const OrderedJson& item : value) {
        if (!item.is_object())
            continue;
        const auto code = item.find("code");
        if (code == item.end())
            continue;
        const QString text = text_of(*code);
        // The first entry of a code wins; a later one is dropped even if its name differs. A
        // missing name does not discard the entry, it only leaves the name empty.
        if (!is_six_digits(text) ||
            std::any_of(out.cbegin(), out.cend(), [&](const WatchItem& w) { return w.code == text; }))
            continue;
        const auto name = item.find("name");
        out.append(WatchItem{text, name == item.end() ? QString() : text_of(*name)});
    }
    return out;
}

void set_watchlist(const QString& path, const QList<WatchItem>& items)
{
    OrderedJson list = OrderedJson::array();
    // Items are written as given; codes that are not six digits and repeats are filtered by
    // get_watchlist on reading.
    for (const WatchItem& item : items)
        list.push_back(OrderedJson{{"code", item.code.toStdString()}, {"name", item.name.toStdString()}});
    save_ui_settings(path, OrderedJson{{KEY_WATCHLIST, list}});
}

}  // namespace zorvane

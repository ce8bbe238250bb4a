/*
 * Turns the preferences JSON file into typed values and back. Getters go through load_ui_settings,
 * which lays the parsed entries over the defaults, and then check or convert the one entry they
 * need. Setters build a small object of changes and hand it to save_ui_settings, which reads the
 * file again, merges and replaces it whole. The AI settings take a longer path, because the file
 * must stay in step with the key and its origin in the credential store. State lives in the file
 * and that store, not in memory.
 */
#include "storage/ui_settings.h"

#include "platform/atomic_file.h"

#include "models/errors.h"
#include "storage/credential_store.h"
#include "models/json_depth.h"
#include "storage/damaged_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <optional>

namespace zorvane {
namespace {

// These are the names on disk. Renaming one makes a stored value unreadable to its getter, while
// the old entry stays in the file as an unknown key.
const char* const KEY_GRID = "chart_line_grid";
const char* const KEY_THEME = "theme";
const char* const KEY_API_BASE = "ai_api_base";
const char* const KEY_MODEL = "ai_model";
const char* const KEY_API_KEY = "ai_api_key";
const char* const KEY_PRICE_ALERTS = "price_alerts";
const char* const KEY_BALL_POSITION = "ball_position";

const std::array<const char*, 3> THEME_NAMES = {"dark", "light", "system"};

// The comparison is exact, so "Dark" or "dark " is not a theme name.
bool is_theme_name(const std::string& name)
{
    for (const char* valid : THEME_NAMES) {
        if (name == valid)
            return true;
    }
    return false;
}

// Python-like truth: empty and zero values are false, everything else true.
bool truth_value(const OrderedJson& value)
{
    switch (value.type()) {
    case OrderedJson::value_t::null:
        return false;
    case OrderedJson::value_t::boolean:
        return value.get<bool>();
    case OrderedJson::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case OrderedJson::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case OrderedJson::value_t::number_float:
        return value.get<double>() != 0.0;
    case OrderedJson::value_t::string:
        // Only emptiness counts for text: the strings "false" and "0" are both true.
        return !value.get_ref<const std::string&>().empty();
    case OrderedJson::value_t::array:
    case OrderedJson::value_t::object:
        return !value.empty();
    default:
        return true;
    }
}

// Any value taken as text: a string as it is, null as nothing, the rest as JSON text.
QString text_form(const OrderedJson& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QString();
    // A number such as 42 becomes "42" and true becomes "true". The replace handler puts a
    // substitute character in place of invalid UTF-8, where the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString trimmed_or(const QString& text, const char* fallback)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QString::fromLatin1(fallback) : t;
}

// A missing entry, null and blank text all come out empty, so trimmed_or can treat them alike and
// put in the default.
QString trimmed_entry(const OrderedJson& settings, const char* key)
{
    const auto it = settings.find(key);
    return it == settings.end() ? QString() : text_form(*it).trimmed();
}

// Values are replaced whole, not merged level by level. Skipping the key entry here leaves one
// already in `settings` where it is; set_ai_settings has to erase it itself.
void overlay(OrderedJson& settings, const OrderedJson& changes)
{
    if (!changes.is_object())
        return;
    for (const auto& [key, value] : changes.items()) {
        if (key != KEY_API_KEY)
            settings[key] = value;
    }
}

}  // namespace

QString ui_settings_path_for(const QString& holdings_path)
{
    // Only the folder of the holdings path matters: "config/a.json" gives
    // "config/ui_settings.json".
    return QFileInfo(holdings_path).dir().filePath(QStringLiteral("ui_settings.json"));
}

OrderedJson default_ui_settings()
{
    OrderedJson defaults = OrderedJson::object();
    defaults[KEY_GRID] = true;
    defaults[KEY_THEME] = "dark";
    defaults[KEY_API_BASE] = DEFAULT_AI_API_BASE;
    defaults[KEY_MODEL] = DEFAULT_AI_MODEL;
    return defaults;
}

OrderedJson load_ui_settings(const QString& path)
{
    OrderedJson settings = default_ui_settings();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    return parse_ui_settings(file.readAll());
}

OrderedJson parse_ui_settings(QByteArray bytes)
{
    // The clean flag is dropped here, since a plain reader has nothing to protect. A writer must
    // use read_ui_settings instead, as settings_for_writing does, to know when a copy is due.
    return read_ui_settings(std::move(bytes)).settings;
}

UiSettingsRead read_ui_settings(QByteArray bytes)
{
    UiSettingsRead read;
    OrderedJson& settings = read.settings;
    settings = default_ui_settings();
    // A file of blanks holds nothing that could be lost.
    read.clean = bytes.trimmed().isEmpty();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The parser rejects malformed UTF-8 inside strings, so a non-UTF-8 file fails here.
    // Copying a value recurses once per level (and the ordered map copies its values as it
    // grows), so an entry nested deeper than JSON_MAX_DEPTH is never built: its inner
    // containers are discarded while parsing and the entry is dropped afterwards.
    using Event = nlohmann::json::parse_event_t;
    // The callback sees one event at a time, so the latest top-level key is remembered to tell
    // which entry a deep container belongs to. The outer object starts at depth 0 and its keys
    // arrive at depth 1.
    std::string current_key;
    std::set<std::string> too_deep;
    const OrderedJson::parser_callback_t keep = [&](int depth, Event event, OrderedJson& parsed) {
        if (event == Event::key && depth == 1)
            current_key = parsed.get<std::string>();
        if ((event == Event::object_start || event == Event::array_start) && depth >= JSON_MAX_DEPTH) {
            // Returning false discards only this inner container; the entry around it would
            // survive with a hole in it. Its name is noted so that the whole entry can be left out
            // below.
            too_deep.insert(current_key);
            return false;
        }
        return true;
    };
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next test catches.
    const OrderedJson parsed = OrderedJson::parse(bytes.constBegin(), bytes.constEnd(), keep, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return read;
    // Unlike overlay, this keeps an "ai_api_key" found in the file, which get_ai_settings needs as
    // its fallback. A known key that was too deep keeps its default.
    for (const auto& [key, value] : parsed.items()) {
        if (!too_deep.count(key))
            settings[key] = value;
    }
    read.clean = too_deep.empty();
    return read;
}

namespace {

// The settings as the next write starts from them. A file that did not read cleanly is
// kept as a copy first (the caller is told of it), since the write drops what could not
// be read; when no copy can be made this throws and nothing is written.
OrderedJson settings_for_writing(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return default_ui_settings();
    UiSettingsRead read = read_ui_settings(file.readAll());
    file.close();
    if (!read.clean)
        keep_damaged_copy_and_tell(path);
    return std::move(read.settings);
}

}  // namespace

void save_ui_settings(const QString& path, const OrderedJson& changes)
{
    // Reading, merging and writing are separate steps without a lock: two saves that overlapped
    // would lose the changes of one.
    OrderedJson settings = settings_for_writing(path);
    overlay(settings, changes);
    write_file_atomically(path, to_writing_form(settings), FolderAccess::Private);
}

bool get_chart_line_grid(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find(KEY_GRID);
    // A stored null counts as off, whereas a missing entry counts as on.
    return it == settings.end() || truth_value(*it);
}

void set_chart_line_grid(const QString& path, bool enabled)
{
    // A brace list of name and value pairs builds a JSON object, the form overlay requires; it
    // ignores anything else.
    save_ui_settings(path, OrderedJson{{KEY_GRID, enabled}});
}

bool get_pause_outside_sessions(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find("pause_outside_sessions");
    // This key is not among the defaults, so the test for a missing entry is what makes the
    // setting on in a new file.
    return it == settings.end() || truth_value(*it);
}

void set_pause_outside_sessions(const QString& path, bool enabled)
{
    save_ui_settings(path, OrderedJson{{"pause_outside_sessions", enabled}});
}

namespace {

bool is_stock_code(const std::string& text)
{
    // The size is in bytes and the digits are ASCII: "600519" passes, while "60051", "sh600519"
    // and full-width digits fail.
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One stored alert, or nothing for an entry the program cannot use.
std::optional<PriceAlert> alert_from_json(const OrderedJson& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto code = entry.find("code");
    const auto condition = entry.find("condition");
    const auto value = entry.find("value");
    const auto name = entry.find("name");
    // The order of the tests matters: the entry must exist before it is looked at, and be a string
    // before get_ref, which throws on another type.
    if (code == entry.end() || !code->is_string() || !is_stock_code(code->get_ref<const std::string&>()))
        return std::nullopt;
    if (condition == entry.end() || !condition->is_string())
        return std::nullopt;
    const auto parsed = condition_from_key(QString::fromStdString(condition->get<std::string>()));
    if (!parsed)
        return std::nullopt;
    if (value == entry.end() || !value->is_number())
        return std::nullopt;
    // Whole numbers are accepted too, so 1500 and 1500.0 give the same threshold.
    const double threshold = value->get<double>();
    if (!std::isfinite(threshold) || !(threshold > 0.0))
        return std::nullopt;
    // The name is optional: missing or null leaves it empty, but a number or a list rejects the
    // alert.
    if (name != entry.end() && !name->is_string() && !name->is_null())
        return std::nullopt;

    PriceAlert alert;
    alert.code = QString::fromStdString(code->get<std::string>());
    if (name != entry.end() && name->is_string())
        alert.name = QString::fromStdString(name->get<std::string>()).trimmed();
    alert.condition = *parsed;
    alert.threshold = threshold;
    return alert;
}

}  // namespace

QList<PriceAlert> price_alerts_from_json(const OrderedJson& value)
{
    QList<PriceAlert> alerts;
    if (!value.is_array())
        return alerts;
    for (const OrderedJson& entry : value) {
        if (const auto alert = alert_from_json(entry))
            alerts.append(*alert);
    }
    return alerts;
}

// Nothing is checked on the way out. An alert that breaks the rules of alert_from_json, such as a
// threshold of 0, would be written and then skipped at the next read.
OrderedJson price_alerts_to_json(const QList<PriceAlert>& alerts)
{
    OrderedJson list = OrderedJson::array();
    for (const PriceAlert& alert : alerts) {
        OrderedJson entry = OrderedJson::object();
        entry["code"] = alert.code.toStdString();
        entry["name"] = alert.name.toStdString();
        entry["condition"] = condition_key(alert.condition).toStdString();
        entry["value"] = alert.threshold;
        list.push_back(std::move(entry));
    }
    return list;
}

QList<PriceAlert> get_price_alerts(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find(KEY_PRICE_ALERTS);
    return it == settings.end() ? QList<PriceAlert>() : price_alerts_from_json(*it);
}

void set_price_alerts(const QString& path, const QList<PriceAlert>& alerts)
{
    OrderedJson changes = OrderedJson::object();
    // An empty list is stored as [], which clears all alerts.
    changes[KEY_PRICE_ALERTS] = price_alerts_to_json(alerts);
    save_ui_settings(path, changes);
}

bool get_privacy_mode(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find("privacy_mode");
    // The test is the reverse of the grid's: a missing entry means off.
    return it != settings.end() && truth_value(*it);
}

void set_privacy_mode_pref(const QString& path, bool on)
{
    save_ui_settings(path, OrderedJson{{"privacy_mode", on}});
}

QString get_theme(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find(KEY_THEME);
    // The type is tested first because get<std::string> throws on a value that is not text.
    if (it != settings.end() && it->is_string() && is_theme_name(it->get<std::string>()))
        return QString::fromStdString(it->get<std::string>());
    return QStringLiteral("dark");
}

void set_theme_pref(const QString& path, const QString& theme)
{
    const std::string name = theme.toStdString();
    save_ui_settings(path, OrderedJson{{KEY_THEME, is_theme_name(name) ? name : std::string("dark")}});
}

// Reading can also write: a stored key with no origin beside it is bound here to the current base
// URL. The base URL must be settled before the key part, which compares against it.
AiSettings get_ai_settings(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    AiSettings ai;
    ai.api_base = trimmed_or(trimmed_entry(settings, KEY_API_BASE), DEFAULT_AI_API_BASE);
    ai.model = trimmed_or(trimmed_entry(settings, KEY_MODEL), DEFAULT_AI_MODEL);
    // The program never stores an empty key, so a blank entry counts as none.
    const QString stored = read_api_key().value_or(QString()).trimmed();
    // The store wins over the file. A key taken from the file has no stored origin, so the check
    // below is skipped for it.
    ai.api_key = stored.isEmpty() ? trimmed_entry(settings, KEY_API_KEY) : stored;
    if (!stored.isEmpty()) {
        const QString origin = ai_key_origin(ai.api_base);
        const std::optional<QString> bound = read_key_origin();
        if (!bound) {
            try {
                write_key_origin(origin);
            } catch (const Error&) {
                // Checked again at the next read.
            }
        } else if (*bound != origin) {
            // The key is still returned, so callers must look at this flag before they send
            // anything.
            ai.key_origin_changed = true;
        }
    }
    return ai;
}

QString ai_key_origin(const QString& api_base)
{
    const QUrl url(api_base.trimmed());
    // A host name typed without a scheme is parsed as a path, so its host is empty and it has no
    // origin.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    // A port written in the URL wins; otherwise https gives 443, http 80 and another scheme -1.
    // The path plays no part, so adding "/v1" keeps the origin while a new port changes it.
    const int port = url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

void set_ai_settings(const QString& path, const QString& api_base, const QString& api_key, const QString& model)
{
    const QString base = trimmed_or(api_base, DEFAULT_AI_API_BASE);
    const QString chosen_model = trimmed_or(model, DEFAULT_AI_MODEL);
    const QString key = api_key.trimmed();

    // The file goes first and the key follows, and a key the store refuses puts the old
    // file back: the base URL on disk must always belong to the key in the store, or
    // the next analysis would send the key to another service.
    QFile current(path);
    // Taken before the write, this and `previous` tell three cases apart for the way back: bytes
    // to restore, a file that was there but could not be read, and no file at all.
    const bool existed = current.exists();
    std::optional<QByteArray> previous;
    if (current.open(QIODevice::ReadOnly))
        previous = current.readAll();
    current.close();

    // save_ui_settings would not do here, because it cannot remove an entry; the old key has to
    // leave the file in the same write that brings the new URL.
    OrderedJson settings = settings_for_writing(path);
    overlay(settings, OrderedJson{{KEY_API_BASE, base.toStdString()}, {KEY_MODEL, chosen_model.toStdString()}});
    settings.erase(KEY_API_KEY);
    // This stands outside the try block: if it throws, the credential store has not been touched
    // and there is nothing to put back.
    write_file_atomically(path, to_writing_form(settings), FolderAccess::Private);

    try {
        if (key.isEmpty()) {
            delete_api_key();
            write_key_origin(QString());
        } else {
            write_api_key(key);
            write_key_origin(ai_key_origin(base));
        }
    } catch (const Error& e) {
        QString message = e.message();
        try {
            if (previous)
                write_file_atomically(path, *previous, FolderAccess::Private);
            else if (existed)
                throw Error(QStringLiteral("原来的设置文件无法读取"));
            else if (!QFile::remove(path))
                throw Error(QStringLiteral("无法删除刚写入的设置文件"));
        } catch (const Error& restore) {
            // A failed restore is added to the first message instead of replacing it, so the user
            // learns of both.
            message += QStringLiteral("\n设置文件也未能恢复原样：") + restore.message();
        }
        throw Error(message);
    }
}

namespace {

// A JSON number that is a whole number within int's range.
std::optional<int> whole_number(const OrderedJson& value)
{
    if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        if (n <= std::uint64_t(std::numeric_limits<int>::max()))
            return int(n);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 12.0 is taken as 12 and 12.5 is refused. The range is tested before the cast because
        // converting a double outside int's range is undefined.
        if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return int(d);
    }
    return std::nullopt;
}

}  // namespace

std::optional<BallPlace> get_ball_position(const QString& path)
{
    const OrderedJson settings = load_ui_settings(path);
    const auto it = settings.find(KEY_BALL_POSITION);
    if (it == settings.end() || !it->is_object())
        return std::nullopt;
    const auto screen = it->find("screen");
    const auto x = it->find("x");
    const auto y = it->find("y");
    // All three parts must be present before one is read; a position with only one coordinate is
    // of no use.
    if (screen == it->end() || x == it->end() || y == it->end() || !screen->is_string())
        return std::nullopt;
    const std::optional<int> px = whole_number(*x);
    const std::optional<int> py = whole_number(*y);
    if (!px || !py)
        return std::nullopt;
    return BallPlace{QString::fromStdString(screen->get<std::string>()), QPoint(*px, *py)};
}

void set_ball_position(const QString& path, const BallPlace& place)
{
    OrderedJson entry = OrderedJson::object();
    entry["screen"] = place.screen.toStdString();
    entry["x"] = place.point.x();
    entry["y"] = place.point.y();
    // The whole entry is replaced, so extra fields inside an older "ball_position" are not kept.
    save_ui_settings(path, OrderedJson{{KEY_BALL_POSITION, entry}});
}

}  // namespace zorvane

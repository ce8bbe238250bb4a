#pragma once

#include "models/price_alert.h"
#include "models/json_text.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <optional>

namespace zorvane {

// The user's long-lived interface choices in config/ui_settings.json: colour theme,
// the chart's grid, and the AI service (base URL and model; the API key itself lives in
// the credential store). Nothing is cached: every getter reads the file anew, every
// setter reads, merges its change and writes the whole file. GUI thread only.

inline constexpr const char* DEFAULT_AI_API_BASE = "https://api.deepseek.com";
inline constexpr const char* DEFAULT_AI_MODEL = "deepseek-v4-flash";

// What the AI workers are given: trimmed texts; an empty key means none is configured.
struct AiSettings {
    QString api_base;
    QString api_key;
    QString model;
    // The stored key was saved for another service than the base URL now names (the file
    // was changed outside the settings dialog): no request may carry the key until the
    // user saves the AI settings again. The key is still here for the settings dialog.
    bool key_origin_changed = false;
};

// What an analysis says instead of starting while key_origin_changed is set.
inline constexpr const char* AI_KEY_ORIGIN_CHANGED_TEXT = "AI 服务地址已变更，请在「设置」中确认 API Key";

// The origin of a base URL as the key is bound to it: "https://api.deepseek.com:443"
// (scheme and host in lower case, the scheme's port when none is given); empty when the
// text is no URL with a host.
QString ai_key_origin(const QString& api_base);

// The preferences file that belongs to a holdings file: ui_settings.json beside it.
QString ui_settings_path_for(const QString& holdings_path);

// The four known keys with their defaults, in the order in which they are written.
OrderedJson default_ui_settings();

// The defaults with the file's entries laid over them (a known key keeps its place,
// other keys follow in file order). A missing, unreadable or malformed file, or one
// that does not hold an object, gives the defaults. Never throws.
OrderedJson load_ui_settings(const QString& path);
// The same from the file's bytes. An entry nested too deeply to keep safely is dropped;
// the others still load.
OrderedJson parse_ui_settings(QByteArray bytes);
// The same, and whether the bytes read cleanly: false for a file that is not a JSON
// object or lost an entry; blank bytes count as clean (they hold nothing to lose).
struct UiSettingsRead {
    OrderedJson settings;
    bool clean = true;
};
UiSettingsRead read_ui_settings(QByteArray bytes);

// Overlays `changes` (a JSON object) on the loaded settings and writes the whole file,
// creating its folder if needed. A file that did not read cleanly is first kept as
// "ui_settings.json.damaged-YYYYMMDD-HHMMSS" (see damaged_file.h), and is not written
// over when that copy fails. An "ai_api_key" in `changes` is ignored: the key is
// never written to the file. Throws Error when the file cannot be written.
void save_ui_settings(const QString& path, const OrderedJson& changes);

// The stored grid switch as a truth value (false, null, 0, "", [] and {} are false).
bool get_chart_line_grid(const QString& path);
void set_chart_line_grid(const QString& path, bool enabled);

// "dark", "light" or "system" exactly as stored; anything else reads and writes as "dark".
// Whether refreshes slow to once a minute outside the exchanges' sessions (default on).
bool get_pause_outside_sessions(const QString& path);
void set_pause_outside_sessions(const QString& path, bool enabled);

// The price alerts stored under "price_alerts": a list of objects {"code": "600519",
// "name": "贵州茅台", "condition": "price_ge", "value": 1500.0}. An entry that is not such an
// object (a code other than six digits, a name that is not text, an unknown condition, a
// value that is not a finite number above zero) is skipped and the others still load; a
// missing entry or one that is not a list reads as no alerts.
QList<PriceAlert> get_price_alerts(const QString& path);
QList<PriceAlert> price_alerts_from_json(const OrderedJson& value);
OrderedJson price_alerts_to_json(const QList<PriceAlert>& alerts);
// Replaces the stored list (every other key of the file is kept). Throws Error when the
// file cannot be written.
void set_price_alerts(const QString& path, const QList<PriceAlert>& alerts);

// Whether money amounts are hidden behind "****" (privacy mode; absent means off).
bool get_privacy_mode(const QString& path);
void set_privacy_mode_pref(const QString& path, bool on);

QString get_theme(const QString& path);
void set_theme_pref(const QString& path, const QString& theme);

// Base URL and model from the file (blank → defaults); the key from the credential
// store, or, while the store holds none, from an "ai_api_key" left in the file. A key in
// the store is checked against the origin stored beside it (key_origin_changed); a key
// stored before origins were kept is bound to the base URL it is first read with.
AiSettings get_ai_settings(const QString& path);

// Trims the three texts (blank base URL and model become the defaults), writes base
// URL and model and removes any "ai_api_key" from the file in the same write, then
// stores a non-empty key in the credential store or deletes the stored one for an empty
// key, with the base URL's origin beside it. All or nothing: when the file cannot be written the store is not touched, and
// when the store refuses the key the file is put back as it was. Throws Error (Chinese
// text, never the key) in both cases.
void set_ai_settings(const QString& path, const QString& api_base, const QString& api_key, const QString& model);

// Where the user left the ball: the name of its screen and its top-left corner.
struct BallPlace {
    QString screen;
    QPoint point;
    friend bool operator==(const BallPlace&, const BallPlace&) = default;
};

// The stored "ball_position": none when it is absent or not an object with a text
// "screen" and whole numbers "x" and "y" (a hand-edited or damaged entry is ignored).
std::optional<BallPlace> get_ball_position(const QString& path);
// Throws Error when the file cannot be written.
void set_ball_position(const QString& path, const BallPlace& place);

}  // namespace zorvane

#pragma once

#include "holdings/base.h"

#include <optional>

namespace zorvane {

// Positions, total capital and refresh interval from config/holdings.json.
class LocalHoldingsProvider : public HoldingsProvider {
public:
    // Loads the file at once; a broken file raises HoldingsLoadError.
    explicit LocalHoldingsProvider(QString config_path);

    QString source_name() const override { return QStringLiteral("本地配置"); }
    QString path() const { return m_path; }
    int refresh_interval_ms() const { return m_refresh_interval_ms; }
    QList<Holding> get_holdings() const override { return m_holdings; }
    std::optional<double> get_total_capital() const override { return m_total_capital; }
    std::optional<int> requested_refresh_interval_ms() const override { return m_refresh_interval_ms; }
    LocalHoldingsProvider* editable_file() override { return this; }

    void reload() override;

    // Why the last reload could not tidy the file up (the positions loaded all the same);
    // empty when it did or had nothing to tidy.
    QString rewrite_error() const { return m_rewrite_error; }

    // Writes the whole file; the total capital is kept as it is. A file that does not
    // read cleanly is first kept as "holdings.json.damaged-YYYYMMDD-HHMMSS" (see
    // storage/damaged_file.h) and not written over when that copy fails.
    void save_holdings(const QList<Holding>& holdings);
    // Writes the whole file with a new total capital (nullopt clears it).
    void save_holdings(const QList<Holding>& holdings, std::optional<double> total_capital);

private:
    void write_file(const QList<Holding>& holdings);
    // Keeps a copy of the file when it does not read cleanly now (throws when it cannot).
    void keep_unreadable_file() const;

    QString m_path;
    QList<Holding> m_holdings;
    int m_refresh_interval_ms = 3000;
    std::optional<double> m_total_capital;
    QString m_rewrite_error;
};

// What a holdings file holds, read without touching any file.
struct HoldingsFileContent {
    QList<Holding> holdings;
    int refresh_interval_ms = 3000;
    std::optional<double> total_capital;
    bool needs_rewrite = false;  // old date forms or flags that the next save tidies up
};

// Reads the bytes of a holdings file (`path` only names it in messages) into `out`,
// whose interval and capital are the values held so far. Raises HoldingsLoadError; the
// interval and capital may already be taken then (they come first in the file's rules).
void parse_holdings_file(QByteArray bytes, const QString& path, HoldingsFileContent& out);

// The normalised form of a stored purchase date: 2024-01-05, or absent when the text
// is not an ISO 8601 calendar or week date ("/" counts as "-").
std::optional<QString> normalize_bought_date(const QString& stored);

}  // namespace zorvane

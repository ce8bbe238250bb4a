#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace zorvane {

// One finished or stopped AI analysis as the user saw it, kept as a Markdown file with a
// small front matter so that any editor or note tool can open it.
struct AnalysisReport {
    QString title;  // the window title, e.g. "AI 分析 - 贵州茅台(600519)"
    QString kind;   // "stock", "portfolio" or "pick"
    QString code;   // six digits; empty for the portfolio
    QString model;
    QDateTime started;  // local time
    qint64 duration_s = 0;
    bool finished = true;     // false: stopped before the end
    bool incomplete = false;  // not finished: the connection closed before the answer's end
    QString body;             // the answer's Markdown, the draft removed
};

// At most this many reports are kept; saving one more deletes the oldest.
inline constexpr int MAX_REPORTS = 200;

// "20261215-103000-stock-600519.md"; the portfolio has "all" in place of a code. Only
// letters and digits of kind and code reach the name.
QString report_file_name(const AnalysisReport& report);

// The file's bytes: front matter (title, kind, code, model, started, duration_s, status:
// finished, stopped or incomplete)
// between "---" lines, a blank line, the body and a final line break. Text values are
// written in double quotes with JSON escapes, so a title with a colon stays one value.
QByteArray report_text(const AnalysisReport& report);

// Reads a report file's bytes back; nothing when the front matter is not ours.
std::optional<AnalysisReport> parse_report(const QByteArray& bytes);

// The report in the file at `path`; nothing when it cannot be read or is not ours.
std::optional<AnalysisReport> read_report(const QString& path);

// Writes a copy of a report to `path` ("另存为…"): the saved file `report_path` byte for
// byte when it can be read, else `markdown`. Returns an error text, empty on success.
QString write_report_copy(const QString& report_path, const QString& markdown, const QString& path);

// Saves `report` in `dir` (created when missing) under report_file_name (with "-2",
// "-3", … when a report of the same second exists), then deletes the oldest reports
// beyond MAX_REPORTS. Returns the file's path; throws Error with a Chinese text when the
// report could not be written (a failed clean-up is not an error).
QString save_report(const QString& dir, const AnalysisReport& report);

struct SavedReport {
    QString path;
    QString title;
    QDateTime started;
    bool finished = true;
    bool incomplete = false;
    QString kind;
    QString model;
};

// How a history list shows a saved report: its title, then its date and time whole
// ("2026-12-15 10:30:05", "（已停止）" or "（不完整）" after the end), and the details for a
// tooltip: kind, model, time and status, one a line. Plain text.
QString report_entry_text(const SavedReport& report);
QString report_entry_details(const SavedReport& report);
// "个股分析", "整仓总评", "选股建议"; another kind as it is stored.
QString report_kind_text(const QString& kind);

// The reports in `dir`, newest first; files that are not readable reports are left out.
QList<SavedReport> list_reports(const QString& dir);

}  // namespace zorvane

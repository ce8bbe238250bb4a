#pragma once

#include "models/records.h"
#include "storage/report_store.h"
#include "ai/analysis_session.h"
#include "ai/answer_pacing.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zorvane {

class MarkdownView;

// The one window in which every AI analysis is shown: of a held stock, of the whole
// portfolio, or of a candidate to buy. The controller creates it once and reuses it;
// closing only hides it. Each analysis runs on its own worker thread and streams the
// model's answer here, where the reasoning draft is hidden and the rest is shown as
// Markdown while it arrives. GUI thread only.
class AiAnalysisWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int WIDTH = 605;
    static constexpr int HEIGHT = 554;
    // Pixels between the window and the one it stands beside.
    static constexpr int GAP = 8;
    // The pace of a streamed answer (see ai/answer_pacing.h).
    static constexpr int RENDER_INTERVAL_MS = ANSWER_RENDER_INTERVAL_MS;
    static constexpr qsizetype RENDER_SLICE_CHARS = ANSWER_SLICE_CHARS;
    static constexpr int CATCH_UP_MS = ANSWER_CATCH_UP_MS;
    static constexpr qsizetype FINISH_STEP_CHARS = ANSWER_FINISH_STEP_CHARS;
    static constexpr qsizetype SHOWN_LIMIT_CHARS = ANSWER_SHOWN_LIMIT_CHARS;
    // How long closing the window waits for a running analysis to stop; the connection
    // is polled every 50 ms, so it ends well within this.
    static constexpr int CLOSE_WAIT_MS = 200;
    // Width of the history list beside the answer.
    static constexpr int HISTORY_W = 150;

    // `settings_path` is the preferences file; without one no analysis can start.
    explicit AiAnalysisWindow(const std::optional<QString>& settings_path = std::nullopt, QWidget* parent = nullptr);
    ~AiAnalysisWindow() override;

    // The analyses. Each records its request (so that "重新分析" repeats it), shows the
    // window with `title` beside `beside` (when given) and starts the analysis. An
    // analysis still running is stopped first: only the newest request is shown.
    void analyze_stock(const QString& title, const PositionPnL& position, QWidget* beside = nullptr);
    void analyze_portfolio(const QString& title, const AccountSnapshot& snapshot,
                           const std::optional<double>& total_capital, QWidget* beside = nullptr);
    void analyze_pick(const QString& title, const QString& code, const std::optional<double>& total_capital,
                      const std::optional<AccountSnapshot>& snapshot, QWidget* beside = nullptr);

    // Places the window beside `anchor` (right of it, or left when the right side has no
    // room), vertically centred on it and kept inside the anchor's screen.
    void place_beside(QWidget* anchor);
    // Rebuilds the style sheet and title bar from the palette in force and re-renders
    // what is shown.
    void apply_theme();
    // Brings the window to the front with the keyboard focus.
    void raise_and_activate();

    // Starts the recorded analysis again (the "重新分析" button); nothing while none was
    // recorded. Settings are read afresh, so a corrected key or model applies.
    void _start();
    // Shows `text` (the model's output so far): the draft hidden, the rest as Markdown;
    // "推理中…" while only the draft has come.
    void _render_markdown(const QString& text);

    // The folder of saved reports ("reports" beside the preferences file); none without
    // a preferences file.
    const std::optional<QString>& reports_dir() const { return m_reports_dir; }
    // Fills the history list from the reports folder, newest first.
    void reload_history();
    // Shows a saved report read-only (what the history list does on a click).
    bool open_report(const QString& path);
    // The Markdown on show: the answer without its draft, or the open report's.
    QString shown_markdown() const;
    // Puts shown_markdown() on the clipboard (the "复制" button).
    void copy_markdown();
    // Writes what is on show to `path` (the "另存为…" button after asking for a path): the
    // report file when one was saved, else the Markdown. Returns an error text, empty on
    // success.
    QString save_copy_to(const QString& path);
    // The report file of what is on show, if it was saved.
    const QString& shown_report_path() const { return m_report_path; }

    // For tests and the controller: what the window holds.
    const QString& buffer() const { return m_buffer; }
    const AiRequest& recorded_request() const { return m_request; }
    bool is_running() const { return m_session.is_running(); }
    // Whether the view shows all of the buffer (false while a backlog is worked off).
    bool view_caught_up() const { return !_view_behind(); }
    detail::AiWorker* worker() const { return m_session.worker(); }
    QLabel* status_label() const { return m_status; }
    MarkdownView* body() const { return m_body; }
    QPushButton* retry_button() const { return m_retry; }
    QPushButton* close_button() const { return m_close; }
    QPushButton* copy_button() const { return m_copy; }
    QPushButton* save_as_button() const { return m_save_as; }
    QPushButton* settings_button() const { return m_settings_button; }
    QListWidget* history_list() const { return m_history; }
    // Room for a whole "2026-12-15 10:30:05（已停止）" line beside the list's scroll bar.
    int history_min_width() const;

signals:
    // The user asked to fix the AI settings after the service refused the key.
    void settings_requested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _prepare(const QString& title, QWidget* beside);
    void _show_message(const QString& text);
    void _on_status(const QString& text);
    void _on_chunk_available();
    void _take_pending();
    void _on_finished_ok(const QString& answer);
    void _on_finished_err(const QString& error);
    // The answer was cut short (too long, or the stream closed early): kept and saved.
    void _on_finished_stopped(const QString& reason, bool incomplete = false);
    void _on_render_timer();
    void _render_step(qsizetype min_step = RENDER_SLICE_CHARS);
    bool _view_behind() const { return !m_buffer_is_message && m_pacing.behind(m_buffer.size()); }
    void _show_failure();
    void _save_report(bool finished, bool incomplete = false);
    void _on_history_clicked(QListWidgetItem* item);
    void _save_as();
    void _update_buttons();
    void _stop_running();
    void _stop_all_workers(int wait_ms);

    std::optional<QString> m_settings_path;
    AiRequest m_request;
    QString m_buffer;
    bool m_buffer_is_message = false;  // the buffer holds a status message, not an answer
    std::optional<QString> m_reports_dir;
    QString m_failure;              // the failure notice under a failed answer
    QString m_report_path;          // the saved report on show
    bool m_showing_report = false;  // a report from the history list is on show
    bool m_active = false;          // an analysis is under way (until its end is handled)

    AnalysisSession m_session;

    QTimer m_render_timer;
    bool m_render_pending = false;
    AnswerPacing m_pacing;  // how much of m_buffer the view shows

    QLabel* m_status = nullptr;
    MarkdownView* m_body = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_save_as = nullptr;
    QPushButton* m_settings_button = nullptr;
    QListWidget* m_history = nullptr;
};

}  // namespace zorvane

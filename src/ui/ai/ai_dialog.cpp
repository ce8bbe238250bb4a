#include "ui/ai/ai_dialog.h"

#include "ai/ai_client.h"
#include "ai/ai_system_prompts.h"
#include "models/clock.h"
#include "models/errors.h"
#include "models/worker_threads.h"
#include "platform/atomic_file.h"
#include "storage/ui_settings.h"
#include "ui/ai/markdown_view.h"
#include "ui/common/plain_text.h"
#include "ui/common/styles.h"
#include "ui/common/window_keys.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QSplitter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <QStyle>
#include <algorithm>

namespace zorvane {

namespace {

const QString DRAFTING_TEXT = QStringLiteral("推理中…");
const QString FAILED_TEXT = QStringLiteral("模型不可用");
const QString STOPPED_TEXT = QStringLiteral("已停止");

// How long quitting the program waits for analyses to stop. A stop request ends a
// request in progress within about 50 ms, so this is only reached by a stuck thread.
constexpr int QUIT_WAIT_MS = 3000;

bool is_dark_theme()
{
    return current_theme().name == u"dark";
}

// Link colours readable on the body's background in each theme.
QColor link_colour()
{
    return QColor(is_dark_theme() ? QStringLiteral("#60A5FA") : QStringLiteral("#1D4ED8"));
}

bool has_visible_text(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}

}  // namespace

AiAnalysisWindow::AiAnalysisWindow(const std::optional<QString>& settings_path, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_settings_path(settings_path)
{
    if (m_settings_path && m_settings_path->isEmpty())
        m_settings_path.reset();
    // Reports live beside the configuration files, as the user's own documents.
    if (m_settings_path)
        m_reports_dir = QFileInfo(*m_settings_path).dir().filePath(QStringLiteral("reports"));
    setObjectName(QStringLiteral("AiAnalysisWindow"));
    setWindowTitle(QStringLiteral("AI 分析"));
    resize(WIDTH, HEIGHT);
    setStyleSheet(dialog_style());
    close_on_escape_and_ctrl_w(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    m_status = new QLabel(this);
    // Service errors and report titles (with the service's stock name) appear here: text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setObjectName(QStringLiteral("AboutBody"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_settings_button = new QPushButton(QStringLiteral("打开设置"), this);
    m_settings_button->hide();
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(m_status, 1);
    status_row->addWidget(m_settings_button);
    layout->addLayout(status_row);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_history = new QListWidget(split);
    m_history->setObjectName(QStringLiteral("AiHistory"));
    m_history->setToolTip(QStringLiteral("已保存的分析报告，点击查看"));
    // Long titles wrap; nothing is cut off, and the list is wide enough for a whole
    // date and time beside its scroll bar.
    m_history->setWordWrap(true);
    m_history->setTextElideMode(Qt::ElideNone);
    m_history->setMinimumWidth(history_min_width());
    m_body = new MarkdownView(split);
    m_body->setPlaceholderText(QStringLiteral("分析结果将显示在这里…"));
    m_body->set_link_colour(link_colour());
    split->addWidget(m_history);
    split->addWidget(m_body);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    const int history_w = std::max(HISTORY_W, history_min_width());
    split->setSizes({history_w, WIDTH - history_w});
    layout->addWidget(split, 1);

    auto* footer = new QHBoxLayout;
    auto* note = new QLabel(QStringLiteral("AI 仅供参考，不构成投资建议"), this);
    note->setObjectName(QStringLiteral("AboutBody"));
    footer->addWidget(note);
    footer->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("复制"), this);
    m_copy->setToolTip(QStringLiteral("把报告的 Markdown 复制到剪贴板"));
    m_save_as = new QPushButton(QStringLiteral("另存为…"), this);
    m_retry = new QPushButton(QStringLiteral("重新分析"), this);
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    footer->addWidget(m_copy);
    footer->addWidget(m_save_as);
    footer->addWidget(m_retry);
    footer->addWidget(m_close);
    layout->addLayout(footer);

    connect(m_retry, &QPushButton::clicked, this, &AiAnalysisWindow::_start);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_copy, &QPushButton::clicked, this, &AiAnalysisWindow::copy_markdown);
    connect(m_save_as, &QPushButton::clicked, this, &AiAnalysisWindow::_save_as);
    connect(m_settings_button, &QPushButton::clicked, this, &AiAnalysisWindow::settings_requested);
    connect(m_history, &QListWidget::itemClicked, this, &AiAnalysisWindow::_on_history_clicked);
    reload_history();
    _update_buttons();

    m_render_timer.setSingleShot(true);
    m_render_timer.setInterval(RENDER_INTERVAL_MS);
    connect(&m_render_timer, &QTimer::timeout, this, &AiAnalysisWindow::_on_render_timer);

    // The program ends without tearing its windows down; an analysis still running then
    // must stop before the libraries it uses are unloaded.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { _stop_all_workers(QUIT_WAIT_MS); });
}

AiAnalysisWindow::~AiAnalysisWindow()
{
    // Workers that ended go now; one still running (it did not stop in time) deletes
    // itself when it ends.
    _stop_all_workers(QUIT_WAIT_MS);
}

void AiAnalysisWindow::analyze_stock(const QString& title, const PositionPnL& position, QWidget* beside)
{
    m_request = AiRequest{QStringLiteral("stock"), position, std::nullopt, QString(), std::nullopt, {}, false};
    _prepare(title, beside);
    _start();
}

void AiAnalysisWindow::analyze_portfolio(const QString& title, const AccountSnapshot& snapshot,
                                         const std::optional<double>& total_capital, QWidget* beside)
{
    m_request = AiRequest{QStringLiteral("portfolio"), std::nullopt, snapshot, QString(), total_capital, {}, false};
    _prepare(title, beside);
    _start();
}

void AiAnalysisWindow::analyze_pick(const QString& title, const QString& code,
                                    const std::optional<double>& total_capital,
                                    const std::optional<AccountSnapshot>& snapshot, QWidget* beside)
{
    m_request = AiRequest{QStringLiteral("pick"), std::nullopt, snapshot, code.trimmed().rightJustified(6, u'0'),
                          total_capital,          {},           false};
    _prepare(title, beside);
    _start();
}

void AiAnalysisWindow::_prepare(const QString& title, QWidget* beside)
{
    setWindowTitle(title);
    show();
    if (beside)
        place_beside(beside);
    raise_and_activate();
}

void AiAnalysisWindow::raise_and_activate()
{
    raise();
    activateWindow();
}

void AiAnalysisWindow::place_beside(QWidget* anchor)
{
    if (!anchor)
        return;
    const QRect a = anchor->frameGeometry();
    // The width always returns to the standard one; a height the user enlarged stays.
    resize(WIDTH, std::max(height(), HEIGHT));
    const int w = width();
    const int h = height();
    int x = a.right() + GAP;
    int y = a.center().y() - h / 2;
    QScreen* screen = anchor->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        if (x + w > available.right())
            x = a.left() - w - GAP;
        // The left and top edges win when the window is larger than the screen.
        x = std::max(available.left(), std::min(x, available.right() - w));
        y = std::max(available.top(), std::min(y, available.bottom() - h));
    }
    move(x, y);
}

void AiAnalysisWindow::apply_theme()
{
    setStyleSheet(dialog_style());
    apply_native_titlebar(this, is_dark_theme());
    m_body->set_link_colour(link_colour());
    if (!m_failure.isEmpty()) {
        _show_failure();
        return;
    }
    if (m_buffer.isEmpty() || m_buffer_is_message)
        return;
    // Link colours are part of the rendered document.
    _render_markdown(m_buffer);
    m_view_len = m_buffer.size();
    m_body->render_again();
}

bool AiAnalysisWindow::is_running() const
{
    return m_worker && m_worker->isRunning();
}

void AiAnalysisWindow::_start()
{
    if (m_request.kind.isEmpty())
        return;
    // Only the newest request is shown: one still running is told to stop (and what it
    // wrote is kept as a stopped report), and its late signals reach nobody.
    const bool stopped = is_running();
    if (stopped)
        _stop_running();
    _retire_worker(0);  // a finished one whose last signals are still queued
    m_active = false;
    m_render_timer.stop();
    m_render_pending = false;
    m_failure.clear();
    m_settings_button->hide();
    m_showing_report = false;
    m_report_path.clear();
    if (!m_settings_path) {
        _show_message(QStringLiteral("未找到本地设置文件。"));
        if (stopped) {
            m_status->setText(STOPPED_TEXT);
            m_retry->setEnabled(true);
        }
        _update_buttons();
        return;
    }
    m_run_settings = get_ai_settings(*m_settings_path);
    // The key was saved for another service than the file now names: nothing is sent.
    if (m_run_settings.key_origin_changed) {
        const QString text = QString::fromUtf8(AI_KEY_ORIGIN_CHANGED_TEXT);
        _show_message(text);
        m_status->setText(text);
        m_settings_button->setVisible(true);
        m_retry->setEnabled(true);
        _update_buttons();
        return;
    }
    m_run_request = m_request;
    m_run_title = windowTitle();
    m_started = now_local();
    m_buffer.clear();
    m_buffer_is_message = false;
    m_view_len = 0;
    m_body->clear_view();
    m_status->setText(QStringLiteral("正在准备分析"));
    m_retry->setEnabled(false);

    auto* worker = new detail::AiWorker(m_run_settings, m_request);
    const quint64 generation = ++m_generation;
    const auto current = [this, generation] { return generation == m_generation; };
    connect(worker, &detail::AiWorker::status, this, [this, current](const QString& text) {
        if (current())
            _on_status(text);
    });
    connect(worker, &detail::AiWorker::chunk_available, this, [this, current] {
        if (current())
            _on_chunk_available();
    });
    connect(worker, &detail::AiWorker::finished_ok, this, [this, current](const QString& answer) {
        if (current())
            _on_finished_ok(answer);
    });
    connect(worker, &detail::AiWorker::finished_err, this, [this, current](const QString& error) {
        if (current())
            _on_finished_err(error);
    });
    connect(worker, &detail::AiWorker::finished_stopped, this, [this, current](const QString& reason) {
        if (current())
            _on_finished_stopped(reason);
    });
    connect(worker, &detail::AiWorker::finished_incomplete, this, [this, current](const QString& reason) {
        if (current())
            _on_finished_stopped(reason, true);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    m_active = true;
    _update_buttons();
    worker->start();
}

void AiAnalysisWindow::_render_markdown(const QString& text)
{
    const QString visible = strip_analysis_draft(text);
    m_view_capped = false;
    if (visible.isEmpty() && has_visible_text(text)) {
        m_body->show_text(DRAFTING_TEXT);
        return;
    }
    QString markdown = split_one_line_tables(visible);
    if (markdown.size() > SHOWN_LIMIT_CHARS) {
        qsizetype keep = SHOWN_LIMIT_CHARS;
        if (markdown.at(keep - 1).isHighSurrogate())
            --keep;
        markdown.truncate(keep);
        markdown += QStringLiteral("\n\n**（回答过长，此处只显示前 %1 万字；「复制」与「另存为…」给出完整回答。）**")
                        .arg(SHOWN_LIMIT_CHARS / 10000);
        m_view_capped = true;
    }
    m_body->show_markdown(markdown);
}

void AiAnalysisWindow::_show_message(const QString& text)
{
    m_buffer = text;
    m_buffer_is_message = true;
    m_body->show_text(text);
}

void AiAnalysisWindow::_on_status(const QString& text)
{
    m_status->setText(text);
}

// However fast the pieces come, the view is brought up to date at once and then at most
// every RENDER_INTERVAL_MS; the text waits in the worker meanwhile.
void AiAnalysisWindow::_on_chunk_available()
{
    if (m_render_timer.isActive()) {
        m_render_pending = true;
        return;
    }
    _take_pending();
    _render_step();
    m_render_timer.start(_view_behind() ? CATCH_UP_MS : RENDER_INTERVAL_MS);
}

void AiAnalysisWindow::_take_pending()
{
    if (!m_worker)
        return;
    m_buffer += m_worker->take_pending();
    m_buffer_is_message = false;
}

void AiAnalysisWindow::_on_render_timer()
{
    // A hidden window catches up when it is shown again.
    if (!m_render_pending && (!_view_behind() || !isVisible()))
        return;
    m_render_pending = false;
    if (m_active)
        _take_pending();
    _render_step();
    m_render_timer.start(_view_behind() ? CATCH_UP_MS : RENDER_INTERVAL_MS);
}

// Brings the view up to date with the buffer, at most a step further.
void AiAnalysisWindow::_render_step(qsizetype min_step)
{
    if (m_buffer_is_message)
        return;
    if (m_view_len > m_buffer.size())
        m_view_len = 0;
    // The unfinished block at the end is rendered again with every step; a step at least
    // as long as it keeps a block that never ends (one endless paragraph) from costing
    // time in the square of its length. Past the limit nothing more is shown.
    const qsizetype step = std::max<qsizetype>(min_step, m_view_len - m_body->committed_length());
    qsizetype end = m_buffer.size();
    if (!m_view_capped && end - m_view_len > step) {
        end = m_view_len + step;
        if (m_buffer.at(end - 1).isHighSurrogate())
            ++end;
    }
    _render_markdown(end == m_buffer.size() ? m_buffer : m_buffer.left(end));
    m_view_len = end;
}

void AiAnalysisWindow::_on_finished_ok(const QString& answer)
{
    m_active = false;
    m_render_timer.stop();
    m_render_pending = false;
    // The whole answer replaces the pieces gathered here: one copy stays. Pieces not
    // taken yet are part of it.
    if (m_worker)
        m_worker->take_pending();
    m_buffer = answer;
    m_buffer_is_message = false;
    _render_step(FINISH_STEP_CHARS);
    if (_view_behind())
        m_render_timer.start(CATCH_UP_MS);
    m_status->setText(QStringLiteral("完成"));
    m_retry->setEnabled(true);
    _save_report(true);
    _update_buttons();
}

// The reason comes from the network or the service; the window says in a sentence what
// it means, keeps whatever part of the answer arrived, and offers the settings when the
// key was refused.
void AiAnalysisWindow::_on_finished_err(const QString& error)
{
    m_active = false;
    m_render_timer.stop();
    m_render_pending = false;
    _take_pending();
    const AiFailure failure = describe_ai_failure(mask_key(error, m_run_settings.api_key.trimmed()));
    m_failure = FAILED_TEXT + QStringLiteral("：") + failure.reason;
    m_status->setText(m_failure);
    m_retry->setEnabled(true);
    m_settings_button->setVisible(failure.kind == AiFailureKind::KeyRefused);
    _show_failure();
    _update_buttons();
}

void AiAnalysisWindow::_on_finished_stopped(const QString& reason, bool incomplete)
{
    m_active = false;
    m_render_timer.stop();
    m_render_pending = false;
    _take_pending();
    _render_step(FINISH_STEP_CHARS);
    if (_view_behind())
        m_render_timer.start(CATCH_UP_MS);
    m_status->setText(reason);
    m_retry->setEnabled(true);
    _save_report(false, incomplete);
    _update_buttons();
}

// The part of the answer that arrived stays above the notice.
void AiAnalysisWindow::_show_failure()
{
    if (!m_buffer_is_message && !strip_analysis_draft(m_buffer).trimmed().isEmpty()) {
        _render_markdown(m_buffer);
        m_view_len = m_buffer.size();
        m_body->render_again();
        m_body->append_notice(m_failure);
    } else {
        m_body->show_text(m_failure);
    }
}

QString AiAnalysisWindow::shown_markdown() const
{
    if (m_buffer_is_message || (!m_failure.isEmpty() && strip_analysis_draft(m_buffer).trimmed().isEmpty()))
        return {};
    if (m_showing_report)
        return m_buffer;
    return split_one_line_tables(strip_analysis_draft(m_buffer)).trimmed();
}

// A failure to write is told in the status line; the answer on show is not touched.
void AiAnalysisWindow::_save_report(bool finished, bool incomplete)
{
    m_report_path.clear();
    const QString body = split_one_line_tables(strip_analysis_draft(m_buffer)).trimmed();
    if (!m_reports_dir || body.isEmpty())
        return;
    AnalysisReport report;
    report.title = m_run_title;
    report.kind = m_run_request.kind;
    report.code = m_run_request.kind == u"stock" && m_run_request.position ? m_run_request.position->code()
                                                                           : m_run_request.pick_code;
    report.model = m_run_settings.model.trimmed();
    report.started = m_started;
    report.duration_s = std::max<qint64>(0, m_started.secsTo(now_local()));
    report.finished = finished;
    report.incomplete = !finished && incomplete;
    // A model may quote what it was sent; the key never goes to disk.
    report.body = mask_key(body, m_run_settings.api_key.trimmed());
    try {
        m_report_path = save_report(*m_reports_dir, report);
    } catch (const std::exception& e) {
        m_status->setText(m_status->text() + QStringLiteral("（报告未保存：%1）").arg(error_text(e)));
        return;
    }
    reload_history();
}

int AiAnalysisWindow::history_min_width() const
{
    m_history->ensurePolished();
    const QFontMetrics fm(m_history->font());
    const int line = fm.horizontalAdvance(QStringLiteral("2026-12-15 10:30:05（已停止）"));
    const int scroll_bar = m_history->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_history);
    // The item's own padding and the list's frame on both sides.
    return line + scroll_bar + 2 * m_history->frameWidth() + 16;
}

void AiAnalysisWindow::reload_history()
{
    m_history->clear();
    if (!m_reports_dir)
        return;
    for (const SavedReport& saved : list_reports(*m_reports_dir)) {
        auto* item = new QListWidgetItem(report_entry_text(saved), m_history);
        item->setData(Qt::UserRole, saved.path);
        item->setToolTip(plain_tooltip(saved.title + u'\n' + report_entry_details(saved)));
        if (saved.path == m_report_path)
            m_history->setCurrentItem(item);
    }
}

bool AiAnalysisWindow::open_report(const QString& path)
{
    if (m_active)
        return false;
    QFile file(path);
    std::optional<AnalysisReport> report;
    if (file.open(QIODevice::ReadOnly))
        report = parse_report(file.readAll());
    if (!report) {
        m_status->setText(QStringLiteral("无法打开报告：%1").arg(QFileInfo(path).fileName()));
        return false;
    }
    m_render_timer.stop();
    m_render_pending = false;
    m_failure.clear();
    m_settings_button->hide();
    m_showing_report = true;
    m_report_path = path;
    m_buffer = report->body;
    m_buffer_is_message = false;
    m_body->show_markdown(m_buffer);
    m_view_len = m_buffer.size();
    m_status->setText(QStringLiteral("历史报告（只读）：%1 · %2%3")
                          .arg(report->title, report->started.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                               report->finished     ? QString()
                               : report->incomplete ? QStringLiteral("（不完整）")
                                                    : QStringLiteral("（已停止）")));
    _update_buttons();
    return true;
}

void AiAnalysisWindow::_on_history_clicked(QListWidgetItem* item)
{
    if (item)
        open_report(item->data(Qt::UserRole).toString());
}

void AiAnalysisWindow::copy_markdown()
{
    const QString markdown = shown_markdown();
    if (markdown.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(markdown);
    m_status->setText(QStringLiteral("已复制到剪贴板"));
}

QString AiAnalysisWindow::save_copy_to(const QString& path)
{
    QByteArray bytes;
    if (!m_report_path.isEmpty()) {
        QFile report(m_report_path);
        if (report.open(QIODevice::ReadOnly))
            bytes = report.readAll();
    }
    if (bytes.isEmpty())
        bytes = shown_markdown().toUtf8();
    if (bytes.isEmpty())
        return QStringLiteral("没有可保存的报告。");
    try {
        write_file_atomically(path, bytes);
    } catch (const std::exception& e) {
        return error_text(e);
    }
    return {};
}

void AiAnalysisWindow::_save_as()
{
    if (shown_markdown().isEmpty())
        return;
    const QString suggested =
        m_report_path.isEmpty() ? QStringLiteral("AI分析报告.md") : QFileInfo(m_report_path).fileName();
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("另存为"), QDir::home().filePath(suggested),
                                                      QStringLiteral("Markdown 文件 (*.md);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    const QString error = save_copy_to(path);
    m_status->setText(error.isEmpty() ? QStringLiteral("已另存为 %1").arg(QDir::toNativeSeparators(path))
                                      : QStringLiteral("另存失败：%1").arg(error));
}

// The history opens only between analyses, so that an answer in progress is never
// replaced by a click.
void AiAnalysisWindow::_update_buttons()
{
    const bool running = m_active;
    m_history->setEnabled(!running);
    const bool has_text = !running && !shown_markdown().isEmpty();
    m_copy->setEnabled(has_text);
    m_save_as->setEnabled(has_text);
}

void AiAnalysisWindow::showEvent(QShowEvent* event)
{
    apply_native_titlebar(this, is_dark_theme());
    QWidget::showEvent(event);
    if (_view_behind() && !m_render_timer.isActive())
        m_render_timer.start(CATCH_UP_MS);
}

// Hiding the window (closing it, or hide() from the program; not minimising) ends the
// analysis on show: nobody would see the rest of it.
void AiAnalysisWindow::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        _stop_running();
    QWidget::hideEvent(event);
}

void AiAnalysisWindow::closeEvent(QCloseEvent* event)
{
    _stop_running();
    QWidget::closeEvent(event);
}

void AiAnalysisWindow::_stop_running()
{
    if (!is_running())
        return;
    m_active = false;
    _take_pending();
    _retire_worker(CLOSE_WAIT_MS);
    m_render_timer.stop();
    m_render_pending = false;
    m_status->setText(STOPPED_TEXT);
    m_retry->setEnabled(true);
    if (strip_analysis_draft(m_buffer).isEmpty()) {
        m_body->clear_view();
        m_view_len = 0;
    } else {
        // The window is being closed or hidden, or a new analysis replaces the answer:
        // nothing more is rendered (a window shown again catches up then).
        _save_report(false);
    }
    _update_buttons();
}

// Detaches the current worker from the window and asks it to stop, waiting at most
// `wait_ms` for it. It is kept in m_retired until its thread has ended.
void AiAnalysisWindow::_retire_worker(int wait_ms)
{
    if (!m_worker)
        return;
    ++m_generation;
    detail::AiWorker* worker = m_worker;
    m_worker = nullptr;
    disconnect(worker, nullptr, this, nullptr);
    if (worker->isRunning()) {
        worker->requestInterruption();
        if (wait_ms > 0)
            worker->wait(QDeadlineTimer(wait_ms));
    }
    m_retired.removeAll(nullptr);
    m_retired.append(worker);
}

void AiAnalysisWindow::_stop_all_workers(int wait_ms)
{
    _retire_worker(0);
    m_render_timer.stop();
    retire_workers(m_retired, this, wait_ms);
}

}  // namespace zorvane

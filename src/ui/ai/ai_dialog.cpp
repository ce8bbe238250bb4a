#include "ui/ai/ai_dialog.h"

#include "ai/ai_client.h"
#include "ai/ai_system_prompts.h"
#include "models/clock.h"
#include "models/errors.h"
#include "storage/ui_settings.h"
#include "ui/ai/markdown_view.h"
#include "ui/common/plain_text.h"
#include "ui/common/styles.h"
#include "ui/common/window_keys.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QSplitter>
#include <QCoreApplication>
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

// The selected entry draws its text a few pixels further in than the others: an entry
// only as tall as its lines would lose its time line once selected.
class HistoryEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 4);
    }
};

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
    connect(&m_session, &AnalysisSession::status, this, &AiAnalysisWindow::_on_status);
    connect(&m_session, &AnalysisSession::chunk_available, this, &AiAnalysisWindow::_on_chunk_available);
    connect(&m_session, &AnalysisSession::finished_ok, this, &AiAnalysisWindow::_on_finished_ok);
    connect(&m_session, &AnalysisSession::finished_err, this, &AiAnalysisWindow::_on_finished_err);
    connect(&m_session, &AnalysisSession::finished_stopped, this, &AiAnalysisWindow::_on_finished_stopped);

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
    m_history->setItemDelegate(new HistoryEntryDelegate(m_history));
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
    m_pacing.show_all(m_buffer.size());
    m_body->render_again();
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
    m_session.retire(0);  // a finished one whose last signals are still queued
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
            m_status->setText(QString::fromUtf8(ANALYSIS_STOPPED_TEXT));
            m_retry->setEnabled(true);
        }
        _update_buttons();
        return;
    }
    AnalysisRun run{get_ai_settings(*m_settings_path), m_request, windowTitle(), QDateTime()};
    // The key was saved for another service than the file now names: nothing is sent.
    if (run.settings.key_origin_changed) {
        const QString text = QString::fromUtf8(AI_KEY_ORIGIN_CHANGED_TEXT);
        _show_message(text);
        m_status->setText(text);
        m_settings_button->setVisible(true);
        m_retry->setEnabled(true);
        _update_buttons();
        return;
    }
    run.started = now_local();
    m_buffer.clear();
    m_buffer_is_message = false;
    m_pacing.reset();
    m_body->clear_view();
    m_status->setText(QStringLiteral("正在准备分析"));
    m_retry->setEnabled(false);

    m_active = true;
    _update_buttons();
    m_session.start(run);
}

void AiAnalysisWindow::_render_markdown(const QString& text)
{
    const QString visible = strip_analysis_draft(text);
    m_pacing.set_capped(false);
    if (only_draft_so_far(text, visible)) {
        m_body->show_text(QString::fromUtf8(ANALYSIS_DRAFTING_TEXT));
        return;
    }
    const ShownAnswer shown = cap_shown_answer(split_one_line_tables(visible));
    m_pacing.set_capped(shown.capped);
    m_body->show_markdown(shown.markdown);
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
    if (!m_session.worker())
        return;
    m_buffer += m_session.take_pending();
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
    const qsizetype end = m_pacing.advance(m_buffer, m_body->committed_length(), min_step);
    _render_markdown(end == m_buffer.size() ? m_buffer : m_buffer.left(end));
}

void AiAnalysisWindow::_on_finished_ok(const QString& answer)
{
    m_active = false;
    m_render_timer.stop();
    m_render_pending = false;
    // The whole answer replaces the pieces gathered here: one copy stays. Pieces not
    // taken yet are part of it.
    m_session.take_pending();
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
    const AiFailure failure = describe_ai_failure(mask_key(error, m_session.run().settings.api_key.trimmed()));
    m_failure = analysis_failure_text(failure.reason);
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
        m_pacing.show_all(m_buffer.size());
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
    if (!m_reports_dir)
        return;
    const std::optional<AnalysisReport> report =
        report_of_run(m_session.run(), body, finished, incomplete, now_local());
    if (!report)
        return;
    try {
        m_report_path = save_report(*m_reports_dir, *report);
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
    const std::optional<AnalysisReport> report = read_report(path);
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
    m_pacing.show_all(m_buffer.size());
    m_status->setText(saved_report_status(*report));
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
    return write_report_copy(m_report_path, shown_markdown(), path);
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
    m_session.retire(CLOSE_WAIT_MS);
    m_render_timer.stop();
    m_render_pending = false;
    m_status->setText(QString::fromUtf8(ANALYSIS_STOPPED_TEXT));
    m_retry->setEnabled(true);
    if (strip_analysis_draft(m_buffer).isEmpty()) {
        m_body->clear_view();
        m_pacing.reset();
    } else {
        // The window is being closed or hidden, or a new analysis replaces the answer:
        // nothing more is rendered (a window shown again catches up then).
        _save_report(false);
    }
    _update_buttons();
}

void AiAnalysisWindow::_stop_all_workers(int wait_ms)
{
    m_render_timer.stop();
    m_session.stop_all(wait_ms);
}

}  // namespace zorvane

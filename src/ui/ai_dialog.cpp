#include "ui/ai_dialog.h"

#include "ai/ai_system_prompts.h"
#include "storage/ui_settings.h"
#include "ui/markdown_view.h"
#include "ui/styles.h"

#include <QCloseEvent>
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
    setObjectName(QStringLiteral("AiAnalysisWindow"));
    setWindowTitle(QStringLiteral("AI 分析"));
    resize(WIDTH, HEIGHT);
    setStyleSheet(dialog_style());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("AboutBody"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_status);

    m_body = new MarkdownView(this);
    m_body->setPlaceholderText(QStringLiteral("分析结果将显示在这里…"));
    m_body->set_link_colour(link_colour());
    layout->addWidget(m_body, 1);

    auto* footer = new QHBoxLayout;
    auto* note = new QLabel(QStringLiteral("AI 仅供参考，不构成投资建议"), this);
    note->setObjectName(QStringLiteral("AboutBody"));
    footer->addWidget(note);
    footer->addStretch(1);
    m_retry = new QPushButton(QStringLiteral("重新分析"), this);
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    footer->addWidget(m_retry);
    footer->addWidget(m_close);
    layout->addLayout(footer);

    connect(m_retry, &QPushButton::clicked, this, &AiAnalysisWindow::_start);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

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
    _stop_all_workers(QUIT_WAIT_MS);
    // A worker whose thread is done can go now; one that is still running (it did not
    // stop in time) must not be destroyed and is left to delete itself when it ends.
    for (const QPointer<detail::AiWorker>& worker : std::as_const(m_retired)) {
        if (worker && worker->isFinished())
            delete worker.data();
    }
}

void AiAnalysisWindow::analyze_stock(const QString& title, const PositionPnL& position, QWidget* beside)
{
    m_request = AiRequest{QStringLiteral("stock"), position, std::nullopt, QString(), std::nullopt};
    _prepare(title, beside);
    _start();
}

void AiAnalysisWindow::analyze_portfolio(const QString& title, const AccountSnapshot& snapshot,
                                         const std::optional<double>& total_capital, QWidget* beside)
{
    m_request = AiRequest{QStringLiteral("portfolio"), std::nullopt, snapshot, QString(), total_capital};
    _prepare(title, beside);
    _start();
}

void AiAnalysisWindow::analyze_pick(const QString& title, const QString& code,
                                    const std::optional<double>& total_capital,
                                    const std::optional<AccountSnapshot>& snapshot, QWidget* beside)
{
    m_request = AiRequest{QStringLiteral("pick"), std::nullopt, snapshot,
                          code.trimmed().rightJustified(6, u'0'), total_capital};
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
    if (m_buffer.isEmpty() || m_buffer_is_message)
        return;
    // Link colours are part of the rendered document.
    _render_markdown(m_buffer);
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
    // Only the newest request is shown: one still running is told to stop, and its late
    // signals reach nobody.
    const bool stopped = is_running();
    _retire_worker(0);
    m_render_timer.stop();
    m_render_pending = false;
    if (!m_settings_path) {
        _show_message(QStringLiteral("未找到本地设置文件。"));
        if (stopped) {
            m_status->setText(STOPPED_TEXT);
            m_retry->setEnabled(true);
        }
        return;
    }
    const AiSettings settings = get_ai_settings(*m_settings_path);
    m_buffer.clear();
    m_buffer_is_message = false;
    m_body->clear_view();
    m_status->setText(QStringLiteral("正在准备分析"));
    m_retry->setEnabled(false);

    auto* worker = new detail::AiWorker(settings, m_request);
    const quint64 generation = ++m_generation;
    const auto current = [this, generation] { return generation == m_generation; };
    connect(worker, &detail::AiWorker::status, this, [this, current](const QString& text) {
        if (current())
            _on_status(text);
    });
    connect(worker, &detail::AiWorker::chunk, this, [this, current](const QString& piece) {
        if (current())
            _on_chunk(piece);
    });
    connect(worker, &detail::AiWorker::finished_ok, this, [this, current](const QString& answer) {
        if (current())
            _on_finished_ok(answer);
    });
    connect(worker, &detail::AiWorker::finished_err, this, [this, current](const QString& error) {
        if (current())
            _on_finished_err(error);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    worker->start();
}

void AiAnalysisWindow::_render_markdown(const QString& text)
{
    const QString visible = strip_analysis_draft(text);
    if (visible.isEmpty() && has_visible_text(text)) {
        m_body->show_text(DRAFTING_TEXT);
        return;
    }
    m_body->show_markdown(visible);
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

// Pieces come far more often than a person can read; the view is brought up to date at
// once and then at most every RENDER_INTERVAL_MS.
void AiAnalysisWindow::_on_chunk(const QString& piece)
{
    m_buffer += piece;
    m_buffer_is_message = false;
    if (m_render_timer.isActive()) {
        m_render_pending = true;
        return;
    }
    _render_markdown(m_buffer);
    m_render_timer.start();
}

void AiAnalysisWindow::_on_render_timer()
{
    if (!m_render_pending)
        return;
    m_render_pending = false;
    _render_markdown(m_buffer);
    m_render_timer.start();
}

void AiAnalysisWindow::_on_finished_ok(const QString& answer)
{
    m_render_timer.stop();
    m_render_pending = false;
    m_buffer = answer;
    m_buffer_is_message = false;
    _render_markdown(m_buffer);
    m_status->setText(QStringLiteral("完成"));
    m_retry->setEnabled(true);
}

// The reason (a network or service text) is not shown: the user can only retry or fix
// the AI settings either way.
void AiAnalysisWindow::_on_finished_err(const QString& error)
{
    Q_UNUSED(error);
    m_render_timer.stop();
    m_render_pending = false;
    m_status->setText(FAILED_TEXT);
    m_retry->setEnabled(true);
    _show_message(FAILED_TEXT);
}

void AiAnalysisWindow::showEvent(QShowEvent* event)
{
    apply_native_titlebar(this, is_dark_theme());
    QWidget::showEvent(event);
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
    _retire_worker(CLOSE_WAIT_MS);
    m_render_timer.stop();
    m_render_pending = false;
    m_status->setText(STOPPED_TEXT);
    m_retry->setEnabled(true);
    if (strip_analysis_draft(m_buffer).isEmpty())
        m_body->clear_view();
    else
        _render_markdown(m_buffer);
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
    const QDeadlineTimer deadline(wait_ms);
    for (const QPointer<detail::AiWorker>& worker : std::as_const(m_retired)) {
        if (worker)
            worker->requestInterruption();
    }
    for (const QPointer<detail::AiWorker>& worker : std::as_const(m_retired)) {
        if (worker)
            worker->wait(deadline);
    }
}

}  // namespace zorvane

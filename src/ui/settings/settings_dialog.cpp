/*
 * Builds a settings window in which a list on the left selects one of six stacked pages, and the
 * window's height follows the page on show. The list row doubles as the page index, so labels,
 * pages and the Page values must keep one order. A row change runs _on_page_changed, which swaps
 * the page and calls _fit_dialog_size; the embedded editors ask for the same refit when their size
 * changes. Theme, autostart and refresh choices take effect as they are toggled, while the model
 * settings wait for their save button. With an empty settings path the theme and refresh choices
 * are still applied and announced but not stored.
 */
#include "ui/settings/settings_dialog.h"

#include "ai/ai_client.h"
#include "models/errors.h"
#include "platform/autostart.h"
#include "platform/executable.h"
#include "storage/config_location.h"
#include "storage/ui_settings.h"
#include "ui/settings/config_dialog.h"
#include "ui/common/message_box.h"
#include "ui/settings/display_options_box.h"
#include "ui/settings/watchlist_editor.h"
#include "ui/settings/price_alert_editor.h"
#include "ui/common/styles.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

namespace zorvane {
namespace {

const QString AI_TITLE = QStringLiteral("模型配置");

// The key the user typed must never reach the screen, whatever a credential store
// puts into its error text.
QString without_secret(QString message, const QString& secret)
{
    // Trimmed, so that a key typed with stray spaces around it is still found where the error text
    // quotes it without them.
    const QString key = secret.trimmed();
    // QString::replace with an empty search string matches at every position, so without this
    // check an empty key would scatter the mask through the whole message.
    if (!key.isEmpty())
        message.replace(key, QStringLiteral("******"));
    return message;
}

// The platform style draws an unchecked radio button as a dark disc, and a check box as
// a frame barely apart from the page, that vanish on the dark panel; a ring or a box and
// a mark in the palette's own colours read in both themes.
QString indicator_style()
{
    const ThemeColors& t = current_theme();
    // Any theme not named "light" gets the dark check mark. A style sheet can only take the mark
    // as an image, hence one picture per theme instead of a palette colour.
    const QString check = t.name == u"light" ? QStringLiteral(":/zorvane/indicators/check-light.png")
                                             : QStringLiteral(":/zorvane/indicators/check-dark.png");
    // The radio's radius of 7 is half of its 12 px plus the two 1 px borders (14 / 2), which
    // rounds the box into a full circle. The gradient paints the dot: text colour up to 0.45 of
    // the radius, field background from 0.55, and the short ramp between them smooths the edge.
    return QStringLiteral(
               "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 7px;"
               " border: 1px solid %1; background-color: %2; }"
               " QRadioButton::indicator:hover { border-color: %3; }"
               " QRadioButton::indicator:checked { border-color: %3; background-color: qradialgradient("
               "cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 %3, stop: 0.45 %3, stop: 0.55 %2,"
               " stop: 1 %2); }"
               " QCheckBox { color: %3; font-size: 12px; spacing: 8px; }"
               " QCheckBox::indicator { width: 12px; height: 12px; border-radius: 2px;"
               " border: 1px solid %1; background-color: %2; }"
               " QCheckBox::indicator:hover { border-color: %3; }"
               " QCheckBox::indicator:checked { border-color: %3; image: url(%4); }")
        .arg(t.muted, t.input_bg, t.text, check);
}

}  // namespace

SettingsDialog::SettingsDialog(LocalHoldingsProvider* provider, const QString& settings_path, QWidget* parent)
    : QDialog(parent), m_settings_path(settings_path)
{
    setWindowTitle(QStringLiteral("设置"));
    // Added to the flags the dialog already has, since setWindowFlags replaces the whole set.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setFixedWidth(DIALOG_W);
    setStyleSheet(dialog_style());

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_nav = new QListWidget(this);
    m_nav->setFixedWidth(NAV_W);
    m_nav->setTextElideMode(Qt::ElideNone);
    m_nav->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its size hint then follows its items instead of Qt's generic 192 px, so a
    // short page really gets a short dialog.
    m_nav->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // These entries must stay in the order in which the pages are added below: row 3 here opens
    // the widget at index 3 of the stack.
    for (const QString& text : {QStringLiteral("配置账户"), QStringLiteral("模型配置"), QStringLiteral("模式切换"),
                                QStringLiteral("价格提醒"), QStringLiteral("自选"), QStringLiteral("关于我们")}) {
        auto* item = new QListWidgetItem(text, m_nav);
        item->setTextAlignment(Qt::AlignCenter);
    }
    // Selected before currentRowChanged is connected, as the pages the handler works on do not
    // exist yet. The call at the end of the constructor makes up for the missed signal.
    m_nav->setCurrentRow(PAGE_ACCOUNT);
    root->addWidget(m_nav);

    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages, 1);
    m_pages->addWidget(_build_account_page(provider));
    m_pages->addWidget(_build_ai_page());
    m_pages->addWidget(_build_theme_page());
    m_pages->addWidget(_build_alerts_page());
    m_pages->addWidget(_build_watchlist_page());
    m_pages->addWidget(_build_about_page());

    // Every push button here has its own job; none may answer Enter typed into a field.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // QDialog makes its push buttons auto-default unless told otherwise. findChildren searches
        // recursively, so this also covers the buttons inside the embedded editors, but only those
        // that exist by now; a button created later has to be handled where it is made.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(m_nav, &QListWidget::currentRowChanged, this, &SettingsDialog::_on_page_changed);
    // Called by hand so that the first page gets its size policy and the dialog its height without
    // waiting for a click.
    _on_page_changed(m_nav->currentRow());
}

QWidget* SettingsDialog::_build_account_page(LocalHoldingsProvider* provider)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // These margins are not part of the editor's preferred_height(); _fit_dialog_size adds PAD_Y
    // for them, so the two have to change together.
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(0);
    m_account = new AccountConfigWidget(provider, page);
    layout->addWidget(m_account);
    connect(m_account, &AccountConfigWidget::saved, this, &SettingsDialog::holdings_saved);
    connect(m_account, &AccountConfigWidget::pick_analyze_requested, this, &SettingsDialog::pick_analyze_requested);
    // The refit measures whichever page is on show, so a signal from this widget while another
    // page is open does no harm.
    connect(m_account, &AccountConfigWidget::size_changed, this, &SettingsDialog::_fit_dialog_size);
    return page;
}

QWidget* SettingsDialog::_build_ai_page()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* hint = new QLabel(QStringLiteral("填写任意 OpenAI 兼容接口（DeepSeek、通义、OpenAI 等）。"
                                           "本机模型服务（localhost、127.0.0.1 等本机地址）可不填 API Key。"),
                            page);
    hint->setObjectName(QStringLiteral("AboutBody"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* form = new QFormLayout;
    form->setSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_api_base = new QLineEdit(page);
    m_api_base->setObjectName(QStringLiteral("AiBaseEdit"));
    // The default address is only a placeholder: the field itself stays empty, and an empty text
    // is what gets saved.
    m_api_base->setPlaceholderText(QString::fromLatin1(DEFAULT_AI_API_BASE));
    m_api_key = new QLineEdit(page);
    m_api_key->setObjectName(QStringLiteral("AiKeyEdit"));
    m_api_key->setEchoMode(QLineEdit::Password);
    m_api_key->setPlaceholderText(QStringLiteral("API Key"));
    m_model = new QLineEdit(page);
    m_model->setObjectName(QStringLiteral("AiModelEdit"));
    m_model->setPlaceholderText(QStringLiteral("deepseek-v4-flash / gpt-4o-mini …"));
    // The first element spells out std::pair so that the braces after it can be converted to the
    // same type.
    for (auto [text, field] : {std::pair{"Base URL", m_api_base}, {"API Key", m_api_key}, {"模型", m_model}}) {
        // A label as tall as its field, so the text sits level with the field's text.
        auto* label = new QLabel(QString::fromUtf8(text), page);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        form->addRow(label, field);
    }
    layout->addLayout(form);

    if (!m_settings_path.isEmpty()) {
        const AiSettings ai = get_ai_settings(m_settings_path);
        m_api_base->setText(ai.api_base);
        m_api_key->setText(ai.api_key);
        m_model->setText(ai.model);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("保存"), page);
    save->setObjectName(QStringLiteral("AiSaveBtn"));
    connect(save, &QPushButton::clicked, this, &SettingsDialog::_save_ai_settings);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return page;
}

QWidget* SettingsDialog::_build_theme_page()
{
    auto* page = new QWidget(this);
    // Kept because this page has a style sheet and a height rule of its own, which _restyle and
    // _fit_dialog_size need to reach.
    m_theme_page = page;
    page->setStyleSheet(indicator_style());
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("选择界面外观模式："), page));

    m_dark = new QRadioButton(QStringLiteral("暗黑模式"), page);
    m_light = new QRadioButton(QStringLiteral("明亮模式"), page);
    m_system = new QRadioButton(QStringLiteral("跟随系统"), page);
    m_theme_group = new QButtonGroup(this);
    m_theme_group->setExclusive(true);
    for (QRadioButton* button : {m_dark, m_light, m_system}) {
        m_theme_group->addButton(button);
        layout->addWidget(button);
    }
    // Whether the program starts at login is read from the system each time, never stored.
    m_autostart = new QCheckBox(QStringLiteral("开机自动启动"), page);
    m_autostart->setObjectName(QStringLiteral("AutostartCheck"));
    // Set before the signal is connected, so that showing the current state does not write it back
    // to the system.
    m_autostart->setChecked(autostart_enabled());
    connect(m_autostart, &QCheckBox::toggled, this, &SettingsDialog::_on_autostart_toggled);
    layout->addWidget(m_autostart);
    layout->addSpacing(8);
    m_pause_outside = new QCheckBox(QStringLiteral("休市时降低刷新频率"), page);
    m_pause_outside->setToolTip(QStringLiteral("交易时段之外每分钟刷新一次行情"));
    // Without a settings file the box starts ticked, and the short circuit keeps the getter from
    // being called with an empty path.
    m_pause_outside->setChecked(m_settings_path.isEmpty() || get_pause_outside_sessions(m_settings_path));
    connect(m_pause_outside, &QCheckBox::toggled, this, &SettingsDialog::_on_pause_toggled);
    layout->addWidget(m_pause_outside);
    layout->addSpacing(8);
    auto* display = new DisplayOptionsBox(m_settings_path, page);
    connect(display, &DisplayOptionsBox::changed, this, &SettingsDialog::display_changed);
    layout->addWidget(display);
    layout->addStretch(1);

    // Without a settings file the choice in force for this session is shown. Any value other than
    // "light" or "system" ends up as dark.
    const QString pref = m_settings_path.isEmpty() ? current_theme_pref() : get_theme(m_settings_path);
    if (pref == u"light")
        m_light->setChecked(true);
    else if (pref == u"system")
        m_system->setChecked(true);
    else
        m_dark->setChecked(true);
    // Connected only now, so that building the page applies no theme.
    for (QRadioButton* button : {m_dark, m_light, m_system})
        connect(button, &QRadioButton::toggled, this, &SettingsDialog::_on_theme_toggled);
    return page;
}

QWidget* SettingsDialog::_build_alerts_page()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(0);
    m_alerts = new PriceAlertEditor(m_settings_path, page);
    layout->addWidget(m_alerts);
    connect(m_alerts, &PriceAlertEditor::saved, this, &SettingsDialog::price_alerts_saved);
    connect(m_alerts, &PriceAlertEditor::size_changed, this, &SettingsDialog::_fit_dialog_size);
    return page;
}

QWidget* SettingsDialog::_build_watchlist_page()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(0);
    m_watchlist = new WatchlistEditor(m_settings_path, page);
    layout->addWidget(m_watchlist);
    // A saved watchlist leaves the dialog as display_changed, the signal the display options box
    // also uses, so a receiver cannot tell which of the two changed.
    connect(m_watchlist, &WatchlistEditor::saved, this, &SettingsDialog::display_changed);
    connect(m_watchlist, &WatchlistEditor::size_changed, this, &SettingsDialog::_fit_dialog_size);
    return page;
}

QWidget* SettingsDialog::_build_about_page()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    m_about = new QLabel(page);
    m_about->setObjectName(QStringLiteral("AboutBody"));
    m_about->setTextFormat(Qt::PlainText);
    m_about->setWordWrap(true);
    m_about->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // ZORVANE_VERSION must expand to a string literal, because QStringLiteral works only on
    // literals.
    m_about->setText(
        QStringLiteral("本软件仅提供股票信息查看，无任何投资建议；\n当前版本：%1").arg(QStringLiteral(ZORVANE_VERSION)));
    layout->addWidget(m_about);

    // Where the holdings and settings live, so the user can find and back them up; a
    // read-only line keeps a long path selectable and scrollable.
    layout->addSpacing(8);
    auto* folder_caption = new QLabel(QStringLiteral("配置文件夹："), page);
    folder_caption->setObjectName(QStringLiteral("AboutBody"));
    layout->addWidget(folder_caption);
    const QString folder = m_settings_path.isEmpty() ? config_dir() : QFileInfo(m_settings_path).absolutePath();
    auto* folder_line = new QLineEdit(QDir::toNativeSeparators(folder), page);
    folder_line->setObjectName(QStringLiteral("ConfigFolder"));
    folder_line->setReadOnly(true);
    // Setting a text leaves the cursor at its end; moving it back shows a long path from its
    // beginning.
    folder_line->setCursorPosition(0);
    layout->addWidget(folder_line);
    layout->addStretch(1);
    return page;
}

// The list reports -1 when no row is current; the page on show then stays as it is.
void SettingsDialog::_on_page_changed(int row)
{
    if (row < 0)
        return;
    m_pages->setCurrentIndex(row);
    // Only the page on show may hold the dialog's height up: a long holdings table must
    // not keep the theme page tall.
    for (int i = 0; i < m_pages->count(); ++i) {
        // A stacked layout counts an Ignored page as zero in its size hint and minimum. The
        // visible page needs Preferred back, or its own size would not count either.
        const auto policy = i == row ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_pages->widget(i)->setSizePolicy(policy, policy);
    }
    _fit_dialog_size();
}

// Picks the height from the page on show, the navigation list and a floor of 160, whichever is
// largest. The model page asks for 220, so a list hint of 180 gives 220; a page asking for 170
// beside that same list gives 180. The width never changes.
void SettingsDialog::_fit_dialog_size()
{
    int content = 0;
    switch (m_pages->currentIndex()) {
    case PAGE_ACCOUNT:
        content = m_account->preferred_height() + PAD_Y;
        break;
    case PAGE_AI:
        content = 220;
        break;
    case PAGE_THEME:
        // The three choices fit 160; the refresh switch below them may need more.
        content = std::max(160, m_theme_page->sizeHint().height());
        break;
    case PAGE_ALERTS:
        // Like the holdings page: as tall as the rows shown, with the page's margins.
        content = m_alerts->preferred_height() + PAD_Y;
        break;
    case PAGE_WATCHLIST:
        content = m_watchlist->preferred_height() + PAD_Y;
        break;
    default:
        // The about page has no editor to ask, so its layout's own hint, margins included, is
        // used.
        content = m_pages->widget(PAGE_ABOUT)->layout()->sizeHint().height();
        break;
    }
    const int nav = std::max(m_nav->sizeHint().height(), 144);
    const int height = std::max({content, nav, 160});
    // The page's new minimum must reach the dialog before the resize, or the old one
    // (a taller page, a longer table) clamps it: layouts pass such changes up only
    // through posted events.
    m_pages->updateGeometry();
    // Applies the pending layout change at once; the resize below would otherwise still be held to
    // the old minimum.
    layout()->activate();
    resize(DIALOG_W, height);
}

// Switching from one choice to another fires this twice, once for the button going off and once
// for the one going on. Only the second call acts, so the theme is applied and stored once.
void SettingsDialog::_on_theme_toggled(bool checked)
{
    if (!checked)
        return;
    const QString pref = m_system->isChecked()  ? QStringLiteral("system")
                         : m_light->isChecked() ? QStringLiteral("light")
                                                : QStringLiteral("dark");
    // Comes before _restyle, which builds its style sheets from the current theme.
    set_theme(pref);
    QString store_error;
    if (!m_settings_path.isEmpty()) {
        try {
            set_theme_pref(m_settings_path, pref);
        } catch (const std::exception& e) {
            // Kept rather than shown here, so that the dialog is restyled and theme_changed has
            // gone out before the warning appears.
            store_error = error_text(e);
        }
    }
    _restyle();
    emit theme_changed(pref);
    _fit_dialog_size();
    // The theme stays applied for this session even when it could not be remembered.
    if (!store_error.isEmpty())
        message_box::warning(this, QStringLiteral("模式切换"),
                             QStringLiteral("界面模式已切换，但未能保存这一选择：\n") + store_error);
}

// Stores the choice first and announces it only if that worked; with an empty path there is
// nothing to store and it is announced directly.
void SettingsDialog::_on_pause_toggled(bool checked)
{
    if (!m_settings_path.isEmpty()) {
        try {
            set_pause_outside_sessions(m_settings_path, checked);
        } catch (const std::exception& e) {
            message_box::warning(this, QStringLiteral("刷新频率"),
                                 QStringLiteral("未能保存这一选择：\n") + error_text(e));
            // Without the blocker, putting the box back would re-enter this handler and try to
            // store the opposite value. The return that follows skips the signal, so listeners
            // keep the setting they had.
            const QSignalBlocker block(m_pause_outside);
            m_pause_outside->setChecked(!checked);
            return;
        }
    }
    emit pause_outside_sessions_changed(checked);
}

void SettingsDialog::_save_ai_settings()
{
    if (m_settings_path.isEmpty()) {
        message_box::warning(this, AI_TITLE, QStringLiteral("未找到本地设置文件，无法保存。"));
        return;
    }
    // Read once, so that the key checked, the key stored and the key masked in an error are the
    // same text.
    const QString key = m_api_key->text();
    // A key never travels in clear text to another machine.
    const QString base =
        m_api_base->text().trimmed().isEmpty() ? QString::fromLatin1(DEFAULT_AI_API_BASE) : m_api_base->text();
    // The check runs on the address that would really be used: an empty field stands for the
    // default one. A non-empty result is the message to show, and nothing is written in that case.
    if (const QString problem = key_transport_problem(base, key); !problem.isEmpty()) {
        message_box::warning(this, AI_TITLE, problem);
        return;
    }
    try {
        // Passes the address field as typed, not the default substituted for the check, so an
        // empty field stays empty in the settings.
        set_ai_settings(m_settings_path, m_api_base->text(), key, m_model->text());
    } catch (const std::exception& e) {
        message_box::warning(this, AI_TITLE, without_secret(error_text(e), key));
        return;
    }
    message_box::information(this, AI_TITLE, QStringLiteral("模型配置已保存。"));
}

void SettingsDialog::_on_autostart_toggled(bool checked)
{
    try {
        set_autostart(checked, executable_path());
    } catch (const std::exception& e) {
        message_box::warning(this, QStringLiteral("开机自动启动"), error_text(e));
    }
    // Show what the system now holds, whether or not the change went through.
    const QSignalBlocker blocker(m_autostart);
    // If ticking the box failed and autostart is still off, this unticks it again. The blocker
    // keeps that correction from calling set_autostart a second time.
    m_autostart->setChecked(autostart_enabled());
}

void SettingsDialog::_restyle()
{
    setStyleSheet(dialog_style());
    // The indicator colours are written into this sheet as text, so a new theme reaches them only
    // when the sheet is built again.
    m_theme_page->setStyleSheet(indicator_style());
    m_account->apply_theme();
    m_alerts->apply_theme();
    apply_native_titlebar(this, current_theme().name == u"dark");
}

// Goes through the list instead of the stack, so that the highlighted row, the page and the height
// change together. Asking for the page already on show emits no signal and changes nothing.
void SettingsDialog::show_page(Page page)
{
    m_nav->setCurrentRow(int(page));
}

// A fixed light or dark choice ignores the system. The new theme must already be the current one
// when this is called, since it only repaints: it neither switches nor stores a theme, and emits
// no theme_changed.
void SettingsDialog::refresh_for_system_theme()
{
    if (current_theme_pref() != u"system")
        return;
    _restyle();
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    apply_native_titlebar(this, current_theme().name == u"dark");
    // Measured again on each show, because size hints taken before the widgets were polished with
    // their style sheets can differ from the final ones.
    _fit_dialog_size();
}

}  // namespace zorvane

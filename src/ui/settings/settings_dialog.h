#pragma once

// The program's only settings window: a narrow navigation list on the left and six
// pages on the right (holdings, AI service, theme, price alerts, watchlist, about). There is no OK or
// Cancel: the holdings, the AI settings and the price alerts each have their own "保存",
// and a theme takes effect and is stored the moment it is chosen. What happened is reported through signals; the
// controller does the rest (reloading holdings, re-theming its windows, pick analyses).

#include <QDialog>
#include <QString>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QCheckBox;
class QRadioButton;
class QStackedWidget;

namespace zorvane {

class AccountConfigWidget;
class LocalHoldingsProvider;
class PriceAlertEditor;
class WatchlistEditor;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_W = 487;  // fixed width of the dialog
    static constexpr int NAV_W = 77;      // fixed width of the navigation list
    static constexpr int PAD_Y = 24;      // added to the holdings editor's preferred height

    enum Page { PAGE_ACCOUNT = 0, PAGE_AI = 1, PAGE_THEME = 2, PAGE_ALERTS = 3, PAGE_WATCHLIST = 4, PAGE_ABOUT = 5 };

    // `settings_path` is the preferences file (ui_settings.json); empty means none, and
    // then nothing is read from or stored to it. The provider must outlive the dialog.
    explicit SettingsDialog(LocalHoldingsProvider* provider, const QString& settings_path = QString(),
                            QWidget* parent = nullptr);

    // Re-styles the dialog after the controller applied a changed system colour scheme;
    // does nothing unless the preference in force is "system". Emits and stores nothing.
    void refresh_for_system_theme();
    // Switches to one of the pages.
    void show_page(Page page);

signals:
    // The user chose a theme: "dark", "light" or "system" (already applied and stored).
    void theme_changed(const QString& name);
    // The holdings editor wrote the holdings file.
    void holdings_saved();
    // The price alerts page wrote the alerts to the preferences file.
    void price_alerts_saved();
    // The user turned slower refreshing outside the trading sessions on or off.
    void pause_outside_sessions_changed(bool enabled);
    // A choice of look (colour convention, ball, indices, watchlist) was stored.
    void display_changed();
    // The holdings editor's pick field named a stock (six-digit code).
    void pick_analyze_requested(const QString& code, std::optional<double> total_capital, const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _build_account_page(LocalHoldingsProvider* provider);
    QWidget* _build_ai_page();
    QWidget* _build_theme_page();
    QWidget* _build_alerts_page();
    QWidget* _build_watchlist_page();
    QWidget* _build_about_page();
    void _on_page_changed(int row);
    void _fit_dialog_size();
    void _on_theme_toggled(bool checked);
    void _on_pause_toggled(bool checked);
    void _save_ai_settings();
    void _on_autostart_toggled(bool checked);
    void _restyle();

    QString m_settings_path;
    QListWidget* m_nav = nullptr;
    QStackedWidget* m_pages = nullptr;
    AccountConfigWidget* m_account = nullptr;
    PriceAlertEditor* m_alerts = nullptr;
    WatchlistEditor* m_watchlist = nullptr;
    QLineEdit* m_api_base = nullptr;
    QLineEdit* m_api_key = nullptr;
    QLineEdit* m_model = nullptr;
    QRadioButton* m_dark = nullptr;
    QRadioButton* m_light = nullptr;
    QRadioButton* m_system = nullptr;
    QButtonGroup* m_theme_group = nullptr;
    QWidget* m_theme_page = nullptr;
    QCheckBox* m_autostart = nullptr;
    QCheckBox* m_pause_outside = nullptr;
    QLabel* m_about = nullptr;
};

}  // namespace zorvane

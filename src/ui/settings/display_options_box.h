#pragma once

// The look of the ball and the panel on the settings dialog's theme page: the colour
// convention (红涨绿跌 / 绿涨红跌), the ball's size, opacity and figure, and the indices
// of the panel's index line. Each choice is stored the moment it is made; changed() then
// tells the controller to apply it.

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace zorvane {

class DisplayOptionsBox : public QWidget {
    Q_OBJECT
public:
    // `settings_path` is the preferences file; empty means none (choices then apply to
    // nothing and are not stored).
    explicit DisplayOptionsBox(const QString& settings_path, QWidget* parent = nullptr);

    QRadioButton* red_up_button() const { return m_red_up; }
    QRadioButton* green_up_button() const { return m_green_up; }
    QRadioButton* size_button(int index) const;  // 0 小, 1 中, 2 大
    QSlider* opacity_slider() const { return m_opacity; }
    QComboBox* shows_box() const { return m_shows; }
    QLineEdit* indices_edit() const { return m_indices; }

signals:
    void changed();

private:
    void store_convention();
    void store_ball();
    void store_indices();
    // Runs one store; tells the user once when the file cannot be written.
    template <typename F>
    void store(F&& write);

    QString m_settings_path;
    QRadioButton* m_red_up = nullptr;
    QRadioButton* m_green_up = nullptr;
    QButtonGroup* m_size_group = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacity_value = nullptr;
    QComboBox* m_shows = nullptr;
    QLineEdit* m_indices = nullptr;
    bool m_warned = false;
};

}  // namespace zorvane

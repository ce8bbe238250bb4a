/*
 * Builds a form for the look of the ball and the index line, fills it from the preferences file,
 * and writes each choice back as soon as it is made. The widgets themselves hold the current
 * choices: a store method reads them and hands its write to store(), which catches a failure and
 * emits changed(). The signals are connected after the widgets are filled, so loading writes
 * nothing. With an empty path the form starts from defaults, and only the colour convention is
 * still passed on.
 */
#include "ui/settings/display_options_box.h"

#include "storage/display_prefs.h"
#include "ui/common/message_box.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <exception>

namespace zorvane {
namespace {

// Adding a widget to the layout makes the row its parent, whatever parent it was created with. The
// stretch at the end keeps the widgets packed to the left.
QWidget* row_of(QWidget* parent, const QList<QWidget*>& widgets)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* w : widgets)
        layout->addWidget(w);
    layout->addStretch(1);
    return row;
}

}  // namespace

DisplayOptionsBox::DisplayOptionsBox(const QString& settings_path, QWidget* parent)
    : QWidget(parent), m_settings_path(settings_path)
{
    setObjectName(QStringLiteral("DisplayOptions"));
    const BallOptions ball = settings_path.isEmpty() ? BallOptions{} : get_ball_options(settings_path);
    const ColorConvention convention =
        settings_path.isEmpty() ? color_convention() : get_color_convention(settings_path);

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_red_up = new QRadioButton(QStringLiteral("红涨绿跌"), this);
    m_green_up = new QRadioButton(QStringLiteral("绿涨红跌"), this);
    m_red_up->setObjectName(QStringLiteral("RedUpRadio"));
    m_green_up->setObjectName(QStringLiteral("GreenUpRadio"));
    // Makes the two buttons exclusive, so checking one unchecks the other.
    auto* convention_group = new QButtonGroup(this);
    convention_group->addButton(m_red_up);
    convention_group->addButton(m_green_up);
    (convention == ColorConvention::GreenUp ? m_green_up : m_red_up)->setChecked(true);
    form->addRow(QStringLiteral("颜色习惯"), row_of(this, {m_red_up, m_green_up}));

    m_size_group = new QButtonGroup(this);
    QList<QWidget*> sizes;
    const QStringList size_names{QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大")};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(size_names.at(i), this);
        button->setObjectName(QStringLiteral("BallSizeRadio%1").arg(i));
        // The button's id is its place in size_names and is cast to and from BallSize, so both
        // must keep the same order, 0 to 2.
        m_size_group->addButton(button, i);
        sizes.append(button);
    }
    m_size_group->button(int(ball.size))->setChecked(true);
    form->addRow(QStringLiteral("悬浮球大小"), row_of(this, sizes));

    m_opacity = new QSlider(Qt::Horizontal, this);
    m_opacity->setObjectName(QStringLiteral("BallOpacitySlider"));
    // The range must come before the value: a new slider ends at 99, so a stored opacity of 100
    // would be cut to 99.
    m_opacity->setRange(MIN_BALL_OPACITY, 100);
    m_opacity->setSingleStep(5);
    m_opacity->setPageStep(10);
    m_opacity->setValue(ball.opacity);
    m_opacity_value = new QLabel(QStringLiteral("%1%").arg(ball.opacity), this);
    // Reserves room for the widest text, so the slider keeps its length when the label goes from
    // 99% to 100%.
    m_opacity_value->setMinimumWidth(m_opacity_value->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    auto* opacity_row = new QWidget(this);
    auto* opacity_layout = new QHBoxLayout(opacity_row);
    opacity_layout->setContentsMargins(0, 0, 0, 0);
    opacity_layout->addWidget(m_opacity, 1);
    opacity_layout->addWidget(m_opacity_value);
    form->addRow(QStringLiteral("透明度"), opacity_row);

    m_shows = new QComboBox(this);
    m_shows->setObjectName(QStringLiteral("BallShowsBox"));
    m_shows->addItems({QStringLiteral("今日盈亏"), QStringLiteral("今日涨跌幅"), QStringLiteral("持仓盈亏")});
    // The list position is the BallShows value, here and in store_ball(), so the entries must stay
    // in the order of that enum.
    m_shows->setCurrentIndex(int(ball.shows));
    form->addRow(QStringLiteral("悬浮球显示"), m_shows);

    m_indices = new QLineEdit(this);
    m_indices->setObjectName(QStringLiteral("IndicesEdit"));
    m_indices->setPlaceholderText(QStringLiteral("留空则不显示指数行"));
    m_indices->setToolTip(QStringLiteral("指数代码，以逗号分隔，如 sh000001, sz399001, sz399006"));
    m_indices->setText(
        (settings_path.isEmpty() ? DEFAULT_INDICES : get_indices(settings_path)).join(QStringLiteral(", ")));
    form->addRow(QStringLiteral("指数"), m_indices);

    // Switching the convention toggles both buttons, one off and one on. Acting on the one that
    // goes on gives a single store per switch.
    connect(m_red_up, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            store_convention();
    });
    connect(m_green_up, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            store_convention();
    });
    connect(m_size_group, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            store_ball();
    });
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        m_opacity_value->setText(QStringLiteral("%1%").arg(value));
        store_ball();
    });
    connect(m_shows, &QComboBox::currentIndexChanged, this, [this] { store_ball(); });
    connect(m_indices, &QLineEdit::editingFinished, this, &DisplayOptionsBox::store_indices);
}

QRadioButton* DisplayOptionsBox::size_button(int index) const
{
    return qobject_cast<QRadioButton*>(m_size_group->button(index));
}

// Defined here and not in the header, so it can be instantiated only from this file. A failed
// write still ends in changed(); an empty path returns before it.
template <typename F>
void DisplayOptionsBox::store(F&& write)
{
    if (m_settings_path.isEmpty())
        return;
    try {
        write();
    } catch (const std::exception& e) {
        // The choice still holds for this run; say once that it was not kept.
        if (!m_warned) {
            // Set before the box opens, so a further failure while it is up brings no second one.
            // The flag is not reset, which also keeps a slider drag from warning at each value.
            m_warned = true;
            message_box::warning(this, QStringLiteral("模式切换"),
                                 QStringLiteral("外观已更改，但未能保存这一选择：\n") + QString::fromUtf8(e.what()));
        }
    }
    emit changed();
}

void DisplayOptionsBox::store_convention()
{
    const ColorConvention convention = m_green_up->isChecked() ? ColorConvention::GreenUp : ColorConvention::RedUp;
    // store() would return without emitting changed(), so the convention is set directly here when
    // there is no preferences file.
    if (m_settings_path.isEmpty()) {
        set_color_convention(convention);
        emit changed();
        return;
    }
    store([&] { set_color_convention_pref(m_settings_path, convention); });
}

void DisplayOptionsBox::store_ball()
{
    // The options are written as a whole, so all three are read from the widgets whichever one
    // changed. With nothing selected the id or index is -1, which max() turns into the first
    // choice.
    BallOptions options;
    options.size = BallSize(std::max(0, m_size_group->checkedId()));
    options.opacity = m_opacity->value();
    options.shows = BallShows(std::max(0, m_shows->currentIndex()));
    store([&] { set_ball_options(m_settings_path, options); });
}

void DisplayOptionsBox::store_indices()
{
    // Splits on runs of ASCII commas, full-width commas and white space, so "sh000001， sz399001"
    // gives two parts. A blank field gives an empty list, which is stored as such and stands for
    // no index line.
    const QStringList parts =
        m_indices->text().split(QRegularExpression(QStringLiteral("[,，\\s]+")), Qt::SkipEmptyParts);
    QStringList symbols;
    QStringList rejected;
    for (const QString& part : parts) {
        if (const std::optional<QString> symbol = normalise_index_symbol(part))
            symbols.append(*symbol);
        else
            rejected.append(part);
    }
    // One unknown part stops the whole edit: nothing is stored, and the text stays in the field to
    // be corrected.
    if (!rejected.isEmpty()) {
        message_box::warning(this, QStringLiteral("指数"),
                             QStringLiteral("无法识别的指数代码：%1\n请写成市场前缀加六位数字，如 sh000001。")
                                 .arg(rejected.join(QStringLiteral("、"))));
        return;
    }
    // editingFinished also comes when the field merely loses focus, so an unchanged list is
    // neither written nor announced. The comparison uses normalised symbols and their order, so a
    // reordering counts as a change.
    if (!m_settings_path.isEmpty() && symbols == get_indices(m_settings_path))
        return;
    store([&] { set_indices(m_settings_path, symbols); });
}

}  // namespace zorvane

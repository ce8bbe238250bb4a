/*
 * Builds and runs the program's modal message dialogs. The three public calls differ only in the
 * standard icon they hand to show(), which creates a CenterMessageDialog on the stack, blocks in
 * exec() and passes its result back. The constructor lays out the dialog with the theme current at
 * that moment; showEvent() then colours the title bar and brings the window to the front.
 */
#include "ui/common/message_box.h"

#include "ui/common/styles.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvane {
namespace detail {

CenterMessageDialog::CenterMessageDialog(QWidget* parent, const QString& title, const QString& text,
                                         QStyle::StandardPixmap icon)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(dialog_style());
    setMinimumSize(280, 140);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(10);
    // This stretch and the equal one after the message share the spare height, which centres icon
    // and text while the button row stays at the bottom.
    layout->addStretch(1);

    auto* icon_label = new QLabel(this);
    if (QStyle* s = style())
        icon_label->setPixmap(s->standardIcon(icon, nullptr, this).pixmap(28, 28));
    icon_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_label, 0, Qt::AlignHCenter);

    // Messages carry file names and texts from web services: never read them as markup.
    auto* message = new QLabel(this);
    message->setTextFormat(Qt::PlainText);
    message->setText(text);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label spans the dialog's width and centres its lines itself: a label aligned in
    // the layout keeps its one-line width hint, and a wrapped message then loses its tail.
    layout->addWidget(message);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    ok->setFixedWidth(72);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    buttons->addStretch();
    layout->addLayout(buttons);

    if (parent && !parent->windowIcon().isNull())
        setWindowIcon(parent->windowIcon());
}

void CenterMessageDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The style sheet does not reach the native title bar, so it takes its light or dark look
    // here, from the theme current when the dialog is shown.
    apply_native_titlebar(this, current_theme().name == u"dark");
    raise();
    activateWindow();
}

}  // namespace detail

namespace message_box {
namespace {

int show(QWidget* parent, const QString& title, const QString& text, QStyle::StandardPixmap icon)
{
    // exec() runs its own event loop, so timers and queued signals are still delivered while the
    // caller waits here.
    detail::CenterMessageDialog dialog(parent, title, text, icon);
    return dialog.exec();
}

}  // namespace

int information(QWidget* parent, const QString& title, const QString& text)
{
    return show(parent, title, text, QStyle::SP_MessageBoxInformation);
}

int warning(QWidget* parent, const QString& title, const QString& text)
{
    return show(parent, title, text, QStyle::SP_MessageBoxWarning);
}

int critical(QWidget* parent, const QString& title, const QString& text)
{
    return show(parent, title, text, QStyle::SP_MessageBoxCritical);
}

}  // namespace message_box
}  // namespace zorvane

#pragma once

#include <QDialog>
#include <QString>
#include <QStyle>

namespace zorvane {

namespace detail {

// A modal dialog with its icon and text centred both ways and one centred "确定" button,
// on top of all windows, styled like the other dialogs. Built anew for every message.
class CenterMessageDialog : public QDialog {
    Q_OBJECT
public:
    CenterMessageDialog(QWidget* parent, const QString& title, const QString& text, QStyle::StandardPixmap icon);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace detail

// Every message the program shows in a dialog. Each call blocks until the dialog
// closes and returns QDialog::Accepted (1) for "确定" or Enter, QDialog::Rejected (0) for
// Escape or the title bar's close button. `parent` may be null: the dialog then centres
// on the screen and keeps the application's icon. The text is shown as plain text.
namespace message_box {

int information(QWidget* parent, const QString& title, const QString& text);
int warning(QWidget* parent, const QString& title, const QString& text);
int critical(QWidget* parent, const QString& title, const QString& text);

}  // namespace message_box

}  // namespace zorvane

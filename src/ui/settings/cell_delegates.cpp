#include "ui/settings/cell_delegates.h"

#include "holdings/local.h"
#include "models/clock.h"
#include "ui/common/styles.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

namespace zorvane {

namespace {

// The cell editors fill exactly their cell: the dialog's sheet would make a line edit
// taller than a table row, and the row would cut it off.
QString compact_editor_sheet()
{
    const ThemeColors& t = current_theme();
    return QStringLiteral(
               "QLineEdit { background-color: %1; color: %2; border: 1px solid %3;"
               " selection-background-color: %3; selection-color: %2;"
               " border-radius: 0px; padding: 0px 2px; min-height: 0px; font-size: 11px; }")
        .arg(t.input_bg, t.text, t.sel_bg);
}

void select_year(QLineEdit* edit)
{
    edit->setSelection(4, -4);  // the year, with the caret at its start
}

}  // namespace

namespace detail {

QWidget* CompactTextDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setAlignment(Qt::AlignCenter);
    editor->setFrame(true);
    editor->setStyleSheet(compact_editor_sheet());
    return editor;
}

QWidget* FixedDateDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    auto* editor = qobject_cast<QLineEdit*>(CompactTextDelegate::createEditor(parent, option, index));
    editor->setInputMask(QStringLiteral("0000-00-00"));
    return editor;
}

void FixedDateDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString().trimmed();
    QString shown = today_local().toString(QStringLiteral("yyyy-MM-dd"));
    if (!text.isEmpty() && text != DATE_PLACEHOLDER) {
        if (const auto date = normalize_bought_date(text))
            shown = *date;
    }
    edit->setText(shown);
    select_year(edit);
    // The view selects an editor's whole text once it has filled it; select the year
    // again after that, so typing replaces the year first.
    QTimer::singleShot(0, edit, [edit] { select_year(edit); });
}

void FixedDateDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // The mask keeps blanks where digits are missing and text() drops them, so an
    // incomplete date no longer has the full shape. It is never completed by guessing;
    // the cell keeps what it had (a slip of the keyboard must not cost a good date), and
    // only a date with every digit deleted empties the cell on purpose.
    static const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    const QString text = edit->text().trimmed();
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    const bool valid = edit->hasAcceptableInput() && shape.match(text).hasMatch() && date.isValid();
    if (valid) {
        model->setData(index, false, PLACEHOLDER_ROLE);
        model->setData(index, date.toString(QStringLiteral("yyyy-MM-dd")), Qt::EditRole);
        return;
    }
    if (QString(text).remove(u'-').trimmed().isEmpty()) {
        model->setData(index, true, PLACEHOLDER_ROLE);
        model->setData(index, DATE_PLACEHOLDER, Qt::EditRole);
    }
}

}  // namespace detail

}  // namespace zorvane

// Qt's own texts (standard buttons, the text fields' context menu, the file dialog) come
// in Chinese once the program has loaded Qt's translations.

#include "startup.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

namespace {

// The texts of a menu's actions without their mnemonic marks and shortcuts.
QStringList action_texts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // Removing the mark first and then cutting at the tab turns "全选(&A)\tCtrl+A" into "全选(A)",
        // so a shortcut's "Ctrl" never counts as untranslated text.
        if (!action->isSeparator())
            texts << action->text().remove(u'&').section(u'\t', 0, 0);
    }
    return texts;
}

// True for a run of three or more Latin letters. A translated text may keep its mnemonic letter:
// "全选(A)" has a run of one and passes, while "Select All" matches on "Select".
bool has_latin_word(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    return word.match(text).hasMatch();
}

}  // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before the other tests and skips them if it fails. The translations have to
    // be in place first because the widgets built later look up their texts through them.
    void initTestCase()
    {
        const QString loaded = zorvane::load_qt_translations(*qApp);
        QVERIFY2(!loaded.isEmpty(), "qtbase_zh_CN.qm not found");
        QVERIFY(loaded.endsWith(QStringLiteral("qtbase_zh_CN.qm")));
    }

    void standard_buttons_are_chinese_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("save") << int(QDialogButtonBox::Save) << QStringLiteral("保存");
        QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("取消");
        QTest::newRow("open") << int(QDialogButtonBox::Open) << QStringLiteral("打开");
    }

    void standard_buttons_are_chinese()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        const auto which = QDialogButtonBox::StandardButton(button);
        QDialogButtonBox box{which};
        const QPushButton* shown = box.button(which);
        QVERIFY(shown);
        // Only the start is compared, so a mnemonic suffix such as "保存(S)" is accepted.
        QVERIFY2(shown->text().remove(u'&').startsWith(text), qPrintable(shown->text()));
    }

    // The context menus of a text field and of the answer view (a text browser).
    void context_menus_are_chinese()
    {
        QLineEdit edit(QStringLiteral("600519"));
        // The caller owns the returned menu. Declared after the field, it is destroyed before it.
        const std::unique_ptr<QMenu> edit_menu(edit.createStandardContextMenu());
        const QStringList edit_texts = action_texts(edit_menu.get());
        QVERIFY2(edit_texts.contains(QStringLiteral("全选(A)")) ||
                     edit_texts.join(u' ').contains(QStringLiteral("全选")),
                 qPrintable(edit_texts.join(u'|')));

        QTextBrowser view;
        view.setHtml(QStringLiteral("<p><a href=\"https://example.invalid/\">链接</a></p>"));
        const std::unique_ptr<QMenu> view_menu(view.createStandardContextMenu(QPoint(5, 5)));
        const QStringList view_texts = action_texts(view_menu.get());
        // Without this check an empty menu would pass the loop below without testing anything.
        QVERIFY(!view_texts.isEmpty());
        for (const QString& text : view_texts)
            QVERIFY2(!has_latin_word(text), qPrintable(view_texts.join(u'|')));
    }

    // The program's "另存为…" dialog is Qt's own where the desktop offers none.
    void file_dialog_is_chinese()
    {
        QFileDialog dialog(nullptr, QStringLiteral("另存为…"));
        // Qt's own dialog is built from child widgets, which the searches below depend on; a
        // native one would not expose its buttons and labels. The option has to be set before
        // other properties are changed.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const auto* box = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(box);
        for (const QAbstractButton* button : box->buttons())
            QVERIFY2(!has_latin_word(button->text()), qPrintable(button->text()));
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        QVERIFY(!labels.isEmpty());
        for (const QLabel* label : labels)
            QVERIFY2(!has_latin_word(label->text()), qPrintable(label->text()));
    }
};

// With the widgets module in use this creates a QApplication before the tests run, which
// initTestCase needs for qApp.
QTEST_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"

// The AI window's streamed Markdown: an answer fed to the view in pieces of arbitrary
// sizes must end showing the text that one rendering of the whole answer shows.

#include "fuzz_target.h"
#include "ui/ai/markdown_view.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <cstdio>

using namespace zorvane;

namespace {

// The view is a widget: one application for the life of the process, on the "minimal"
// platform unless the caller chose one (no font configuration, whose caches the leak
// checker reports). It is never destroyed: torn down among the other statics at exit,
// Qt's font caches would outlive it.
void ensure_application()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "minimal");
    static int argc = 1;
    static char name[] = "fuzz_markdown_view";
    static char* argv[] = {name, nullptr};
    static QApplication* const app = new QApplication(argc, argv);
    (void)app;
}

QString whole_render_text(const QString& markdown)
{
    QTextDocument doc;
    render_markdown(doc, markdown);
    return doc.toPlainText();
}

}  // namespace

ZORVANE_FUZZ_TARGET(markdown_view)
{
    // Longer answers only repeat the same block kinds and slow the search down.
    if (size < 1 || size > 8192)
        return 0;
    ensure_application();
    unsigned seed = data[0];
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    MarkdownView view;
    qsizetype at = 0;
    while (at < answer.size()) {
        seed = seed * 1103515245u + 12345u;
        at = qMin(answer.size(), at + 1 + qsizetype((seed >> 16) % 48));
        view.show_markdown(answer.left(at));
    }
    if (answer.isEmpty())
        return 0;
    const QString shown = view.document()->toPlainText();
    const QString whole = whole_render_text(answer);
    if (shown != whole)
        std::fprintf(stderr, "streamed:\n%s\n---- whole render:\n%s\n----\n", qPrintable(shown), qPrintable(whole));
    ZORVANE_FUZZ_CHECK(shown == whole);
    return 0;
}

/*
 * Keeps tooltip text literal by converting only what Qt would read as markup.
 */
#include "ui/common/plain_text.h"

#include <QTextDocument>

namespace zorvane {

QString plain_tooltip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace zorvane

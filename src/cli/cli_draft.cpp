#include "cli/cli_draft.h"

#include "ai/ai_system_prompts.h"

#include <QRegularExpression>

namespace zorvane::cli {
namespace {

const QRegularExpression::PatternOptions TAG_OPTIONS =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// The same tags strip_analysis_draft removes: "<" and a draft tag's name that ends at a
// word boundary, then anything up to ">"; any draft tag's closing form ends a block.
const QRegularExpression& opening_tag()
{
    static const QRegularExpression re(QStringLiteral("<(?:") + detail::DRAFT_TAGS.join(u'|') +
                                           QStringLiteral(")\\b[^>]*>"),
                                       TAG_OPTIONS);
    return re;
}

const QRegularExpression& closing_tag()
{
    static const QRegularExpression re(QStringLiteral("</(?:") + detail::DRAFT_TAGS.join(u'|') +
                                           QStringLiteral(")\\s*>"),
                                       TAG_OPTIONS);
    return re;
}

}  // namespace

QString DraftFilter::feed(const QString& piece)
{
    m_pending += piece;
    QString out;
    qsizetype i = 0;
    const qsizetype n = m_pending.size();
    while (i < n) {
        if (m_inside) {
            const QRegularExpressionMatch close =
                closing_tag().match(m_pending, i, QRegularExpression::PartialPreferCompleteMatch);
            if (close.hasMatch()) {
                m_inside = false;
                i = close.capturedEnd();
                continue;
            }
            // The draft itself is dropped; only a closing tag that may be completing is kept.
            i = close.hasPartialMatch() ? close.capturedStart() : n;
            break;
        }
        const qsizetype lt = m_pending.indexOf(u'<', i);
        out += visible(m_pending.mid(i, (lt < 0 ? n : lt) - i));
        if (lt < 0) {
            i = n;
            break;
        }
        const QRegularExpressionMatch open =
            opening_tag().match(m_pending, lt, QRegularExpression::PartialPreferCompleteMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
        if (open.hasMatch()) {
            m_inside = true;
            m_saw_draft = true;
            i = open.capturedEnd();
            continue;
        }
        if (open.hasPartialMatch() && n - lt <= MAX_HELD_TAG) {
            i = lt;
            break;
        }
        out += visible(QStringLiteral("<"));
        i = lt + 1;
    }
    m_pending.remove(0, i);
    return out;
}

QString DraftFilter::finish()
{
    // An unclosed draft stays hidden; a tag that never completed is text.
    QString out = m_inside ? QString() : visible(m_pending);
    m_pending.clear();
    m_space.clear();
    return out;
}

bool DraftFilter::drafting() const
{
    return !m_printed && m_saw_draft && (m_inside || m_pending.isEmpty());
}

// Whitespace is printed only once visible text follows it: the answer is shown trimmed.
QString DraftFilter::visible(const QString& text)
{
    qsizetype last = text.size();
    while (last > 0 && text.at(last - 1).isSpace())
        --last;
    if (last == 0) {
        if (m_printed)
            m_space += text;
        return {};
    }
    QString out;
    if (m_printed) {
        out = m_space + text.left(last);
    } else {
        qsizetype first = 0;
        while (text.at(first).isSpace())
            ++first;
        out = text.mid(first, last - first);
    }
    m_space = text.mid(last);
    m_printed = true;
    return out;
}

}  // namespace zorvane::cli

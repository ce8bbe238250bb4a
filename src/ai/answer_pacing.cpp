/*
 * Decides how much of a streamed answer is shown, by capping the text and by sizing each step.
 */
#include "ai/answer_pacing.h"

#include <algorithm>

namespace zorvane {

ShownAnswer cap_shown_answer(QString markdown)
{
    if (markdown.size() <= ANSWER_SHOWN_LIMIT_CHARS)
        return {std::move(markdown), false};
    qsizetype keep = ANSWER_SHOWN_LIMIT_CHARS;
    // If the last kept unit is the first half of a pair, it is dropped too, keeping 99,999
    // characters.
    if (markdown.at(keep - 1).isHighSurrogate())
        --keep;
    markdown.truncate(keep);
    markdown += QStringLiteral("\n\n**（回答过长，此处只显示前 %1 万字；「复制」与「另存为…」给出完整回答。）**")
                    .arg(ANSWER_SHOWN_LIMIT_CHARS / 10000);
    return {std::move(markdown), true};
}

bool only_draft_so_far(const QString& text, const QString& visible)
{
    return visible.isEmpty() && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}

qsizetype AnswerPacing::advance(const QString& answer, qsizetype committed, qsizetype min_step)
{
    // A shorter text than already shown means a different one, so counting restarts.
    if (m_shown > answer.size())
        m_shown = 0;
    // With nothing committed, a 50,000-character answer is shown up to 8,000, 16,000, 32,000, then
    // 50,000.
    const qsizetype step = std::max<qsizetype>(min_step, m_shown - committed);
    qsizetype end = answer.size();
    if (!m_capped && end - m_shown > step) {
        end = m_shown + step;
        if (answer.at(end - 1).isHighSurrogate())
            ++end;
    }
    m_shown = end;
    return end;
}

}  // namespace zorvane

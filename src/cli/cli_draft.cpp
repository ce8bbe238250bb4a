#include "cli/cli_draft.h"

#include "ai/ai_system_prompts.h"

namespace zorvane::cli {
namespace {

// Longer than any draft tag ("</selection_draft>"), so an unfinished one is always held.
constexpr qsizetype MAX_TAG = 32;

}  // namespace

QString DraftFilter::feed(const QString& piece)
{
    m_raw += piece;
    QString visible = strip_analysis_draft(m_raw);
    const qsizetype open = visible.lastIndexOf(u'<');
    if (open >= 0 && visible.indexOf(u'>', open) < 0 && visible.size() - open <= MAX_TAG)
        visible.truncate(open);
    while (!visible.isEmpty() && visible.back().isSpace())
        visible.chop(1);
    return advance(visible);
}

QString DraftFilter::finish()
{
    return advance(strip_analysis_draft(m_raw));
}

bool DraftFilter::drafting() const
{
    return m_printed.isEmpty() && !m_raw.trimmed().isEmpty() && strip_analysis_draft(m_raw).isEmpty();
}

QString DraftFilter::advance(const QString& visible)
{
    if (visible.startsWith(m_printed)) {
        const QString more = visible.mid(m_printed.size());
        m_printed = visible;
        return more;
    }
    // Printed text cannot be taken back; carry on from what the answer says now.
    if (visible.size() > m_printed.size()) {
        const QString more = visible.mid(m_printed.size());
        m_printed = visible;
        return more;
    }
    return {};
}

}  // namespace zorvane::cli

#pragma once

#include <QString>

namespace zorvane::cli {

// Turns a streamed model answer into what may be printed so far when the draft part is to
// stay hidden, as the analysis window hides it (strip_analysis_draft). A terminal cannot
// take text back, so the filter holds back what might still turn into a draft: an opening
// "<" whose ">" has not arrived and whitespace at the end. Each piece costs time in its own
// length: only the held-back tail is looked at again, never the whole answer.
class DraftFilter {
public:
    // The text to print after this piece (may be empty).
    QString feed(const QString& piece);
    // The stream ended: whatever is still to be printed.
    QString finish();

    // True while the answer holds text but all of it is draft.
    bool drafting() const;

    // The longest unfinished tag held back; a longer one is ordinary text.
    static constexpr qsizetype MAX_HELD_TAG = 256;

private:
    QString visible(const QString& text);

    QString m_pending;         // not decided yet: a tag that may still be completing
    QString m_space;           // visible whitespace not printed yet
    bool m_inside = false;     // within a draft block, looking for its closing tag
    bool m_printed = false;    // some visible text was printed
    bool m_saw_draft = false;  // a draft block began
};

}  // namespace zorvane::cli

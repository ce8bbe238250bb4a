#pragma once

#include <QString>

namespace zorvane::cli {

// Turns a streamed model answer into what may be printed so far when the draft part is to
// stay hidden, as the analysis window hides it. A terminal cannot take text back, so the
// filter holds back what might still turn into a draft: an opening "<" whose ">" has not
// arrived and whitespace at the end.
class DraftFilter {
public:
    // The text to print after this piece (may be empty).
    QString feed(const QString& piece);
    // The stream ended: whatever is still to be printed.
    QString finish();

    // True while the answer holds text but all of it is draft.
    bool drafting() const;

private:
    QString advance(const QString& visible);

    QString m_raw;
    QString m_printed;
};

}  // namespace zorvane::cli

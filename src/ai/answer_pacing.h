#pragma once

// How a streamed answer reaches its view: in steps, at a bounded pace, up to a shown limit.
// No widgets: the window asks what to show next and when to ask again.

#include <QString>

namespace zorvane {

// At most one update per this many milliseconds while the answer streams, however fast
// the pieces come: a few lines at a time still read as a steady flow, and a long answer
// costs the window a third of the time twenty updates a second would.
inline constexpr int ANSWER_RENDER_INTERVAL_MS = 150;
// At most this many characters are added to the view in one update. A service that writes
// faster than the window renders leaves a backlog, which is worked off in steps
// ANSWER_CATCH_UP_MS apart so that the window keeps answering the user meanwhile.
inline constexpr qsizetype ANSWER_SLICE_CHARS = 8000;
inline constexpr int ANSWER_CATCH_UP_MS = 10;
// When the answer ends, up to this much is shown at once (a short answer that came in a
// burst appears whole with "完成").
inline constexpr qsizetype ANSWER_FINISH_STEP_CHARS = 32'000;
// The view shows at most this many characters of an answer (five times a long analysis)
// and then a notice; the answer itself is kept whole up to the worker's cap (copy, save-as
// and the report hold all of it). Qt lays out a million characters in seconds and a
// hundred megabytes.
inline constexpr qsizetype ANSWER_SHOWN_LIMIT_CHARS = 100'000;

// The Markdown the view shows for the visible part of an answer: all of it, or its first
// ANSWER_SHOWN_LIMIT_CHARS (never half a surrogate pair) followed by a notice that says
// where the whole answer is.
struct ShownAnswer {
    QString markdown;
    bool capped = false;
};
ShownAnswer cap_shown_answer(QString markdown);

// Whether `text` so far holds only the reasoning draft (something arrived, nothing of it is
// shown yet): the view then says "推理中…".
bool only_draft_so_far(const QString& text, const QString& visible);

// What of the answer the view has shown, and how far the next update takes it.
class AnswerPacing {
public:
    // How much of the answer the view shows.
    qsizetype shown() const { return m_shown; }
    // The view showed the cap's notice with its last update: nothing more comes in view.
    bool capped() const { return m_capped; }
    void set_capped(bool capped) { m_capped = capped; }
    // The view now shows all `size` characters of the answer, or none of it.
    void show_all(qsizetype size) { m_shown = size; }
    void reset() { m_shown = 0; }
    bool behind(qsizetype size) const { return m_shown < size; }

    // Where the next update of the view ends in `answer`: at most `min_step` characters
    // further, or further still when the tail the view renders again (what it shows past its
    // `committed` blocks) is longer, so that one endless paragraph does not cost time in the
    // square of its length. A capped view goes straight to the end. Never between the two
    // halves of a surrogate pair. Records the end as shown.
    qsizetype advance(const QString& answer, qsizetype committed, qsizetype min_step = ANSWER_SLICE_CHARS);

private:
    qsizetype m_shown = 0;
    bool m_capped = false;
};

}  // namespace zorvane

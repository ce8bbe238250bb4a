#pragma once

#include <QString>
#include <QStringList>

namespace zorvane {

// The three system prompts of the AI analyses, one per kind: a held stock, a candidate
// to buy ("pick") and the whole portfolio. Each is head + freshness rules + hard
// constraints, separated by exactly one empty line. Each makes the model write its
// reasoning first, between a pair of draft tags of the kind's own name, then the report.
extern const QString SINGLE_STOCK_SYSTEM_PROMPT;  // draft tag "analysis_draft"
extern const QString PICK_STOCK_SYSTEM_PROMPT;    // draft tag "selection_draft"
extern const QString PORTFOLIO_SYSTEM_PROMPT;     // draft tag "portfolio_draft"

// The text to display from a model output: every closed draft block removed, then an
// unclosed one (from its opening tag to the end: the model is still thinking), then
// trimmed of Unicode whitespace. Tag names match case-insensitively and must end at a
// word boundary; an opening tag whose ">" has not arrived yet stays visible. Never fails.
QString strip_analysis_draft(const QString& text);

namespace detail {

// The two-track freshness block shared by all three prompts; begins and ends with "\n".
extern const QString FRESHNESS_RULES;
// "analysis_draft", "selection_draft", "portfolio_draft".
extern const QStringList DRAFT_TAGS;

// The parts the prompts are composed of (heads end with "\n"; constraints begin with
// "\n" and end without one).
extern const QString SINGLE_STOCK_HEAD;
extern const QString SINGLE_STOCK_CONSTRAINTS;
extern const QString PICK_STOCK_HEAD;
extern const QString PICK_STOCK_CONSTRAINTS;
extern const QString PORTFOLIO_HEAD;
extern const QString PORTFOLIO_CONSTRAINTS;

}  // namespace detail

}  // namespace zorvane

#pragma once

// The simulated analyst's answer: an internal draft between the kind's draft tags, then a
// Markdown report under the headings the system prompts prescribe, quoting the figures of
// the user message (headings, bold, lists and a table, as a real model writes them).

#include "ai_facts.h"

#include <QString>

namespace zorvane::sim {

QString analysis_answer(const QString& system_prompt, const QString& user_message);

}  // namespace zorvane::sim

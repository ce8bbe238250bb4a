// The terminal's draft filter over a long streamed answer: the incremental filter against
// the way it used to work (the whole answer filtered again for every piece, measured here
// as the reference). The cost per piece must not grow with the answer.

#include "ai/ai_system_prompts.h"
#include "cli/cli_draft.h"

#include "compare.h"

#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

// A short draft, then the report in pieces of 1,000 characters, as a model streams it.
QStringList answer_pieces(int pieces)
{
    QStringList out{QStringLiteral("<analysis_draft>先看估值，再看资金流。</analysis_draft>\n\n")};
    const QString paragraph = QString(998, u'文') + QStringLiteral("\n\n");
    for (int i = 0; i < pieces; ++i)
        out << paragraph;
    return out;
}

// The reference: every piece re-filters everything that came so far.
class RefilterEverything {
public:
    QString feed(const QString& piece)
    {
        m_raw += piece;
        QString visible = zorvane::strip_analysis_draft(m_raw);
        const qsizetype open = visible.lastIndexOf(u'<');
        if (open >= 0 && visible.indexOf(u'>', open) < 0 && visible.size() - open <= 32)
            visible.truncate(open);
        while (!visible.isEmpty() && visible.back().isSpace())
            visible.chop(1);
        if (visible.size() <= m_printed)
            return {};
        const QString more = visible.mid(m_printed);
        m_printed = visible.size();
        return more;
    }

private:
    QString m_raw;
    qsizetype m_printed = 0;
};

template <typename Filter>
void run_filter(benchmark::State& state)
{
    const QStringList pieces = answer_pieces(int(state.range(0)));
    qsizetype chars = 0;
    for (auto _ : state) {
        Filter filter;
        qsizetype printed = 0;
        for (const QString& piece : pieces)
            printed += filter.feed(piece).size();
        benchmark::DoNotOptimize(printed);
        chars += printed;
    }
    state.SetItemsProcessed(int64_t(pieces.size()) * int64_t(state.iterations()));
    state.counters["chars"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
}

void BM_DraftFilterIncremental(benchmark::State& state)
{
    run_filter<zorvane::cli::DraftFilter>(state);
}

void BM_DraftFilterReferenceRefilter(benchmark::State& state)
{
    run_filter<RefilterEverything>(state);
}

}  // namespace

// 100 and 400 pieces: 0.1 and 0.4 million characters.
BENCHMARK(BM_DraftFilterIncremental)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DraftFilterReferenceRefilter)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::run_compared(argc, argv,
                               {{"BM_DraftFilterIncremental/100", "BM_DraftFilterReferenceRefilter/100"},
                                {"BM_DraftFilterIncremental/400", "BM_DraftFilterReferenceRefilter/400"}});
}

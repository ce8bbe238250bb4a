/*
 * Tests how much of a growing answer is shown at a time and how a very long one is cut. Lengths
 * and positions count UTF-16 units, so several rows put an emoji, which takes two units, right on
 * a boundary to make sure it is never split. The pacing object remembers how much is shown; each
 * advance returns the new end and stores it, and behind tells whether more is waiting. The last
 * test covers telling a draft in progress from an answer that has not begun.
 */
#include "ai/answer_pacing.h"

#include <QtTest>

using namespace zorvane;

namespace {

// `size` characters of Chinese text with a surrogate pair (an emoji) starting at `pair_at`
// (none for -1).
QString answer_of(qsizetype size, qsizetype pair_at = -1)
{
    QString text(size, QChar(u'字'));
    if (pair_at >= 0) {
        // The pair replaces two characters, so the length stays as asked. The position must leave
        // room for both halves: at most size - 2.
        text[pair_at] = QChar::highSurrogate(0x1F4C8);
        text[pair_at + 1] = QChar::lowSurrogate(0x1F4C8);
    }
    return text;
}

}  // namespace

class TestAnswerPacing : public QObject {
    Q_OBJECT

private slots:
    void advance_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("pair_at");
        QTest::addColumn<qsizetype>("shown");
        QTest::addColumn<qsizetype>("committed");
        QTest::addColumn<qsizetype>("min_step");
        QTest::addColumn<bool>("capped");
        QTest::addColumn<qsizetype>("end");

        const qsizetype slice = ANSWER_SLICE_CHARS;
        QTest::newRow("short answer at once")
            << qsizetype(300) << qsizetype(-1) << qsizetype(0) << qsizetype(0) << slice << false << qsizetype(300);
        QTest::newRow("backlog: one slice")
            << 3 * slice << qsizetype(-1) << qsizetype(0) << qsizetype(0) << slice << false << slice;
        QTest::newRow("backlog: the next slice")
            << 3 * slice << qsizetype(-1) << slice << slice << slice << false << 2 * slice;
        // The pair takes up the units slice - 1 and slice. Ending at slice would cut it in half,
        // so the end moves one unit further.
        QTest::newRow("slice keeps a surrogate pair whole")
            << 3 * slice << slice - 1 << qsizetype(0) << qsizetype(0) << slice << false << slice + 1;
        // Here the pair begins at slice itself. An end at slice falls before it and needs no
        // correction.
        QTest::newRow("pair just after the slice")
            << 3 * slice << slice << qsizetype(0) << qsizetype(0) << slice << false << slice;
        // The tail shown but not yet committed is 2 × slice - 100 long, more than one slice, and
        // becomes the step: 2 × slice + 2 × slice - 100 = 4 × slice - 100.
        QTest::newRow("long unfinished tail widens the step")
            << 5 * slice << qsizetype(-1) << 2 * slice << qsizetype(100) << slice << false << 4 * slice - 100;
        QTest::newRow("finishing shows a burst whole") << 3 * slice << qsizetype(-1) << qsizetype(0) << qsizetype(0)
                                                       << ANSWER_FINISH_STEP_CHARS << false << 3 * slice;
        // Once the view is capped, pacing has no use: the position jumps to the end instead of
        // stopping at 14 × slice.
        QTest::newRow("capped view goes to the end")
            << 20 * slice << qsizetype(-1) << 13 * slice << 13 * slice << slice << true << 20 * slice;
        // A position beyond the end must come from an earlier, longer answer. Counting restarts at
        // 0, so the first step ends at one slice.
        QTest::newRow("answer shorter than shown starts over")
            << 2 * slice << qsizetype(-1) << 5 * slice << qsizetype(0) << slice << false << slice;
    }

    void advance()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, pair_at);
        QFETCH(qsizetype, shown);
        QFETCH(qsizetype, committed);
        QFETCH(qsizetype, min_step);
        QFETCH(bool, capped);
        QFETCH(qsizetype, end);

        const QString answer = answer_of(size, pair_at);
        AnswerPacing pacing;
        // Sets the starting position for the row, as if that much had been shown before.
        pacing.show_all(shown);
        pacing.set_capped(capped);
        QCOMPARE(pacing.advance(answer, committed, min_step), end);
        QCOMPARE(pacing.shown(), end);
        QVERIFY(!answer.at(end - 1).isHighSurrogate());
        QCOMPARE(pacing.behind(size), end < size);
    }

    // Worked off step by step, a backlog ends with the whole answer shown.
    void backlog_reaches_the_end()
    {
        const QString answer = answer_of(5 * ANSWER_SLICE_CHARS + 17, ANSWER_SLICE_CHARS - 1);
        AnswerPacing pacing;
        int steps = 0;
        while (pacing.behind(answer.size())) {
            const qsizetype before = pacing.shown();
            // Passing the shown length as committed leaves no tail, so the steps keep their normal
            // width.
            QVERIFY(pacing.advance(answer, pacing.shown()) > before);
            // The first step ends at slice + 1 because of the pair, the fifth at 5 × slice + 1,
            // and the sixth takes the last 16 units. The limit also stops the loop should progress
            // fail.
            QVERIFY(++steps <= 6);
        }
        QCOMPARE(pacing.shown(), answer.size());
    }

    void cap_shown_answer_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("pair_at");
        QTest::addColumn<bool>("capped");
        QTest::addColumn<qsizetype>("kept");

        const qsizetype limit = ANSWER_SHOWN_LIMIT_CHARS;
        QTest::newRow("under the limit") << limit - 1 << qsizetype(-1) << false << limit - 1;
        QTest::newRow("at the limit") << limit << qsizetype(-1) << false << limit;
        QTest::newRow("over the limit") << limit + 1 << qsizetype(-1) << true << limit;
        // The pair would be divided by the cut, so one unit less is kept. Unlike pacing, which
        // moves forward, the cap moves back and never exceeds the limit.
        QTest::newRow("pair across the limit") << 2 * limit << limit - 1 << true << limit - 1;
        QTest::newRow("pair just inside the limit") << 2 * limit << limit - 2 << true << limit;
    }

    void cap_shown_answer()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, pair_at);
        QFETCH(bool, capped);
        QFETCH(qsizetype, kept);

        const QString answer = answer_of(size, pair_at);
        // The qualified name reaches the free function, which the slot of the same name would
        // otherwise hide.
        const ShownAnswer shown = zorvane::cap_shown_answer(answer);
        QCOMPARE(shown.capped, capped);
        QVERIFY(shown.markdown.startsWith(answer.left(kept)));
        if (!capped) {
            QCOMPARE(shown.markdown, answer);
            return;
        }
        // Whatever follows the kept part must begin with the notice, so no further answer text can
        // slip in between. The empty line makes the notice a paragraph of its own.
        const QString notice = shown.markdown.mid(kept);
        QVERIFY(notice.startsWith(QStringLiteral("\n\n**（回答过长，此处只显示前 10 万字")));
        QVERIFY(!shown.markdown.at(kept - 1).isHighSurrogate());
    }

    void only_draft_so_far_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<bool>("drafting");

        QTest::newRow("nothing yet") << QString() << QString() << false;
        QTest::newRow("only white space") << QStringLiteral(" \n\t") << QString() << false;
        // There is text, but nothing of it is visible: that is the one case reported as drafting.
        // Blanks alone do not count as a draft.
        QTest::newRow("draft only") << QStringLiteral("<think>先看估值") << QString() << true;
        QTest::newRow("answer begun") << QStringLiteral("<think>x</think>## 结论") << QStringLiteral("## 结论")
                                      << false;
    }

    void only_draft_so_far()
    {
        QFETCH(QString, text);
        QFETCH(QString, visible);
        QFETCH(bool, drafting);
        QCOMPARE(zorvane::only_draft_so_far(text, visible), drafting);
    }
};

// These tests call plain functions on strings, so no application object is needed.
QTEST_APPLESS_MAIN(TestAnswerPacing)
#include "tst_answer_pacing.moc"

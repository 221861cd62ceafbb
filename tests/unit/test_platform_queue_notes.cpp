// What the desktop serial line remembers of its queues between the reader's
// calls: each input note answers one question only, a read that may have
// left bytes behind leaves no note, and the output is known empty only until
// the next write.
#include <gtest/gtest.h>

#include <functional>

#include "platform/posix/QueueNotes.h"

namespace {

using ovplatform::QueueNotes;

const long kAsk = -1;  // the line has no note: ClearCommError must ask the tty

// The input note that the next two questions find.
struct InputCase {
    const char* what;
    std::function<void(QueueNotes&)> steps;
    long first;   // count the next ClearCommError takes, or kAsk
    long second;  // and the one after it
};

long Next(QueueNotes& notes)
{
    DWORD cb = 0;
    return notes.TakeInput(&cb) ? static_cast<long>(cb) : kAsk;
}

TEST(QueueNotes, EachInputNoteAnswersOneQuestionAndOnlyWhatIsCertain)
{
    const InputCase cases[] = {
        {"a new line", [](QueueNotes&) {}, kAsk, kAsk},
        {"the wait saw 12", [](QueueNotes& n) { n.SawInput(12); }, 12, kAsk},
        {"the wait saw 12, all read", [](QueueNotes& n) { n.SawInput(12); Next(n); n.Read(12, 12); }, 0, kAsk},
        {"asked the tty (12), all read", [](QueueNotes& n) { n.Answered(12); n.Read(12, 12); }, 0, kAsk},
        {"asked the tty (12), part read", [](QueueNotes& n) { n.Answered(12); n.Read(5, 5); }, kAsk, kAsk},
        {"read unasked, buffer filled", [](QueueNotes& n) { n.Read(8, 8); }, kAsk, kAsk},
        {"a short read", [](QueueNotes& n) { n.Read(64, 7); }, 0, kAsk},
        {"nothing to read", [](QueueNotes& n) { n.Read(64, 0); }, 0, kAsk},
        {"an answer is for the next read only",
         [](QueueNotes& n) { n.Answered(12); n.Read(4, 4); n.Read(8, 8); }, kAsk, kAsk},
        {"the wait saw 12, purged", [](QueueNotes& n) { n.SawInput(12); n.ForgetInput(); }, kAsk, kAsk},
        {"asked (12), purged, read", [](QueueNotes& n) { n.Answered(12); n.ForgetInput(); n.Read(12, 12); }, kAsk, kAsk},
        {"the wait saw 12, a new tty", [](QueueNotes& n) { n.SawInput(12); n.Forget(); }, kAsk, kAsk},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        QueueNotes notes;
        c.steps(notes);
        EXPECT_EQ(Next(notes), c.first);
        EXPECT_EQ(Next(notes), c.second);
    }
}

struct OutputCase {
    const char* what;
    std::function<void(QueueNotes&)> steps;
    bool bEmpty;  // the output is known empty: no question to the tty
};

TEST(QueueNotes, TheOutputIsKnownEmptyOnlyUntilTheNextWrite)
{
    const OutputCase cases[] = {
        {"a new line", [](QueueNotes&) {}, false},
        {"seen empty", [](QueueNotes& n) { n.SawOutput(n.Writes(), 0); }, true},
        {"seen holding bytes", [](QueueNotes& n) { n.SawOutput(n.Writes(), 3); }, false},
        {"seen empty, then a write", [](QueueNotes& n) { n.SawOutput(n.Writes(), 0); n.Wrote(); }, false},
        {"a write during the look",
         [](QueueNotes& n) {
             uint32_t before = n.Writes();
             n.Wrote();
             n.SawOutput(before, 0);
         },
         false},
        {"seen empty, then a new tty", [](QueueNotes& n) { n.SawOutput(n.Writes(), 0); n.Forget(); }, false},
        {"seen empty, input purged", [](QueueNotes& n) { n.SawOutput(n.Writes(), 0); n.ForgetInput(); }, true},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        QueueNotes notes;
        c.steps(notes);
        EXPECT_EQ(notes.OutputEmpty(), c.bEmpty);
    }
}

}  // namespace

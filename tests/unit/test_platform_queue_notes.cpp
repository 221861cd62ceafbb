// What the desktop serial line remembers of its output queue between the
// reader's calls: it is known empty only until the next write.
#include <gtest/gtest.h>

#include <functional>

#include "platform/posix/QueueNotes.h"

namespace {

using ovplatform::QueueNotes;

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
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        QueueNotes notes;
        c.steps(notes);
        EXPECT_EQ(notes.OutputEmpty(), c.bEmpty);
    }
}

}  // namespace

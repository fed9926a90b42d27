// The origin of the running code: the hook runs at each change between
// received code and the process's own, always with the received call as
// the innermost, and never within itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ScriptOrigin.h"

namespace {

std::vector<std::string>* g_seen = nullptr;
std::string* g_step = nullptr;

void recordChange()
{
    g_seen->push_back(*g_step + (receivedCodeRunning() ? " received" : " own"));
    // A call the hook makes changes nothing of the record.
    ReceivedCodeScope inside(false);
}

TEST(ScriptOrigin, TheHookRunsAtEachChangeWithTheReceivedCallInnermost)
{
    std::vector<std::string> seen;
    std::string step;
    g_seen = &seen;
    g_step = &step;
    scriptorigin::setOriginChangeHook(&recordChange);

    struct Step
    {
        const char* what;
        bool enter;     // else the innermost call ends
        bool received;  // for an entry
        int changes;    // hook calls the step makes
    };
    const Step steps[] = {
        {"own call", true, false, 0},
        {"received inside own", true, true, 1},
        {"received inside received", true, true, 0},
        {"end of the inner received", false, false, 0},
        {"own inside received", true, false, 1},
        {"end of own inside received", false, false, 1},
        {"end of received inside own", false, false, 1},
        {"end of own", false, false, 0},
        {"received alone", true, true, 1},
        {"end of received alone", false, false, 1},
    };
    for (const Step& s : steps) {
        step = s.what;
        seen.clear();
        if (s.enter)
            scriptorigin::enterCall(s.received);
        else
            scriptorigin::leaveCall();
        EXPECT_EQ(seen.size(), size_t(s.changes)) << s.what;
        for (const std::string& line : seen)
            EXPECT_EQ(line, step + " received") << s.what;
    }
    EXPECT_FALSE(receivedCodeRunning());
    scriptorigin::setOriginChangeHook(nullptr);
}

} // namespace

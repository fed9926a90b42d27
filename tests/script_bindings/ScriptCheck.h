#pragma once
// Runs a script body as "void main()" in a harness and reports compile
// messages, failed expect() calls and exceptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptHarness.h"
#include "game/WorldTask.h"
#include "support/CapturingConsole.h"

namespace orvtest {

// Marks the game loop as running (or not) for its lifetime: script output
// goes to the console only while it runs.
struct GameLoopRunning
{
    bool saved = worldAlive;
    explicit GameLoopRunning(bool running = true) { worldAlive = running; }
    ~GameLoopRunning() { worldAlive = saved; }
};

// A capturing console installed as the application console for its lifetime.
struct InstalledConsole : CapturingConsole
{
    InstalledConsole() { setConsole(this); }
    ~InstalledConsole() override { setConsole(nullptr); }
};

inline std::string joinLines(const std::vector<std::string>& v)
{
    std::string out;
    for (auto& s : v)
        out += s + "\n";
    return out;
}

inline void expectScript(ScriptHarness& h, const std::string& body, const std::string& globals = "")
{
    bool ok = h.runMain(globals + "\nvoid main() {\n" + body + "\n}\n");
    EXPECT_TRUE(ok) << "messages:\n"
                    << joinLines(h.messages) << "failures:\n"
                    << joinLines(h.failures) << "exception: " << h.exception;
}

// Builds "void f() { body }" and runs it; returns the exception text ("" when
// it finished).
inline std::string exceptionOf(ScriptHarness& h, const std::string& body, const std::string& globals = "")
{
    if (!h.build(globals + "\nvoid f() {\n" + body + "\n}\n"))
        return "<compile error> " + joinLines(h.messages);
    int r = h.run("void f()");
    return r == AngelScript::asEXECUTION_EXCEPTION ? h.exception : std::string();
}

} // namespace orvtest

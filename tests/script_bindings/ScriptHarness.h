#pragma once
// A small script engine for the binding tests: the script types registered in
// the order engine start uses, modules built from inline code, functions run
// on one context, and a script-side expect() that records failed checks.
#include <angelscript.h>

#include <string>
#include <vector>

namespace orvtest {

class ScriptHarness
{
public:
    ScriptHarness();
    ~ScriptHarness();
    ScriptHarness(const ScriptHarness&) = delete;
    ScriptHarness& operator=(const ScriptHarness&) = delete;

    AngelScript::asIScriptEngine* engine = nullptr;
    AngelScript::asIScriptContext* ctx = nullptr;

    // Builds code as a new module (replacing one of the same name); the
    // compiler's messages are kept in messages. True when it compiled.
    bool build(const std::string& code, const char* moduleName = "test");
    // Runs a function of the module by declaration; returns the execution
    // result (asEXECUTION_FINISHED, asEXECUTION_EXCEPTION, ...). The text of
    // an exception is kept in exception. The context keeps the return value.
    int run(const std::string& decl, const char* moduleName = "test");
    // Builds and runs "void main()"; true when it finished without an
    // exception and every expect() held.
    bool runMain(const std::string& code);

    std::string lastString() const;

    std::vector<std::string> messages;
    std::vector<std::string> failures; // expect() calls that failed
    std::string exception;
};

} // namespace orvtest

#pragma once
// One script file of the game, compiled into one engine module of its own and
// shared by every object that lists it.
#include "app/InstanceReport.h"
#include <array>
#include <string>
#include <vector>

#include "script/ScriptHooks.h"

namespace AngelScript {
class asIScriptModule;
class asIScriptContext;
class asIScriptFunction;
} // namespace AngelScript

class CScriptModuleBuilder;
class CScriptFile;

// Subsystems that keep a plain pointer to a script file (the path finder's
// hook files) forget it here when the file is destroyed. At most a few.
void addScriptFileGoneListener(void (*listener)(CScriptFile* file));

class CScriptFile
{
public:
    explicit CScriptFile(const std::string& name);
    ~CScriptFile();
    CScriptFile(const CScriptFile&) = delete;
    CScriptFile& operator=(const CScriptFile&) = delete;

    bool Build(const std::string& path);
    bool ReleaseModule();
    void Recompile();
    bool isModified() const;
    bool isActive() const;
    void BindHooks();
    int AddCachedSources(const struct CScriptSource& source, CScriptModuleBuilder& builder,
                         std::vector<std::string>& list, int depth);
    void RecordContentHashes();

    // Running functions on the shared context.
    int Execute(AngelScript::asIScriptContext* context);
    bool CallByDecl(const char* declaration);
    bool CallByDecl(const char* declaration, void* object);
    bool CallFunction(AngelScript::asIScriptFunction* function, void* object);
    bool CallByDeclArgs(const char* declaration, int count, ...);
    bool CallFunctionArgs(AngelScript::asIScriptFunction* function, int count, ...);
    AngelScript::asIScriptContext* PrepareCall(AngelScript::asIScriptFunction* function);
    void FinishCall(AngelScript::asIScriptContext* context);

    AngelScript::asIScriptFunction* hook(ScriptHook::Slot slot) const { return hooks[slot]; }
    // Whether the function is one of this file's hooks that the game calls
    // every tick or every frame (onTick, onRender and the like).
    bool isTickOrFrameHook(const AngelScript::asIScriptFunction* function) const;
    AngelScript::asIScriptModule* getModule() const { return module; }
    const std::string& getModuleName() const { return moduleName; }

    std::string key;
    std::string path;
    std::string sectionName;
    std::vector<std::string> includes;
    bool runsOnServer = true;
    bool runsOnClient = true;
    unsigned int mtime = 0;
    bool alwaysOnReload = false;
    bool broken = true;
    bool reloadPending = false;
    bool recompiling = false;
    // Process-wide running count given at creation (the blob's tick phase).
    const unsigned int number;

private:
    // Rebuilds from received sources set the module directly.
    friend class CScriptManager;
    AngelScript::asIScriptModule* module = nullptr;
    // The engine name of the module this record holds; unique per record so
    // that no other record's build can discard it.
    std::string moduleName;
    std::array<AngelScript::asIScriptFunction*, ScriptHook::Count> hooks{};

    bool callPrepared(AngelScript::asIScriptFunction* function, int count, void* const* objects);
    void discardModule();

    // Counted for the instance report at exit.
    CountedInstance<CountedClass::asScript> instanceCount;
};

#pragma once
// The one owner of the script host: holds the script manager, starts the
// engine when it is created and shuts it down when it is destroyed.
#include <memory>
#include <string>

class CScriptManager;

class CScriptSystem
{
public:
    CScriptSystem();
    virtual ~CScriptSystem();
    CScriptSystem(const CScriptSystem&) = delete;
    CScriptSystem& operator=(const CScriptSystem&) = delete;

    // The script console: maintenance words and script statements.
    bool ExecuteConsoleLine(const std::string& text);
    bool RunScriptFunction(const std::string& path, const std::string& declaration, bool resolve);

    CScriptManager& getManager() { return *manager; }

private:
    friend CScriptManager* getScriptManager();
    std::unique_ptr<CScriptManager> manager;
};

// The global script system (null before it is created and after it is gone).
CScriptSystem* getScriptSystem();
// Its manager, or null.
CScriptManager* getScriptManager();

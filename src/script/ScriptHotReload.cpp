// Hot recompilation: a changed script file and its dependents are rebuilt in
// the running game, and the "rebuild" word recompiles every modified file.
// A new text that does not compile leaves the file's previous module in use.
#include <angelscript.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "data/BitStream.h"
#include "data/ConfigHotReload.h"
#include "app/ProcessRole.h"
#include "script/ScriptFile.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptKey.h"
#include "script/ScriptManager.h"
#include "script/ScriptOutput.h"
#include "script/ScriptSourceTransfer.h"

namespace {

constexpr u8 kScriptCodePacket = 24;

// The file-name part of a path, '\' counting as '/'.
std::string fileNamePart(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameNameFolded(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Compiles the file's current text into a scratch record that nobody holds.
// The cached sources that the scratch build replaced are put back when it
// fails, so that clients keep receiving the text of the module in use.
bool newTextCompiles(CScriptManager& manager, const CScriptFile& file)
{
    std::map<std::string, std::optional<CScriptSource>> saved;
    auto keep = [&](const std::string& key) {
        CScriptSource* source = manager.findSource(key);
        saved[key] = source ? std::optional<CScriptSource>(*source) : std::nullopt;
    };
    keep(file.key);
    for (const std::string& include : file.includes)
        keep(ScriptKeyFromPath(include));

    // The trial build only compiles: the globals' initialisers (script code
    // with effects of its own) run once, in the build that replaces the module.
    bool built = false;
    AngelScript::asIScriptEngine* engine = manager.getEngine();
    const AngelScript::asPWORD initGlobals =
        engine ? engine->GetEngineProperty(AngelScript::asEP_INIT_GLOBAL_VARS_AFTER_BUILD) : 1;
    if (engine)
        engine->SetEngineProperty(AngelScript::asEP_INIT_GLOBAL_VARS_AFTER_BUILD, 0);
    {
        CScriptFile scratch(file.path);
        built = scratch.Build(file.path);
    }
    if (engine)
        engine->SetEngineProperty(AngelScript::asEP_INIT_GLOBAL_VARS_AFTER_BUILD, initGlobals);
    if (!built) {
        for (auto& [key, source] : saved) {
            if (source)
                manager.sourceFor(key) = *source;
            else
                manager.eraseSource(key);
        }
    }
    return built;
}

// Recompiles one listed file in place: its record, its place in the list and
// every holder's pointer stay, the hook table is bound anew.
void recompileInPlace(CScriptManager& manager, CScriptFile& file, std::set<CScriptFile*>* sendSet)
{
    if (file.getModule() && !file.path.empty() && !newTextCompiles(manager, file)) {
        if (scriptDebugLevel() > 0)
            if (CConsole* console = getConsole())
                console->printfDefault("Recompiling: %s", file.path.c_str());
        scriptHostPrintf(ConsoleColour::ERROR,
                         "Script %s did not compile (see the errors above); its previous version stays in use",
                         file.path.c_str());
        return;
    }
    file.Recompile();
    if (sendSet && processHostsServer() && !file.broken && file.runsOnClient)
        sendSet->insert(&file);
    file.RecordContentHashes();
}

// One script code packet per recompiled file that built, to every client:
// the names of the records, then the file's source and the sources of every
// file it includes, as the join sends them. A client builds an includer from
// the include texts it holds, so an include that changed (one that compiles
// only inside its includer is never sent on its own) goes again with each of
// its includers.
void sendRecompiled(CScriptManager& manager, const std::set<CScriptFile*>& sendSet)
{
    for (CScriptFile* file : sendSet) {
        if (file->broken)
            continue;
        CBitStream packet;
        packet.write_u8(kScriptCodePacket);
        const CScriptSource& source = manager.sourceFor(file->key);
        // The names first: an include the file gained since a client's join
        // is a name that client's table does not hold.
        std::set<std::string> names{source.name};
        for (const std::string& include : source.includes)
            names.insert(include);
        WriteScriptCodeNames(packet, names);
        bool written = source.WriteToBitStream(packet);
        for (const std::string& include : source.includes) {
            if (!written)
                break;
            if (include == file->key)
                continue;
            if (const CScriptSource* included = manager.findSource(include))
                written = included->WriteToBitStream(packet);
        }
        if (written)
            scriptSendToAllClients(packet);
    }
}

} // namespace

CScriptFile* CScriptManager::RecompileScript(const std::string& path)
{
    std::set<CScriptFile*> sendSet;
    CScriptFile* changed = FindScript(path);
    // The listed files that include the changed one, directly or through
    // another include.
    const std::string changedName = fileNamePart(path);
    std::vector<CScriptFile*> dependents;
    for (const auto& file : scriptFiles) {
        if (!file || file.get() == changed)
            continue;
        for (const std::string& include : file->includes) {
            if (sameNameFolded(fileNamePart(include), changedName)) {
                dependents.push_back(file.get());
                break;
            }
        }
    }

    if (changed) {
        recompileInPlace(*this, *changed, &sendSet);
    } else if (dependents.empty()) {
        // A file nothing lists nor includes is built and listed.
        changed = FindOrCreateScript(path, true);
        if (!changed)
            return nullptr;
        if (processHostsServer() && !changed->broken && changed->runsOnClient)
            sendSet.insert(changed);
    }
    // An include that is no listed file of its own is never built alone (it
    // may compile only inside its includers): its users are rebuilt with it,
    // and their packets carry its text.
    for (CScriptFile* file : dependents)
        recompileInPlace(*this, *file, &sendSet);

    sendRecompiled(*this, sendSet);
    return changed;
}

void CScriptManager::rebuild()
{
    if (!processHostsServer()) {
        scriptHostPrint("Only server can recompile scripts", ConsoleColour::WARNING);
        return;
    }
    messageLog.clear();
    const std::vector<std::string> configs = contentCacheChangedConfigs();
    std::vector<CScriptFile*> scripts;
    for (const auto& file : scriptFiles)
        if (file && file->getModule() && file->isModified())
            scripts.push_back(file.get());

    if (!configs.empty() || !scripts.empty()) {
        scriptHostPrint("------ RECOMPILING MODIFIED FILES -------", SColor(0xff91ff81));
        for (const std::string& config : configs) {
            if (CConsole* console = getConsole())
                console->printfDefault("Config: %s", config.c_str());
            ReloadChangedFile(config);
        }
        // The clients run what the server runs: each recompiled file that
        // runs on clients goes to them, as after a change the watch saw.
        std::set<CScriptFile*> sendSet;
        for (CScriptFile* file : scripts) {
            if (CConsole* console = getConsole())
                console->printfDefault("Script: %s", file->path.c_str());
            recompileInPlace(*this, *file, &sendSet);
        }
        sendRecompiled(*this, sendSet);
    }
    scriptAfterRebuild();
}

void CScriptManager::RecompileAllScripts()
{
    messageLog.clear();
    sources.clear();
    includeStamps.clear();
    std::vector<CScriptFile*> files;
    for (const auto& file : scriptFiles)
        if (file && !file->path.empty())
            files.push_back(file.get());
    std::set<CScriptFile*> sendSet;
    for (CScriptFile* file : files) {
        // A fresh read of the game data builds files, it does not reload them:
        // their objects are made anew and run onInit.
        const bool pending = file->reloadPending;
        file->Recompile();
        file->reloadPending = pending;
        if (processHostsServer() && !file->broken && file->runsOnClient)
            sendSet.insert(file);
    }
    // The clients run what the server runs.
    sendRecompiled(*this, sendSet);
}

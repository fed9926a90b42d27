/*
 * Keeps the script functions that want to be called when a render layer is drawn, and calls them.
 * Adding a callback stores only names, a z and perhaps a blob's network id; the script file, the
 * function and the blob are looked up anew when the layer runs. The runner works from a sorted
 * snapshot of ids, because a called script may add or remove records. A record that can't be
 * resolved or whose call fails is marked, reported once and skipped from then on, and one whose
 * blob has gone is removed.
 */
#include "gfx/RenderCallbacks.h"

#include <angelscript.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "blob/Blob.h"
#include "console/Console.h"
#include "console/RateBoundedLine.h"
#include "gfx/RenderScriptSupport.h"
#include "script/ScriptFile.h"
#include "script/ScriptHostSettings.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"
#include "script/ScriptTrace.h"

using namespace AngelScript;

namespace {
// The script files of the callbacks by the names given, found once; a file
// the host destroys leaves here at once.
std::unordered_map<std::string, CScriptFile*>& knownFiles()
{
    static std::unordered_map<std::string, CScriptFile*> files;
    return files;
}
void forgetFile(CScriptFile* file)
{
    auto& files = knownFiles();
    // Walks the whole map, as one file may be known under several names. The erase call returns
    // the next entry, since the erased iterator can't be advanced.
    for (auto it = files.begin(); it != files.end();)
        it = it->second == file ? files.erase(it) : std::next(it);
}

CScriptFile* scriptFile(CScriptManager& manager, const std::string& name)
{
    // Runs on the first call only, before any pointer is stored: without the listener a destroyed
    // file would leave a dangling pointer in the map.
    static const bool listening = (addScriptFileGoneListener(&forgetFile), true);
    (void)listening;
    auto& files = knownFiles();
    if (auto found = files.find(name); found != files.end())
        return found->second;
    CScriptFile* file = manager.FindOrCreateScript(name);
    // A failed lookup is not remembered, so another callback naming the same script tries again.
    if (file)
        files.emplace(name, file);
    return file;
}

// Settings left unset count as allowed but without warnings, so the warning has to be switched on
// explicitly.
bool deprecatedWarningsOn()
{
    const ScriptHostSettings& settings = scriptHostSettings();
    const bool allow = settings.allowDeprecated ? *settings.allowDeprecated : true;
    const bool warn = settings.warnDeprecated ? *settings.warnDeprecated : false;
    return allow && warn;
}

void reportFailure(const RenderScriptCallback& r, const char* why)
{
    if (CConsole* console = getConsole())
        console->printf(ConsoleColour::ERROR, "Render callback %s of %s (id %d) %s; it is not called again",
                        r.functionName.c_str(), r.scriptName.c_str(), int(r.id), why);
}
} // namespace

CRenderCallbackList& renderCallbacks()
{
    static CRenderCallbackList list;
    return list;
}

s32 CRenderCallbackList::add(s32 layer, const std::string& scriptName, const std::string& functionName, f32 z,
                             u16 blobNetId, bool forBlob)
{
    // A script may add its callbacks every frame: these lines (and the call
    // stack with the first) are rate-bounded.
    if (layer < kRenderLayerLast && deprecatedWarningsOn()) {
        if (printRefusalLine("deprecated render layer", ConsoleColour::WARNING,
                             "From staging onwards, the internal rendering infrastructure has changed. All script "
                             "layers but layer_last have been deprecated because render ordering cannot be "
                             "guaranteed."))
            PrintScriptTrace(asGetActiveContext());
    } else if (layer > kRenderLayerLast) {
        printRefusalLine("render layer out of range", ConsoleColour::WARNING,
                         fmt::sprintf("warning: render script added with invalid ScriptLayer (%d > %d); script won't "
                                      "be called.",
                                      int(layer), int(kRenderLayerLast)));
    }
    if (list.size() >= kMaxRecords) {
        renderscript::refuse("callback list", "Render::addScript - " + std::to_string(kMaxRecords) +
                                                   " render callbacks are registered already; not added");
        return -1;
    }
    // Has to be the same sum as in namesBytes, which the share is counted by: "hud.as" and
    // "onRender" make 6 + 8 + 2 = 16 bytes. Nothing is stored and no id is used up when the memory
    // is refused.
    const size_t bytes = scriptName.size() + functionName.size() + 2;
    if (!admitScriptMemory(bytes, "a render callback's names"))
        return -1;
    RenderScriptCallback record;
    record.id = s32(u32(counter));
    // Counted in unsigned arithmetic, where running over the top is defined: after 2147483647
    // comes -2147483648.
    counter = s32(u32(counter) + 1);
    record.scriptName = scriptName;
    record.functionName = functionName;
    record.z = z;
    record.blobNetId = blobNetId;
    record.layer = layer;
    record.forBlob = forBlob;
    list.push_back(std::move(record));
    // The share is told its new total, not the difference. The names are measured on the stored
    // record because the local one has been moved from.
    namesShare.hold(namesShare.bytes() + namesBytes(list.back()));
    return list.back().id;
}

size_t CRenderCallbackList::namesBytes(const RenderScriptCallback& record)
{
    return record.scriptName.size() + record.functionName.size() + 2;
}

RenderScriptCallback* CRenderCallbackList::find(s32 id)
{
    for (RenderScriptCallback& r : list)
        if (r.id == id)
            return &r;
    return nullptr;
}

void CRenderCallbackList::remove(s32 id)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->id == id) {
            // Done before the erase, as it reads the record's names. The smaller of the two values
            // is taken off so that the unsigned total can't wrap below zero.
            namesShare.hold(namesShare.bytes() - std::min(namesShare.bytes(), namesBytes(*it)));
            list.erase(it);
            return;
        }
}

// The id counter runs on, so an id a script still holds from before can't hit a newer record.
void CRenderCallbackList::clear()
{
    list.clear();
    namesShare.giveBack();
}

void runRenderLayerCallbacks(s32 layer)
{
    CScriptManager* manager = getScriptManager();
    if (!manager || !manager->getEngine())
        return;
    CRenderCallbackList& callbacks = renderCallbacks();
    // The layer's records as they are now, by z.
    std::vector<std::pair<f32, s32>> order;
    for (const RenderScriptCallback& r : callbacks.list)
        if (r.layer == layer && !r.failed)
            order.emplace_back(r.z, r.id);
    // The sort is stable, so records of equal z run in the order they were added: ids 10, 11 and
    // 12 with z 5, 1 and 5 run as 11, 10, 12.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<f32, s32>& a, const std::pair<f32, s32>& b) { return a.first < b.first; });

    for (size_t i = 0; i < order.size(); ++i) {
        const s32 id = order[i].second;
        RenderScriptCallback* record = callbacks.find(id);
        if (!record || record->failed)
            continue; // removed or failed by an earlier callback
        CBlob* blob = nullptr;
        if (record->forBlob) {
            blob = CBlob::getByNetworkID(record->blobNetId);
            if (!blob || blob->isDetached()) {
                // A vanished blob is a normal end and no failure, so the record goes without a
                // line.
                callbacks.remove(id);
                continue;
            }
        }
        CScriptFile* file = scriptFile(*manager, record->scriptName);
        if (!file || !file->getModule()) {
            record->failed = true;
            reportFailure(*record, "has no script file that builds");
            continue;
        }
        // The lookup is by full declaration, so return type and parameters must match as well as
        // the name: "void onRender(CBlob@, int)" for a blob, "void onRender(int)" otherwise.
        const std::string declaration = record->forBlob ? "void " + record->functionName + "(CBlob@, int)"
                                                        : "void " + record->functionName + "(int)";
        asIScriptFunction* function = file->getModule()->GetFunctionByDecl(declaration.c_str());
        if (!function) {
            record->failed = true;
            reportFailure(*record, record->forBlob ? "is not a function \"void (CBlob@, int)\" of its script"
                                                   : "is not a function \"void (int)\" of its script");
            continue;
        }
        // An inactive file only skips this run; the record isn't marked and is called again once
        // the file is active.
        if (!file->isActive())
            continue;
        asIScriptContext* context = manager->PrepareCall(function);
        if (!context)
            continue;
        if (record->forBlob) {
            context->SetArgObject(0, blob);
            // The callback gets its own id, with which it can remove itself.
            context->SetArgDWord(1, asDWORD(id));
        } else {
            context->SetArgDWord(0, asDWORD(id));
        }
        // The call may add and remove records: `record` is not used after it.
        const int result = file->Execute(context);
        // Comes before the result is looked at, so that a failed call is finished too.
        manager->FinishCall(function);
        if (result != 0)
            if (RenderScriptCallback* after = callbacks.find(id)) {
                after->failed = true;
                reportFailure(*after, "failed");
            }
    }
}

#include "blob/BlobPreload.h"

#include "blob/Actor.h"
#include "blob/Blob.h"
#include "components/BlobComponent.h"
#include "script/ScriptFile.h"
#include "script/ScriptHolder.h"

namespace {
void collectScripts(CScriptHolder& holder, std::vector<PreloadedScript>& scripts)
{
    holder.ProcessPendingScripts();
    for (CScriptFile* file : holder.getScripts())
        if (file)
            scripts.push_back({file->path, file->includes});
}
} // namespace

bool PreloadThrowAwayBlob(const std::string& configPath, std::vector<PreloadedScript>& scripts)
{
    auto* blob = dynamic_cast<CBlob*>(CreateActor("generic", configPath.c_str(), -1));
    if (!blob)
        return false;
    // The blob lives only to build what its config names: its scripts are
    // compiled and listed, never run, so that no hook of it sees a blob that
    // is gone a moment later.
    blob->preloadOnly = true;
    blob->LoadConfig();
    collectScripts(*blob, scripts);
    for (CBlobComponent* component : blob->components)
        if (component)
            collectScripts(*component, scripts);
    blob->dead = true;
    delete blob;
    return true;
}

void ClearBlobConfigNames() { blobConfigNames().clear(); }

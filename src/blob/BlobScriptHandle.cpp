// Script handles to blobs: counted, so that a handle a script keeps never
// points at freed memory. A blob that goes while handles remain is detached
// and deleted with its last handle. Handles to its components count on it
// too (ComponentScriptRefs.h).
#include <algorithm>
#include <vector>

#include "blob/Blob.h"
#include "components/BlobComponent.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"

void CBlob::AddScriptRef()
{
    ++scriptRefs;
    // A script that takes hold of the blob may change it: a resting blob
    // is looked at again.
    Stir();
}

void CBlob::ReleaseScriptRef()
{
    if (scriptRefs <= 0) {
        // A binding that handed out a handle without counting it: keep the
        // count at zero rather than free a blob that something still holds.
        if (CConsole* console = getConsole())
            console->printf(ConsoleColour::ERROR, "A script released blob '%s' more often than it was handed out",
                            blobName.c_str());
        return;
    }
    if (--scriptRefs == 0 && detached)
        delete this;
}

void CBlob::Destroy()
{
    if (scriptRefs <= 0) {
        delete this;
        return;
    }
    Detach();
}

void CBlob::Detach()
{
    if (detached)
        return;
    detached = true;
    dead = true;
    invalid = true;
    deadFlag = true;
    removed = true;
    // What the destructors do to the world, in their order; each step is safe
    // to repeat when the blob is finally deleted. The components are retired
    // rather than deleted: script handles to them count on this blob, and
    // they go with it.
    Unregister();
    // (Over a copy: an item leaving a retiring inventory runs hooks.)
    const std::vector<CBlobComponent*> retiring = components;
    for (CBlobComponent* component : retiring)
        component->Retire();
    forgetComponents();
    setWeakBlob(&ignoreCollisionBlob, nullptr);
    setWeakBlob(&inventoryBlob, nullptr);
    RemoveRespawnPoint();
    messages.clear();
    deferredMessages.clear();
    RemoveFromActorList(this);
    ReleasePlayerLinks();
    damagePlayers.clear();
    damageTimes.clear();
    damageAmounts.clear();
    Unlist();
    LeaveWorld();
    // Untyped values may hold handles to blobs, this one too: dropping them
    // keeps two detached blobs from holding each other forever.
    DropDictionary();
}

#pragma once
// How blob handles pass to scripts. The script type CBlob is counted: a
// binding that returns a CBlob@ hands out a counted handle (handOut), one
// that takes a CBlob@ argument gives its reference back when done, and
// arrays count the handles they store (appendHandle). A blob that goes while
// scripts hold it is detached, never freed under them (CBlob::Destroy).
#include <functional>

#include "app/CoreTypes.h"

namespace AngelScript { class asIScriptEngine; }
class CBlob;
class ScriptArray;

// Counts one script handle to the blob (null passes through).
CBlob* handOut(CBlob* blob);
// Gives back the reference of a CBlob@ argument (null passes).
void releaseHandle(CBlob* blob);
// Grows the array of handles by one at its end and stores the blob there.
void appendHandle(ScriptArray& list, CBlob* blob);
// The blob a script may have for a net id: a blob object (class 13 or 14)
// that is live, or not live yet still in its creation tick; ids from 0xFFFA
// up print "Net object not found. Id = 0". Not counted.
CBlob* scriptBlobByNetworkID(u16 id);

// The registrations of the component and menu types that the blob's
// interface names, made at their fixed places inside it. The layers that own
// them hand their registration in at start-up; without one, the type is
// registered as an opaque handle type so that the blob's declarations stand.
enum class BlobScriptRegistrar { Movement, Attachment, Button, GridMenu, Inventory, Brain, Shape, Sprite, Count };
void setBlobScriptRegistrar(BlobScriptRegistrar which, std::function<void(AngelScript::asIScriptEngine*)> registrar);
void runBlobScriptRegistrar(BlobScriptRegistrar which, AngelScript::asIScriptEngine* engine);

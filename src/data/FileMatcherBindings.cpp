/*
 * Makes the matcher usable from AngelScript as a reference type whose handles are counted by the
 * object itself. The type has to be registered before its behaviours and methods, and the string
 * type before both, since the declarations use it.
 */
#include <angelscript.h>

#include "data/FileMatcher.h"

using namespace AngelScript;

void RegisterCFileMatcherBindings(asIScriptEngine* engine)
{
    // The size is 0 because scripts hold only handles and the factory allocates. A negative result
    // means failure, and nothing further is registered.
    int r = engine->RegisterObjectType("CFileMatcher", 0, asOBJ_REF);
    if (r < 0)
        return;
    // The factory's object already counts 1, which the returned handle takes over without another
    // AddRef.
    engine->RegisterObjectBehaviour("CFileMatcher", asBEHAVE_FACTORY, "CFileMatcher@ f(const string &in)",
                                    asFUNCTION(CFileMatcher::ScriptFactory), asCALL_CDECL);
    engine->RegisterObjectBehaviour("CFileMatcher", asBEHAVE_ADDREF, "void f()", asMETHOD(CFileMatcher, AddRef),
                                    asCALL_THISCALL);
    engine->RegisterObjectBehaviour("CFileMatcher", asBEHAVE_RELEASE, "void f()", asMETHOD(CFileMatcher, Release),
                                    asCALL_THISCALL);
    // A script can search again with the same object; the new result replaces the old one and
    // rewinds the cursor.
    engine->RegisterObjectMethod("CFileMatcher", "string search(const string &in)",
                                 asMETHOD(CFileMatcher, search), asCALL_THISCALL);
    engine->RegisterObjectMethod("CFileMatcher", "string getFirst()", asMETHOD(CFileMatcher, getFirst),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("CFileMatcher", "string getCurrent()", asMETHOD(CFileMatcher, getCurrent),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("CFileMatcher", "string getRandom()", asMETHOD(CFileMatcher, getRandom),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("CFileMatcher", "bool iterating()", asMETHOD(CFileMatcher, iterating),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("CFileMatcher", "void reset()", asMETHOD(CFileMatcher, reset), asCALL_THISCALL);
    engine->RegisterObjectMethod("CFileMatcher", "void printMatches()", asMETHOD(CFileMatcher, printMatches),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("CFileMatcher", "bool hasMatch()", asMETHOD(CFileMatcher, hasMatch),
                                 asCALL_THISCALL);
}

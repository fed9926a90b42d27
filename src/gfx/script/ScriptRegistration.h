#pragma once
// Registration of one script type's members. The script engine reports a
// refused registration through its message callback (the console) and then
// refuses to build any script; this keeps count of them too, so that start-up
// checks and tests can see that the graphics types registered whole.
#include <angelscript.h>

#include "app/CoreTypes.h"

class ScriptRegistration
{
public:
    ScriptRegistration(AngelScript::asIScriptEngine* engine, const char* type) : engine(engine), type(type) {}

    void behaviour(AngelScript::asEBehaviours b, const char* decl, const AngelScript::asSFuncPtr& f,
                   AngelScript::asDWORD conv)
    {
        check(engine->RegisterObjectBehaviour(type, b, decl, f, conv), decl);
    }
    void method(const char* decl, const AngelScript::asSFuncPtr& f, AngelScript::asDWORD conv)
    {
        check(engine->RegisterObjectMethod(type, decl, f, conv), decl);
    }
    void function(const char* decl, const AngelScript::asSFuncPtr& f)
    {
        check(engine->RegisterGlobalFunction(decl, f, AngelScript::asCALL_CDECL), decl);
    }
    void check(int result, const char* what);

private:
    AngelScript::asIScriptEngine* engine;
    const char* type;
};

// Registrations of the graphics script types refused since the process began.
u32 graphicsScriptRegistrationFailures();

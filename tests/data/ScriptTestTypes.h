#pragma once
// Registers the script types that the stream and holder methods name: the
// string type, the number aliases, Vec2f and CBitStream.
#include <angelscript.h>

#include "data/BitStreamBindings.h"
#include "script/ScriptString.h"
#include "script_bindings/Vec2fBindings.h"

inline void registerStreamScriptTypes(AngelScript::asIScriptEngine* engine)
{
    RegisterStringBindings(engine);
    const char* typedefs[][2] = {{"s8", "int8"}, {"u8", "uint8"}, {"s16", "int16"}, {"u16", "uint16"},
                                 {"s32", "int"}, {"u32", "uint"}, {"f32", "float"}, {"TileType", "uint16"}};
    for (auto& t : typedefs)
        engine->RegisterTypedef(t[0], t[1]);
    RegisterVec2fBindings(engine);
    RegisterCBitStreamBindings(engine);
}

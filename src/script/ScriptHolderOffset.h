#pragma once
// Where the script holder sits inside an object of a type derived from it,
// for registering the holder's script methods and fields on that type.
#include <cstdint>

#include "script/ScriptHolder.h"

// Pointer arithmetic only, on an address that holds no object.
template <typename Derived>
int scriptHolderOffset()
{
    alignas(Derived) static char probe[1];
    auto* object = reinterpret_cast<Derived*>(reinterpret_cast<std::uintptr_t>(probe) + 0x1000);
    return static_cast<int>(reinterpret_cast<char*>(static_cast<CScriptHolder*>(object)) -
                            reinterpret_cast<char*>(object));
}

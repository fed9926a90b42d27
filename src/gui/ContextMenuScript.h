#pragma once
// The script interface of context menus: the type CContextMenu (a counted
// handle that answers null once its menu is destroyed) and the Menu
// namespace, whose items call script functions with or without a stream of
// parameters.
#include <string>

#include "data/BitStream.h"
#include "gui/ContextMenu.h"

// Runs "declaration" in the script file: 2 when either is empty, 1 (with a
// console line) when the function cannot be run, else 0.
class CScriptFunctor : public CMenuFunctor
{
public:
    CScriptFunctor(std::string fileName, std::string declaration)
        : fileName(std::move(fileName)), declaration(std::move(declaration))
    {
    }
    s32 call() override;

    std::string fileName;
    std::string declaration;
};

// Runs "void <functionName>(CBitStream@ params)" in the script file with a
// fresh copy of the stored parameters each time.
class CScriptStreamFunctor : public CMenuFunctor
{
public:
    // A null source leaves the stored stream empty (every call then fails).
    CScriptStreamFunctor(std::string fileName, std::string functionName, const CBitStream* source);
    s32 call() override;

    std::string fileName;
    std::string functionName;
    CBitStream params;
};

// Registers CContextMenu and the Menu namespace on the script engine.
void registerContextMenuScriptApi();

#pragma once
// Script registration of CNet, isServer, isClient and getChatChannel.
// Stand-in until the network session fills it.
namespace AngelScript { class asIScriptEngine; }

void RegisterCNetBindings();

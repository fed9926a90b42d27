#include "gui/GuiScriptBindings.h"

#include "gui/BannerScriptBindings.h"
#include "gui/ContextMenuScript.h"

void RegisterContextMenuBindings() { registerContextMenuScriptApi(); }
void RegisterCHUDBindings()
{
    RegisterBannerTokenBindings();
}
void RegisterImGuiBindings(AngelScript::asIScriptEngine* /*engine*/) {}

#include "gui/GuiScriptBindings.h"

#include "gui/BannerScriptBindings.h"

void RegisterContextMenuBindings() {}
void RegisterCHUDBindings()
{
    RegisterBannerTokenBindings();
}
void RegisterImGuiBindings(AngelScript::asIScriptEngine* /*engine*/) {}

#include "script/ScriptHostSettings.h"

#include "app/Application.h"
#include "app/GameModule.h"
#include "app/WorldTask.h"

ScriptHostSettings& scriptHostSettings()
{
    static ScriptHostSettings settings;
    return settings;
}

int scriptDebugLevel()
{
    CApplication* app = getApplication();
    return app ? app->g_debug : 0;
}

std::string scriptExternalEditor()
{
    CGameModule* game = getGameModule();
    return game ? game->g_externaleditor : std::string();
}

unsigned int scriptGameBuildNumber()
{
    CGameModule* game = getGameModule();
    return static_cast<unsigned int>(game && game->gameVersion ? game->gameVersion : kGameVersion);
}

float scriptTimeoutSeconds()
{
    const float* timeout = scriptHostSettings().timeoutScripts;
    return timeout ? *timeout : 0.0f;
}

bool scriptApplicationRunning() { return gameModuleAlive; }

bool scriptWorldExists() { return isWorldAlive(); }

#include "game/ControlsWiring.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <enet/enet.h>

#include "components/Movement.h"
#include "net/session/Net.h"
#include "console/ChatConsole.h"
#include "console/Console.h"
#include "console/ConsoleColour.h"
#include "data/DataFolderPath.h"
#include "effects/Controls.h"
#include "effects/InputStreams.h"
#include "game/GameModule.h"
#include "game/GamePropertyTables.h"
#include "gfx/Camera.h"
#include "gfx/Graphics.h"
#include "gfx/InputReceiver.h"
#include "gui/ActionKeyTokens.h"
#include "net/join/JoinServices.h"
#include "rules/PlayerControls.h"
#include "rules/PlayerView.h"
#include "rules/RulesTexts.h"

namespace {
const char* const kFirstBindingsFile = "../Cache/player1.dat";
} // namespace

void installControlsServices()
{
    PlayerControlsServices& players = playerControlsServices();
    players.create = &makePlayerControls;
    // Controls a script still holds stay, without their camera, until the
    // last handle goes.
    players.destroy = [](CControls* controls) {
        if (!controls)
            return;
        controls->camera = nullptr;
        letGoOf(controls);
    };
    players.local = [](s32 slot) {
        CControls* controls = CControls::localControls(slot);
        if (controls)
            controls->index = slot;
        return controls;
    };
    players.isOwnConnection = [](u32 connectId) {
        CNet* net = getNet();
        return net && net->serverPeer && net->serverPeer->connectID == connectId;
    };
    players.ownPlayerBound = [](u32 connectId) {
        if (CControls* controls = CControls::localControls(0); controls && !controls->camera)
            controls->camera = getCurrentCamera();
        CNet* net = getNet();
        if (!net || !net->isConnectedToServer())
            return;
        net->cl_team = -1;
        if (joinServices().localPlayerBound)
            joinServices().localPlayerBound();
        net->client_RequestSpawn(connectId, 255);
    };
    // A local player without a blob follows the world camera and reports
    // where it looks to the server.
    PlayerViewServices& view = playerViewServices();
    view.cameraPosition = [](Vec2f& position) {
        CCamera* camera = getCurrentCamera();
        if (!camera)
            return false;
        position = camera->getPosition();
        return true;
    };
    view.sendSpectatorPosition = [] {
        if (CNet* net = getNet())
            net->client_SendSpectatorPosition();
    };
    // The rules' texts show the keys of the first local player's controls.
    rulesTextServices().replaceActionKeyTokens = &ReplaceActionKeyTokens;
    rulesTextServices().translate = [](const std::string& text) {
        CGameModule* module = getGameModule();
        return module ? module->locales.translate(text) : text;
    };
    MovementControls& movement = movementControls();
    movement.actionKeyPressed = [](CControls* controls, int actionKey) {
        return controls && controls->ActionKeyPressed(actionKey);
    };
    movement.mouseWorldPos = [](CControls* controls) { return controls ? controls->mouseWorldPos : Vec2f(); };
    // The recordings are stamped and played by the real clocks, and replayed
    // device events go to the graphics object's event receiver, as live ones do.
    inputStreamServices().wallClockMs = &systemWallClockMs;
    inputStreamServices().tickCount = &schedulerTickCount;
    inputStreamServices().deliver = [](const irr::SEvent& event) {
        if (CGraphics* graphics = getGraphics())
            graphics->OnEvent(event);
    };
    // The menu key of the first local player's controls.
    controlsServices().toggleMenuOnKey = &menuKeyHook;
    // Scripts' getInterpMouseScreenPos: the graphics object's mouse position,
    // which follows the recorded input while a recording plays.
    controlsServices().interpMouseScreenPos = [] {
        const CGraphics* graphics = getGraphics();
        return graphics ? Vec2f(f32(graphics->cursorPosition.X), f32(graphics->cursorPosition.Y)) : Vec2f(0.0f, 0.0f);
    };
    // The chat console's keys (cc_key, cc_key_team); the defaults before the
    // graphics object's start made the chat console.
    inputReceiverServices().chatKey = [](bool team) {
        CGraphics* graphics = getGraphics();
        const CChatConsole* chat = graphics ? graphics->getChatConsoleOwned() : nullptr;
        if (!chat)
            return s32(team ? 89 : 84);
        return s32(team ? chat->teamKey : chat->key);
    };
}

bool startInputPlayback(CInputEventStream& stream, const std::string& path)
{
    CConsole* console = getConsole();
    if (!staysInDataOrModsFolder(path)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Input playback: %s leaves the data folder, not played", path.c_str());
        return false;
    }
    if (!stream.stream.LoadFromFile(path)) {
        if (console)
            console->printf(ConsoleColour::ERROR, "Input playback: cannot load %s", path.c_str());
        return false;
    }
    stream.stream.ResetBitIndex();
    stream.lastEventMs = 0;
    stream.lastPlayWallMs = 0;
    stream.playing = true;
    if (console)
        console->printfDefault("Input playback: playing %s", path.c_str());
    return true;
}

bool loadFirstLocalControls()
{
    CControls* controls = CControls::localControls(0);
    if (!controls)
        return false;
    controls->SetDefaultBindings();
    std::FILE* file = std::fopen(kFirstBindingsFile, "rb");
    const bool readable = file != nullptr;
    if (file)
        std::fclose(file);
    if (readable && controls->LoadBindingsFromFile(kFirstBindingsFile)) {
        if (CConsole* console = getConsole())
            console->printfDefault("Controls loaded from %s", kFirstBindingsFile);
        return false;
    }
    controls->SetDefaultBindings();
    // The application makes its directories only beside its executable: a
    // game started elsewhere gets no "Cache" directory from the controls.
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::path(kFirstBindingsFile).parent_path(), error))
        controls->SaveBindingsToFile(kFirstBindingsFile);
    return true;
}

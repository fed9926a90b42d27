#include "game/ControlsWiring.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "components/Movement.h"
#include "console/Console.h"
#include "effects/Controls.h"
#include "rules/PlayerControls.h"

namespace {
const char* const kFirstBindingsFile = "../Cache/player1.dat";
} // namespace

void installControlsServices()
{
    PlayerControlsServices& players = playerControlsServices();
    players.create = &makePlayerControls;
    players.destroy = [](CControls* controls) { delete controls; };
    players.local = [](s32 slot) {
        CControls* controls = CControls::localControls(slot);
        if (controls)
            controls->index = slot;
        return controls;
    };
    MovementControls& movement = movementControls();
    movement.actionKeyPressed = [](CControls* controls, int actionKey) {
        return controls && controls->ActionKeyPressed(actionKey);
    };
    movement.mouseWorldPos = [](CControls* controls) { return controls ? controls->mouseWorldPos : Vec2f(); };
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

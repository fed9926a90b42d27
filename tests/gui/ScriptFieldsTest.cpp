// The HUD's, the interaction buttons', the grid menus' and the grid buttons'
// declared fields as scripts write them: every form of write a field's type
// allows (increment, compound assignment, a member's write) changes the
// object's field in place.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/DeferredDelete.h"
#include "gui/GridMenu.h"
#include "gui/Hud.h"
#include "script/ScriptTestHost.h"
#include "support/FieldWrites.h"

using fieldwrites::Field;

namespace {

// Checks that the fields scripts see are bound to the C++ members of the same objects. Each table
// of type, name and address drives both sides: the script's statements are generated from it, and
// a snapshot of the same table is taken before the call and checked after it. The fixture owns the
// HUD that the button and the grid menu are made with, and drops it while the script host is still
// up. The script looks up the HUD and its button itself, while the menu and the grid button are
// passed in as arguments.
class GuiScriptFields : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        // Runs before the host starts, so that deletions still pending from an earlier test do not
        // fall into this one.
        FlushDeferredDeletes(true);
        scripttest::ScriptHostTest::SetUp();
    }
    void TearDown() override
    {
        // The HUD goes first so that the flush after it also takes what its destruction may have
        // queued; the base fixture shuts down last, with both steps done.
        hud.reset();
        FlushDeferredDeletes(true);
        scripttest::ScriptHostTest::TearDown();
    }
    // Built with the fixture object, so before SetUp runs. TearDown resets it by hand, because a
    // member's own destructor would run only after the base fixture's TearDown.
    std::unique_ptr<CHUD> hud = std::make_unique<CHUD>(nullptr);
};

TEST_F(GuiScriptFields, EveryDeclaredFieldIsWrittenInPlace)
{
    // An engine command 19 + 5: script command id 5.
    CButton* button = CButton::initCommandButton(hud.get(), nullptr, "", "", 0, Vec2f(1, 2), core::vector2di(32, 32),
                                                 nullptr, "", 24, nullptr);
    // The table below takes addresses inside the button, so a null one has to stop the test here.
    ASSERT_NE(button, nullptr);
    const std::vector<Field> hudFields = {{"bool", "scrollOut", &hud->scrollOut},
                                          {"bool", "disableButtonsForATick", &hud->disableButtonsForATick},
                                          {"int", "menuState", &hud->menuState}};
    const std::vector<Field> buttonFields = {{"Vec2f", "offset", &button->offset},
                                             {"SColor", "color", &button->color},
                                             {"bool", "kill", &button->kill},
                                             {"bool", "hovered", &button->hovered},
                                             {"bool", "deleteAfterClick", &button->deleteAfterClick},
                                             {"f32", "radius", &button->radius},
                                             {"f32", "enableRadius", &button->enableRadius}};
    // The function takes no arguments, so the writes reach the addresses in the tables only if
    // getHUD() and the command id lead to this very HUD and button.
    write("Scripts/fields.as", "void writeHudAndButton()\n{\n\tCHUD@ h = getHUD();\n\tCButton@ b = h.getButtonWithCommandID(5);\n" +
                                   fieldwrites::statements("h", hudFields) + fieldwrites::statements("b", buttonFields) +
                                   "}\n");
    start();
    CScriptFile* file = manager().FindOrCreateScript("fields");
    ASSERT_TRUE(file && !file->broken) << console->joined();
    {
        // Both snapshots have to exist before the call, as they hold the state that the writes are
        // judged against.
        const fieldwrites::Snapshot hudBefore(hudFields), buttonBefore(buttonFields);
        ASSERT_TRUE(file->CallByDecl("void writeHudAndButton()")) << console->joined();
        hudBefore.expectWritten();
        buttonBefore.expectWritten();
    }

    CGridMenu* menu = new CGridMenu(hud.get(), nullptr, core::vector2di(2, 2), core::vector2di(100, 100), "fields");
    CGridButton* grid = menu->addButton(nullptr, 0, core::vector2di(0, 0), "caption", gridEngineCommand(1),
                                        core::vector2di(1, 1), nullptr, true);
    ASSERT_NE(grid, nullptr);
    const std::vector<Field> menuFields = {{"bool", "deleteAfterClick", &menu->deleteAfterClick},
                                           {"bool", "modal", &menu->modal},
                                           {"bool", "kill", &menu->kill}};
    const std::vector<Field> gridFields = {{"bool", "deleteAfterClick", &grid->deleteAfterClick},
                                           {"string", "hoverText", &grid->hoverText},
                                           {"bool", "selectOnClick", &grid->selectOnClick},
                                           {"bool", "selectOneOnClick", &grid->selectOneOnClick},
                                           {"bool", "clickable", &grid->clickable},
                                           {"SColor", "captionColor", &grid->captionColor},
                                           {"string", "shortcut", &grid->shortcut}};
    write("Scripts/fields2.as", "void writeMenu(CGridMenu@ m, CGridButton@ g)\n{\n" +
                                    fieldwrites::statements("m", menuFields) +
                                    fieldwrites::statements("g", gridFields) + "}\n");
    CScriptFile* second = manager().FindOrCreateScript("fields2");
    ASSERT_TRUE(second && !second->broken) << console->joined();
    const fieldwrites::Snapshot menuBefore(menuFields), gridBefore(gridFields);
    // The 2 is the number of arguments that follow; they must keep the order and types of the
    // declaration.
    ASSERT_TRUE(second->CallByDeclArgs("void writeMenu(CGridMenu@ m, CGridButton@ g)", 2, menu, grid))
        << console->joined();
    menuBefore.expectWritten();
    gridBefore.expectWritten();
}

} // namespace

#pragma once
// The graphics object on the software renderer for the menus' tests: the
// device's built-in font in the GUI font's slot, one frame of the drawing
// pass at a time, and mouse events posted through the device.
#include <IGUIFont.h>
#include <IImage.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

#include <filesystem>
#include <memory>

#include "effects/InputStreams.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/RenderScriptSupport.h"
#include "gfx/render2d/Render2D.h"
#include "gui/ContextMenu.h"
#include "gui/ContextMenuHost.h"
#include "menus/MenuSeams.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

class MenuFrame : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        renderscript::resetRefusals();
        worldInputStreams().events = &events;
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->v_showfps = 0;
        graphics->gameState = 0;
        irr::gui::IGUIFont* font = graphics->getFont("irrlicht");
        ASSERT_NE(font, nullptr);
        graphics->fonts[CGraphics::GuiFont] = font;
        graphics->fontHalfHeights[CGraphics::GuiFont] = font->getDimension(L"Ay").Height / 2;
    }
    void TearDown() override
    {
        closeContextMenu();
        mainMenuSeams() = MainMenuSeams{};
        setActiveMainMenu(nullptr);
        graphics.reset();
        worldInputStreams().events = nullptr;
        CContextMenu::s_openPos = core::vector2di(0, 0);
        CContextMenu::s_mouse = core::vector2di(0, 0);
        ScriptHostTest::TearDown();
    }
    void postMouse(irr::EMOUSE_INPUT_EVENT kind, s32 x, s32 y, u32 buttons)
    {
        orvtest::postMouse(software.device(), kind, x, y, buttons);
    }
    // One frame of the drawing pass; the frame's image when asked for.
    irr::video::IImage* frame(bool shot = false) { return orvtest::drawPassFrame(*graphics, 0xFF203040, shot); }
    // Moves the pointer onto the item, then presses and releases the left
    // button there, a frame for each.
    void clickItem(CContextMenuItem* item)
    {
        const core::vector2di at(item->rect.getCenter().X, item->rect.LowerRightCorner.Y - 2);
        postMouse(irr::EMIE_MOUSE_MOVED, at.X, at.Y, 0);
        frame();
        postMouse(irr::EMIE_LMOUSE_PRESSED_DOWN, at.X, at.Y, irr::EMBSM_LEFT);
        frame();
        postMouse(irr::EMIE_LMOUSE_LEFT_UP, at.X, at.Y, 0);
        frame();
    }

    CInputEventStream events;
    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<CGraphics> graphics;
};

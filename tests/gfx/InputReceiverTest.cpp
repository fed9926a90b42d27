// The graphics object as the device's event receiver, on the software
// renderer: events posted through the device reach the first local player's
// controls as key codes, the object's cursor and buttons, the recording, the
// controls dialog and the menu key as the receiver routes them.
#include <gtest/gtest.h>

#include <IrrlichtDevice.h>

#include <string>
#include <vector>

#include "data/ConsoleCapture.h"
#include "effects/Controls.h"
#include "effects/InputStreams.h"
#include "gfx/Graphics.h"
#include "gfx/GuiHeaders.h"
// after the GUI headers above
#include <IGUIButton.h>
#include <IGUIWindow.h>
#include "gfx/InputReceiver.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "support/SoftwareDevice.h"

namespace {

irr::SEvent mouse(irr::EMOUSE_INPUT_EVENT kind, s32 x, s32 y, u32 buttons, f32 wheel = 0.0f)
{
    irr::SEvent event{};
    event.EventType = irr::EET_MOUSE_INPUT_EVENT;
    event.MouseInput.Event = kind;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    event.MouseInput.ButtonStates = buttons;
    event.MouseInput.Wheel = wheel;
    return event;
}

// The graphics object on the software renderer, a world (its input streams),
// a player manager and the first local controls at their defaults; the
// receiver's seams record what reaches them.
class InputReceiverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        graphics.setDeviceFactory(software.factory());
        ASSERT_TRUE(graphics.Start());
        device = graphics.getDevice();
        ASSERT_NE(device, nullptr);
        worldInputStreams() = WorldInputStreams{&events, &states};
        setPlayerManager(&players);
        controls = CControls::localControls(0);
        ASSERT_NE(controls, nullptr);
        resetControls();
        keys.clear();
        InputReceiverServices& services = inputReceiverServices();
        services = InputReceiverServices{};
        services.screenElementsKey = [](s32 code) { keys.push_back(code); };
    }
    void TearDown() override
    {
        inputReceiverServices() = InputReceiverServices{};
        controlsServices().toggleMenuOnKey = nullptr;
        worldInputStreams() = WorldInputStreams{};
        setPlayerManager(nullptr);
        resetControls();
    }
    void resetControls()
    {
        controls->SetDefaultBindings();
        controls->keyState.fill(false);
        controls->prevKeyState.fill(false);
        controls->unlockCameraAndButtons();
        controls->lockedKey = 0;
        controls->rebindIndex = -1;
        controls->rebindElementId = -1;
        controls->suppressMouseButtons = 0;
        controls->mousePressed1 = controls->mousePressed2 = controls->mouseMiddlePressed = false;
        controls->mouseScrollUp = controls->mouseScrollDown = false;
        controls->menuCloseKeyActive = false;
        controls->externalControl = false;
    }
    void addLocalPlayer() { players.AddPlayer(nullptr, new CPlayer())->local = true; }
    bool post(const irr::SEvent& event) { return device->postEventFromUser(event); }

    orvtest::SoftwareDevice software{160, 120};
    ConsoleCapture console;
    CGraphics graphics;
    irr::IrrlichtDevice* device = nullptr;
    CInputEventStream events;
    CInputStateStream states;
    CPlayerManager players;
    CControls* controls = nullptr;
    static inline std::vector<s32> keys;
};

} // namespace

TEST_F(InputReceiverTest, MouseEventsBecomeKeyCodesOfTheLocalControls)
{
    addLocalPlayer();
    EXPECT_FALSE(post(mouse(irr::EMIE_MOUSE_MOVED, 100, 50, 0)));
    EXPECT_EQ(graphics.input.cursor, core::vector2di(100, 50));
    EXPECT_EQ(controls->mouseScreenPos, core::vector2di(100, 50));

    // Buttons: the object's state, the shared flag and the key code; the
    // code goes to the screen elements; nothing is consumed.
    struct Case
    {
        irr::EMOUSE_INPUT_EVENT down, up;
        u32 mask;
        s32 code;
        bool CControls::*flag;
        bool GraphicsInputState::*state;
    } cases[] = {
        {irr::EMIE_LMOUSE_PRESSED_DOWN, irr::EMIE_LMOUSE_LEFT_UP, irr::EMBSM_LEFT, 1, &CControls::mousePressed1,
         &GraphicsInputState::mouseLeft},
        {irr::EMIE_RMOUSE_PRESSED_DOWN, irr::EMIE_RMOUSE_LEFT_UP, irr::EMBSM_RIGHT, 2, &CControls::mousePressed2,
         &GraphicsInputState::mouseRight},
        {irr::EMIE_MMOUSE_PRESSED_DOWN, irr::EMIE_MMOUSE_LEFT_UP, irr::EMBSM_MIDDLE, 4,
         &CControls::mouseMiddlePressed, &GraphicsInputState::mouseMiddle},
    };
    for (const Case& c : cases) {
        keys.clear();
        EXPECT_FALSE(post(mouse(c.down, 100, 50, c.mask))) << c.code;
        EXPECT_TRUE(controls->isKeyJustPressed(c.code)) << c.code;
        EXPECT_TRUE(controls->*c.flag) << c.code;
        EXPECT_TRUE(graphics.input.*c.state) << c.code;
        EXPECT_EQ(keys, std::vector<s32>{c.code});
        EXPECT_FALSE(post(mouse(c.up, 100, 50, 0))) << c.code;
        EXPECT_TRUE(controls->isKeyJustReleased(c.code)) << c.code;
        EXPECT_FALSE(controls->*c.flag) << c.code;
        EXPECT_FALSE(graphics.input.*c.state) << c.code;
    }
    EXPECT_TRUE(controls->ActionKeyReleased(AK_ACTION1));

    // The wheel presses 255 up, 256 down, with its flag.
    keys.clear();
    post(mouse(irr::EMIE_MOUSE_WHEEL, 100, 50, 0, 1.0f));
    post(mouse(irr::EMIE_MOUSE_WHEEL, 100, 50, 0, -1.0f));
    EXPECT_TRUE(controls->isKeyPressed(255));
    EXPECT_TRUE(controls->isKeyPressed(256));
    EXPECT_TRUE(controls->mouseScrollUp);
    EXPECT_TRUE(controls->mouseScrollDown);
    EXPECT_EQ(keys, (std::vector<s32>{255, 256}));

    // The controls' input block keeps the shared flags, not the key codes.
    controls->suppressMouseButtons = 1;
    post(mouse(irr::EMIE_RMOUSE_PRESSED_DOWN, 100, 50, irr::EMBSM_RIGHT));
    EXPECT_TRUE(controls->isKeyPressed(2));
    EXPECT_FALSE(controls->mousePressed2);
    EXPECT_TRUE(graphics.input.mouseRight);
    post(mouse(irr::EMIE_RMOUSE_LEFT_UP, 100, 50, 0));

    // Keyboard events are not the receiver's; the engine's log lines are.
    irr::SEvent key{};
    key.EventType = irr::EET_KEY_INPUT_EVENT;
    key.KeyInput.Key = irr::KEY_KEY_D;
    key.KeyInput.PressedDown = true;
    EXPECT_FALSE(graphics.OnEvent(key));
    EXPECT_FALSE(controls->isKeyPressed(68));
    EXPECT_FALSE(controls->ActionKeyPressed(AK_MOVE_RIGHT));
    irr::SEvent log{};
    log.EventType = irr::EET_LOG_TEXT_EVENT;
    log.LogEvent.Text = "engine says hello";
    log.LogEvent.Level = irr::ELL_INFORMATION;
    EXPECT_TRUE(graphics.OnEvent(log));
    EXPECT_EQ(console.count("engine says hello"), 1u);
}

TEST_F(InputReceiverTest, WithoutWorldOrLocalPlayerOrDuringPlaybackTheControlsStay)
{
    // No world: nothing is handled.
    worldInputStreams() = WorldInputStreams{};
    EXPECT_FALSE(post(mouse(irr::EMIE_LMOUSE_PRESSED_DOWN, 5, 6, irr::EMBSM_LEFT)));
    EXPECT_FALSE(graphics.input.mouseLeft);
    worldInputStreams() = WorldInputStreams{&events, &states};

    // No local player: the screen elements get the code, the controls do not.
    keys.clear();
    post(mouse(irr::EMIE_MOUSE_WHEEL, 5, 6, 0, 1.0f));
    post(mouse(irr::EMIE_LMOUSE_PRESSED_DOWN, 5, 6, irr::EMBSM_LEFT));
    EXPECT_EQ(keys, (std::vector<s32>{255, 1}));
    EXPECT_TRUE(controls->NoKeysPressed());
    EXPECT_FALSE(controls->mouseScrollUp);
    EXPECT_FALSE(controls->mousePressed1);
    EXPECT_TRUE(graphics.input.mouseLeft);
    post(mouse(irr::EMIE_LMOUSE_LEFT_UP, 5, 6, 0));

    // Recording writes every mouse event.
    addLocalPlayer();
    events.recording = true;
    post(mouse(irr::EMIE_MOUSE_MOVED, 7, 8, 0));
    EXPECT_GT(events.stream.getBitsUsed(), 0u);
    events.recording = false;

    // Playback of events: live mouse events change nothing; the ones the
    // playback posts do.
    events.playing = true;
    EXPECT_FALSE(post(mouse(irr::EMIE_MOUSE_MOVED, 70, 80, 0)));
    EXPECT_FALSE(post(mouse(irr::EMIE_LMOUSE_PRESSED_DOWN, 70, 80, irr::EMBSM_LEFT)));
    EXPECT_EQ(graphics.input.cursor, core::vector2di(7, 8));
    EXPECT_FALSE(controls->isKeyPressed(1));
    EXPECT_FALSE(graphics.input.mouseLeft);
    events.dispatching = true;
    post(mouse(irr::EMIE_MOUSE_MOVED, 70, 80, 0));
    events.dispatching = false;
    events.playing = false;
    EXPECT_EQ(graphics.input.cursor, core::vector2di(70, 80));

    // Playback of input states: the cursor and the held buttons stay as recorded.
    states.playing = true;
    post(mouse(irr::EMIE_MOUSE_MOVED, 1, 2, 0));
    post(mouse(irr::EMIE_LMOUSE_PRESSED_DOWN, 1, 2, irr::EMBSM_LEFT));
    EXPECT_EQ(graphics.input.cursor, core::vector2di(70, 80));
    EXPECT_FALSE(controls->isKeyPressed(1));
    EXPECT_TRUE(graphics.input.mouseLeft);
    states.playing = false;
}

TEST_F(InputReceiverTest, GuiEventsGoToTheMenusByTheirIds)
{
    irr::gui::IGUIEnvironment* gui = graphics.getGUIEnvironment();
    ASSERT_NE(gui, nullptr);
    irr::gui::IGUIElement* own = gui->addButton(irr::core::recti(0, 0, 10, 10), nullptr, 42);
    irr::gui::IGUIElement* menus = gui->addButton(irr::core::recti(20, 0, 30, 10), nullptr, 10003);
    auto guiEvent = [](irr::gui::IGUIElement* caller, irr::gui::EGUI_EVENT_TYPE kind) {
        irr::SEvent event{};
        event.EventType = irr::EET_GUI_EVENT;
        event.GUIEvent.Caller = caller;
        event.GUIEvent.EventType = kind;
        return event;
    };
    EXPECT_TRUE(graphics.OnEvent(guiEvent(own, irr::gui::EGET_BUTTON_CLICKED)));
    EXPECT_TRUE(graphics.OnEvent(guiEvent(own, irr::gui::EGET_COMBO_BOX_CHANGED)));
    EXPECT_FALSE(graphics.OnEvent(guiEvent(own, irr::gui::EGET_SCROLL_BAR_CHANGED)));
    EXPECT_FALSE(graphics.OnEvent(guiEvent(own, irr::gui::EGET_ELEMENT_HOVERED)));
    EXPECT_TRUE(graphics.input.mouseOverGUI);
    EXPECT_FALSE(graphics.OnEvent(guiEvent(own, irr::gui::EGET_ELEMENT_LEFT)));
    EXPECT_FALSE(graphics.input.mouseOverGUI);

    // Ids from 10000: the main menu's answer, none without a main menu.
    EXPECT_FALSE(graphics.OnEvent(guiEvent(menus, irr::gui::EGET_BUTTON_CLICKED)));
    static s32 seen = 0;
    inputReceiverServices().mainMenuPresent = [] { return true; };
    inputReceiverServices().menuGuiEvent = [](s32 id, const irr::SEvent&) {
        seen = id;
        return true;
    };
    EXPECT_TRUE(graphics.OnEvent(guiEvent(menus, irr::gui::EGET_LISTBOX_CHANGED)));
    EXPECT_EQ(seen, 10003);
    worldInputStreams() = WorldInputStreams{};
    EXPECT_FALSE(graphics.OnEvent(guiEvent(own, irr::gui::EGET_BUTTON_CLICKED)));
}

TEST_F(InputReceiverTest, TheControlsDialogCatchesTheNextMouseButton)
{
    addLocalPlayer();
    irr::gui::IGUIEnvironment* gui = graphics.getGUIEnvironment();
    ASSERT_NE(gui, nullptr);
    irr::gui::IGUIElement* root = gui->getRootGUIElement();
    inputReceiverServices().isMenuOpen = [] { return true; };
    inputReceiverServices().chatKey = [](bool team) { return team ? 89 : 84; };
    // A modal box sits inside a modal screen: count through the tree.
    auto count = [](auto& self, irr::gui::IGUIElement* element) -> int {
        int n = element->getType() == irr::gui::EGUIET_MESSAGE_BOX;
        for (irr::gui::IGUIElement* child : element->getChildren())
            n += self(self, child);
        return n;
    };
    auto messageBoxes = [&] { return count(count, root); };

    struct Case
    {
        s32 action;
        irr::EMOUSE_INPUT_EVENT down;
        u32 mask;
        s32 code;
        const char* shown;
        bool conflict;
    } cases[] = {
        // The middle button is nobody's: no warning.
        {AK_USE, irr::EMIE_MMOUSE_PRESSED_DOWN, irr::EMBSM_MIDDLE, 4, "Use [MOUSE MIDDLE]", false},
        // The right button is action 2's: stored all the same, with a warning.
        {AK_USE, irr::EMIE_RMOUSE_PRESSED_DOWN, irr::EMBSM_RIGHT, 2, "Use [MOUSE RIGHT]", true},
        // The dialog's one button beyond the action keys: shown, not stored.
        {AK_NUM, irr::EMIE_RMOUSE_PRESSED_DOWN, irr::EMBSM_RIGHT, 2, "Use [MOUSE RIGHT]", true},
    };
    for (const Case& c : cases) {
        resetControls();
        gui->addWindow(irr::core::recti(10, 10, 60, 60), false, L"keys", nullptr, kBindingDialogId);
        irr::gui::IGUIElement* button = root->getElementFromId(500, true);
        if (!button)
            button = gui->addButton(irr::core::recti(100, 100, 150, 110), nullptr, 500, L"Use [E]");
        controls->rebindIndex = c.action;
        controls->rebindElementId = 500;
        const int boxesBefore = messageBoxes();

        // A left click inside the dialog is not a binding (the GUI may take it).
        keys.clear();
        post(mouse(irr::EMIE_LMOUSE_PRESSED_DOWN, 20, 20, irr::EMBSM_LEFT));
        post(mouse(irr::EMIE_LMOUSE_LEFT_UP, 20, 20, 0));
        EXPECT_EQ(controls->rebindIndex, c.action);
        EXPECT_EQ(keys, std::vector<s32>{1});

        EXPECT_TRUE(post(mouse(c.down, 120, 90, c.mask))) << c.code;
        EXPECT_EQ(controls->rebindIndex, -1);
        if (c.action < AK_NUM) {
            EXPECT_EQ(controls->getActionKeyKey(c.action), c.code);
        }
        EXPECT_EQ(core::stringc(button->getText()), core::stringc(c.shown));
        EXPECT_EQ(root->getElementFromId(kBindingDialogId, true), nullptr);
        EXPECT_EQ(messageBoxes() - boxesBefore, c.conflict ? 1 : 0) << c.code;
        post(mouse(irr::EMIE_LMOUSE_LEFT_UP, 120, 90, 0));
    }
    // Without the dialog the next button is no binding.
    controls->rebindIndex = AK_USE;
    keys.clear();
    EXPECT_FALSE(graphics.OnEvent(mouse(irr::EMIE_RMOUSE_PRESSED_DOWN, 120, 90, irr::EMBSM_RIGHT)));
    EXPECT_EQ(controls->rebindIndex, AK_USE);
    EXPECT_EQ(keys, std::vector<s32>{2});
}

TEST_F(InputReceiverTest, TheMenuKeyOpensOnPressAndClosesOnTheReleaseAfterTheNextPress)
{
    static bool open = false;
    static int shown = 0, closed = 0;
    open = false;
    shown = closed = 0;
    InputReceiverServices& services = inputReceiverServices();
    services.mainMenuPresent = [] { return true; };
    services.isMenuOpen = [] { return open; };
    services.menuHasWindow = [] { return open; };
    services.menuWindowClosing = [] { return false; };
    services.showMenu = [](CControls*) {
        open = true;
        ++shown;
    };
    services.closeMenu = [] {
        open = false;
        ++closed;
    };
    controlsServices().toggleMenuOnKey = &menuKeyHook;
    const s32 menuKey = s32(controls->menuCloseKey);

    controls->SetKeyState(menuKey, true);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(controls->isCameraLocked());
    EXPECT_TRUE(controls->isButtonsLocked());
    controls->SetKeyState(menuKey, false);
    EXPECT_TRUE(open); // the release after opening does nothing
    EXPECT_EQ(closed, 0);

    controls->SetKeyState(menuKey, true);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(controls->menuCloseKeyActive);
    controls->SetKeyState(menuKey, false);
    EXPECT_FALSE(open);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(controls->isCameraLocked());
    EXPECT_FALSE(controls->isButtonsLocked());

    // Another key is not the menu's; a blocked menu key is an ordinary key.
    EXPECT_FALSE(ToggleMenuOnKey(65, true, controls));
    controls->externalControl = true;
    controls->SetKeyState(menuKey, true);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(controls->isKeyJustPressed(menuKey));
}

TEST_F(InputReceiverTest, JoystickEventsPressDirectionsAndButtons)
{
    graphics.input.joysticks.resize(2);
    irr::SEvent stick{};
    stick.EventType = irr::EET_JOYSTICK_INPUT_EVENT;
    stick.JoystickEvent.Joystick = 0;
    stick.JoystickEvent.POV = 4550; // between up and right: both
    stick.JoystickEvent.ButtonStates = 1u << 0;
    keys.clear();
    EXPECT_FALSE(post(stick));
    EXPECT_TRUE(controls->isKeyPressed(259)); // up
    EXPECT_TRUE(controls->isKeyPressed(258)); // right
    EXPECT_FALSE(controls->isKeyPressed(257));
    EXPECT_FALSE(controls->isKeyPressed(260));
    EXPECT_TRUE(controls->isKeyPressed(261)); // button 0
    EXPECT_EQ(controls->lastKeyPressed, 261);
    EXPECT_EQ(keys, std::vector<s32>{261});
    EXPECT_EQ(graphics.input.joysticks[0].pov, 4550);

    // The stick alone past the dead zone: left; centred hat, no button.
    stick.JoystickEvent.POV = 65535;
    stick.JoystickEvent.ButtonStates = 0;
    stick.JoystickEvent.Axis[0] = -32767;
    post(stick);
    EXPECT_TRUE(controls->isKeyPressed(257));
    EXPECT_FALSE(controls->isKeyPressed(258));
    EXPECT_FALSE(controls->isKeyPressed(259));
    EXPECT_FALSE(controls->isKeyPressed(261));
    EXPECT_FLOAT_EQ(controls->hat1intensity, 1.0f);

    // The second joystick's block starts 21 codes on; a number without a record is dropped.
    stick.JoystickEvent.Joystick = 1;
    stick.JoystickEvent.Axis[0] = 0;
    stick.JoystickEvent.ButtonStates = 1u << 15;
    post(stick);
    EXPECT_TRUE(controls->isKeyPressed(257 + 21 + 4 + 15));
    stick.JoystickEvent.Joystick = 5;
    stick.JoystickEvent.ButtonStates = 1u << 1;
    post(stick);
    EXPECT_FALSE(controls->isKeyPressed(262));
}

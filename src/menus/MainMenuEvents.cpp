// The one handler of the front end's GUI events (elements with ids of 10000
// and more), and the actions it has no other home for: solo games, the
// server browser and the link buttons.
#include "gfx/NoXmlReader.h"
#include <IGUIButton.h>
#include <IGUICheckBox.h>
#include <IGUIComboBox.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IGUIScrollBar.h>

#include <cstdio>
#include <fstream>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "console/Console.h"
#include "effects/Controls.h"
#include "effects/SoundManager.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GraphicsProperties.h"
#include "menus/HeadPicker.h"
#include "menus/MainMenu.h"
#include "rules/HeadsPacks.h"
#include "menus/WebLinks.h"
#include "gfx/GuiEventType.h"
#include "menus/MainMenuGui.h"
#include "menus/MenuAreaOperations.h"
#include "net/join/DownloadConsent.h"
#include "net/session/Net.h"
#include "rules/Player.h"
#include "rules/PlayerManager.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "web/APIClient.h"
#include "web/SteamManager.h"

namespace {

using irr::gui::EGUI_EVENT_TYPE;

// Binding buttons are numbered by action: id 13223 stands for action 3.
constexpr s32 kFirstBindingButton = 13220;

// Opens nothing itself. The page follows only when the question is answered with Yes, which
// OnEvent handles under id 19500.
void askToOpen(CMainMenu& menu, const std::string& address)
{
    menu.ConfirmOpenWebsite(address.c_str());
}

std::string textOfId(s32 id) { return menugui::textOf(menugui::find(id)); }

// A missing element or one of another type counts as not ticked. The type is tested first because
// the static_cast does not check it.
bool checked(const irr::gui::IGUIElement* element)
{
    return element && element->getType() == irr::gui::EGUIET_CHECK_BOX &&
           static_cast<const irr::gui::IGUICheckBox*>(element)->isChecked();
}

// Gives -1 for a missing element or a wrong type, the same value Irrlicht uses for a combo box
// with no selection, so callers handle both cases with one test.
s32 selectedOf(const irr::gui::IGUIElement* element)
{
    if (element && element->getType() == irr::gui::EGUIET_COMBO_BOX)
        return static_cast<const irr::gui::IGUIComboBox*>(element)->getSelected();
    return -1;
}

bool steamLoggedOn(CSteamManager* steam) { return steamMode && steam && !steam->notLoggedOn; }

// Removes the parent of the clicked button (the notice or supporter window).
bool removeParentOf(irr::gui::IGUIElement* button)
{
    // A button that sits directly on the root element has no window of its own, and removing the
    // root would take the whole interface with it.
    irr::gui::IGUIElement* parent = button ? button->getParent() : nullptr;
    irr::gui::IGUIEnvironment* gui = menugui::environment();
    if (!parent || (gui && parent == gui->getRootGUIElement()))
        return false;
    parent->remove();
    return true;
}

// Leaves platform mode for good in this run of the menu: it closes the login and account windows,
// sets menuState to 1 and tells the rules.
void playOffline(CMainMenu& menu)
{
    // The default name is used only when the name field exists and is empty; a typed name stays as
    // it is.
    if (irr::gui::IGUIElement* name = menugui::find(10515); name && menugui::textOf(name).empty()) {
        name->setText(L"Peasant");
        if (CGameSettings* game = getGameSettings())
            game->auth_login = "Peasant";
    }
    // Has to come before steamMode is lowered, since the condition tests that flag.
    if (CSteamManager* steam = getSteamManager(); steamMode && steam)
        steam->notLoggedOn = true;
    steamMode = false;
    if (CApplicationState* app = getApplicationState())
        app->useSteam = false;
    for (s32 id : {17000, 18500, 18000})
        menugui::remove(id);
    // The GUI is switched inactive only if there was a login window to close.
    if (irr::gui::IGUIElement* login = menugui::find(10500)) {
        login->remove();
        menugui::setGuiActive(false);
    }
    menu.menuState = 1;
    if (CWorldState* world = getWorldState(); world && world->rules)
        world->rules->OnOffline();
}

// Without the terms window nothing is sent. Otherwise an answer goes out in every case: 1 for a
// ticked box, 0 if not.
void acceptTerms(CMainMenu& menu)
{
    irr::gui::IGUIElement* window = menugui::find(10600);
    if (!window)
        return;
    u8 answer = 0;
    irr::gui::IGUIElement* agree = menugui::find(10620);
    // An unticked box leaves the window open under a modal message, so the player can tick it and
    // try again.
    if (agree && !checked(agree)) {
        if (irr::gui::IGUIEnvironment* gui = menugui::environment())
            gui->addMessageBox(L"", L"You must agree to the terms of use to continue", true, irr::gui::EMBF_OK,
                               window, -1, nullptr);
    } else if (agree) {
        // The checkbox goes with its window, so agree must not be used after this.
        window->remove();
        menugui::setGuiActive(false);
        menu.menuState = 0;
        if (CGraphics* graphics = getGraphics())
            if (CWindowListOverlay* overlay = graphics->getWindowListOverlay())
                overlay->u_agreedterms = true;
        answer = 1;
    }
    menu.SendTermsAnswer(answer);
}

// The window closes in any case. The profile is sent only if something in it changed and there is
// a client connection to send it over.
void closeSettings(CMainMenu& menu)
{
    menugui::remove(13000);
    menugui::setGuiActive(false);
    CNet* net = getNet();
    if (!menu.profileChanged || !net || !net->clientHost)
        return;
    CPlayerManager* players = getPlayerManager();
    if (!players)
        return;
    for (s32 i = 0; i < players->getPlayersCount(); ++i) {
        // The list is searched for the first player that is this client's own; one update is sent
        // for it and the loop ends.
        CPlayer* player = players->getPlayer(i);
        if (!player || !player->isMyPlayer())
            continue;
        // The settings are wider than the player's fields and are narrowed here: the head to 16
        // bits, the others to 8.
        player->skin = u8(net->cl_skin);
        player->sex = u8(net->cl_sex);
        player->head = u16(net->cl_head);
        player->armourSet = u8(net->cl_armour);
        player->infoChanged = true;
        net->client_SendPlayerInfoUpdate(player->getConnectID());
        return;
    }
}

// The key-binding prompt: the next key or button binds the action.
bool promptBinding(s32 id, irr::gui::IGUIElement* button)
{
    // The id is turned back into an action index, so 13220 gives 0. Every path returns true, which
    // marks the click as handled even when no prompt appears.
    const s32 action = id - kFirstBindingButton;
    // One button more than there are actions names no action.
    if (action < 0 || action >= AK_NUM)
        return true;
    irr::gui::IGUIEnvironment* gui = menugui::environment();
    CControls* controls = CControls::localControls(0);
    if (!gui || !controls)
        return true;
    // The prompt carries the button's own text as its caption and offers only Cancel.
    gui->addMessageBox(button ? button->getText() : L"", L"Press key/mouse to change to...            ", true,
                       irr::gui::EMBF_CANCEL, gui->getRootGUIElement(), 13250, nullptr);
    // The action says what to bind, the element id which button asked. Both are set only once the
    // prompt has been requested.
    controls->rebindIndex = action;
    controls->rebindElementId = id;
    return true;
}

// Serves both sliders. Music volume is a shared value that can be set without a sound manager; the
// effects volume belongs to the manager and is skipped when there is none.
void volumeSlider(irr::gui::IGUIElement* caller, bool music)
{
    if (!caller || caller->getType() != irr::gui::EGUIET_SCROLL_BAR)
        return;
    const s32 position = static_cast<irr::gui::IGUIScrollBar*>(caller)->getPos();
    // The slider runs downwards: position 0 is full volume, 25 gives 0.75 and 100 gives silence.
    const f32 volume = 1.0f - f32(position) / 100.0f;
    if (music) {
        soundValues().s_musicvolume = volume;
    } else if (CSoundManager* sound = getSoundManager()) {
        sound->volume = volume;
    }
    if (irr::gui::IGUIElement* label = menugui::find(music ? 13426 : 13421))
        label->setText(menugui::volumeLabel(music, volume).c_str());
}

// Call it after cl_sex or cl_head has been changed, so the picker is built with the new values.
// The flag makes closeSettings send the profile.
void rebuildHeadPicker(CMainMenu& menu)
{
    if (irr::gui::IGUIElement* picker = menugui::find(13120))
        menu.BuildHeadPicker(picker);
    menu.profileChanged = true;
}

} // namespace

// Returning true reports the event as handled. Many cases share ids with several event types, so
// each tests the type first and returns false for those it does not want.
bool CMainMenu::OnEvent(s32 id, const irr::SEvent::SGUIEvent& event)
{
    const s32 type = guiEventType(event);
    const bool clicked = type == irr::gui::EGET_BUTTON_CLICKED;
    // Tested before the menu lookup, so keys can be rebound without a main menu. The range
    // includes one id past the last action, which promptBinding accepts and ignores.
    if (clicked && id >= kFirstBindingButton && id <= kFirstBindingButton + AK_NUM)
        return promptBinding(id, event.Caller);

    // The download question of a join needs no main menu.
    if (id == 16000) {
        CNet* session = getNet();
        if (type == irr::gui::EGET_MESSAGEBOX_YES) {
            if (session)
                acceptHeldBackDownloads(*session);
            return true;
        }
        if (type == irr::gui::EGET_MESSAGEBOX_NO) {
            // The held-back answer is dropped first, whether or not there is a session left to
            // disconnect.
            dropHeldBackJoinAnswer();
            if (session)
                session->DisconnectClient();
            return true;
        }
        return false;
    }

    // From here on state is changed through the object getMainMenu returns, and without one the
    // remaining ids are reported as not handled.
    CMainMenu* menuPointer = getMainMenu();
    if (!menuPointer)
        return false;
    CMainMenu& menu = *menuPointer;
    CGameSettings* game = getGameSettings();
    CNet* net = getNet();
    CSteamManager* steam = getSteamManager();

    // The server browser's own controls.
    switch (id) {
    case 10001: case 10002: case 10003: case 10005: case 10017: case 10018: case 10022: case 10027:
    case 10028: case 10029: case 10031: case 10032: case 10037:
        if (!menu.serverBrowser)
            return false;
        {
            // The browser's handler takes a whole SEvent, so the GUI part is wrapped in one again;
            // the braces zero the rest.
            irr::SEvent full{};
            full.EventType = irr::EET_GUI_EVENT;
            full.GUIEvent = event;
            return menu.OnServerBrowserEvent(full);
        }
    default:
        break;
    }

    switch (id) {
    // Login window and platform-account windows.
    case 10510:
        // Only a click on the button counts. It then shares the path of Enter in either text
        // field.
        if (!clicked)
            return false;
        [[fallthrough]];
    case 10514:
    case 10515:
        // Each keystroke is copied to the settings, so they follow the fields even if no login is
        // started.
        if (id != 10510 && type == irr::gui::EGET_EDITBOX_CHANGED) {
            if (game) {
                if (id == 10515)
                    game->auth_login = menugui::textOf(event.Caller);
                else
                    game->rememberedPassword = menugui::textOf(event.Caller);
            }
            return true;
        }
        if (id != 10510 && type != irr::gui::EGET_EDITBOX_ENTER)
            return false;
        // Both fields must exist for a login to start. The event counts as handled even when they
        // do not.
        if (menugui::exists(10515) && menugui::exists(10514)) {
            const std::string name = textOfId(10515), password = textOfId(10514);
            if (game) {
                game->auth_login = name;
                game->rememberedPassword = password;
            }
            menu.Authenticate(name, password);
        }
        return true;
    case 10511:
        if (!clicked)
            return false;
        askToOpen(menu, MenuPages::registration());
        return true;
    case 10512:
        if (!clicked)
            return false;
        playOffline(menu);
        return true;
    case 10513:
        if (type != irr::gui::EGET_CHECKBOX_CHANGED)
            return false;
        if (game)
            game->auth_remember = checked(event.Caller);
        return true;
    case 10516:
        if (!clicked)
            return false;
        askToOpen(menu, MenuPages::lostPassword());
        return true;
    // Irrlicht removes a window whose close event is not handled. Returning true keeps this one,
    // so that show can bring it back later.
    case 17000:
        if (type != irr::gui::EGET_ELEMENT_CLOSED)
            return false;
        menugui::remove(10500);
        menugui::show(17000, false);
        menugui::show(18500, false);
        menugui::show(18000, true);
        return true;
    // The name is taken from field 17100 and the other two values are sent empty; button 17200
    // below sends all three from their fields.
    case 17020:
        if (!clicked || !steamLoggedOn(steam))
            return false;
        steam->postSteamCreatePlayer(textOfId(17100), "", "");
        return true;
    case 17030:
        if (!clicked)
            return false;
        menugui::show(17000, false);
        menugui::show(18000, false);
        menugui::show(18500, true);
        return true;
    case 17200:
        if (!clicked || !steamLoggedOn(steam))
            return false;
        steam->postSteamCreatePlayer(textOfId(17100), textOfId(17120), textOfId(17110));
        return true;
    case 18010:
        if (!clicked)
            return false;
        // The login window is built afresh before its parts are changed. The registration and
        // lost-password buttons are hidden and 10510 gets a new label, but it still runs the login
        // path above.
        menugui::remove(10500);
        menu.ShowLoginWindow(false);
        menugui::show(10511, false);
        menugui::show(10516, false);
        if (irr::gui::IGUIElement* login = menugui::find(10510))
            login->setText(L"Link to Steam");
        return true;
    case 18020:
        if (!clicked)
            return false;
        menugui::remove(10500);
        menugui::show(18000, false);
        menugui::show(17000, true);
        return true;
    // Closing this window leads back to 17000, which was only hidden.
    case 18500:
        if (type != irr::gui::EGET_ELEMENT_CLOSED)
            return false;
        menugui::show(17000, true);
        menugui::show(18500, false);
        menugui::show(18000, false);
        return true;
    case 19000:
        if (type != irr::gui::EGET_ELEMENT_CLOSED)
            return false;
        menugui::show(19000, false);
        return true;
    // Ignored unless the platform session is signed on, as with the two create buttons.
    case 19040:
        if (!clicked || !steamLoggedOn(steam))
            return false;
        steam->postSteamSetCredentials(textOfId(19030), textOfId(19020));
        return true;

    // Terms window.
    case 10611:
        if (!clicked)
            return false;
        acceptTerms(menu);
        return true;
    case 10612:
    case 12013:
        if (!clicked)
            return false;
        // The hook is optional; without it the click is handled but nothing happens.
        if (mainMenuEnvironment().shutdown)
            mainMenuEnvironment().shutdown();
        return true;

    // Solo windows.
    case 11010: case 11011: case 11012: case 11013: case 11014: case 11016: case 11110: case 11120: case 11130: {
        if (!clicked)
            return false;
        const char* script = "";
        // The outer case list limits the ids that get here, so default stands for 11130 alone.
        switch (id) {
        case 11010: script = "Scripts/Solo/Tutorial_Builder.as"; break;
        case 11011: script = "Scripts/Solo/Tutorial_Knight.as"; break;
        case 11012: script = "Scripts/Solo/Tutorial_Archer.as"; break;
        case 11013: script = "Scripts/Solo/Sandbox.as"; break;
        case 11014: script = "Scripts/Solo/Princess.as"; break;
        case 11016: script = "Scripts/Solo/Challenges.as"; break;
        case 11110: script = "Scripts/Solo/Tutorial.as"; break;
        case 11120: script = "Scripts/Solo/TutorialCTF.as"; break;
        default: script = "Scripts/Solo/TutorialTTH.as"; break;
        }
        menu.StartSoloScript(script);
        return true;
    }
    case 11015:
        if (!clicked)
            return false;
        menugui::show(11100, true);
        return true;
    // Closing goes back to the solo window instead of leaving no window open.
    case 11100:
        if (type != irr::gui::EGET_ELEMENT_CLOSED)
            return false;
        menu.ShowWindow(11000);
        return true;

    // Main menu.
    case 12010:
    case 12011:
    case 12012:
    case 10101:
        if (!clicked)
            return false;
        // The buttons map to windows as 12010 to 11000, 12011 to 14000 and 12012 to 13000; what is
        // left, 10101, opens 12000.
        menu.ShowWindow(id == 12010 ? 11000 : id == 12011 ? 14000 : id == 12012 ? 13000 : 12000);
        return true;
    // This button and those up to 12023 return false even after acting on a click, so the event
    // goes on as not handled.
    case 12014:
        if (clicked)
            menu.OpenWikiPage();
        return false;
    case 12015:
        if (clicked)
            menu.OpenManual();
        return false;
    case 12016:
        if (clicked)
            menu.ShowSupporterWindow();
        return false;
    case 12017:
        if (clicked)
            menugui::show(19000, true);
        return false;
    case 12018:
        if (clicked)
            menu.OpenChatInvitePage();
        return false;
    case 12019:
        if (clicked)
            menu.OpenAnnouncementsPage();
        return false;
    case 12020:
        if (clicked)
            menu.OpenForumPage();
        return false;
    case 12021: case 12022: case 12023:
        if (clicked)
            askToOpen(menu, MenuPages::page(id == 12021 ? "rules" : id == 12022 ? "code" : "stats"));
        return false;
    case 10711: {
        if (!clicked)
            return false;
        // A player without a stored name gets a fixed one, so the address never ends in an empty
        // nick.
        const std::string nick = game && !game->auth_login.empty() ? game->auth_login : "peasant.";
        // Only the nick is encoded, since a space or an ampersand in it would break the query; a
        // space becomes %20.
        askToOpen(menu, MenuPages::page("webchat?nick=") + percentEncode(nick));
        return true;
    }
    case 10712: case 10714: case 10715: case 10716:
        if (!clicked)
            return false;
        askToOpen(menu, MenuPages::page(id == 10712 ? "forum" : id == 10714 ? "social" : id == 10715 ? "videos"
                                                                                                     : "manual"));
        return true;
    case 22011:
    case 24011:
        if (!clicked)
            return false;
        // With no removable parent this gives false, so the click is reported as not handled.
        return removeParentOf(event.Caller);
    case 22012: case 22013: case 24012: case 24013:
        if (!clicked)
            return false;
        // The two id ranges share one test: 22013 leads to services, 24012 to supporters.
        askToOpen(menu, MenuPages::page(id >= 24012 ? "supporters" : "services"));
        return removeParentOf(event.Caller);

    // Online window, connect window and quick join.
    case 14011:
        if (!clicked)
            return false;
        menu.OpenServerBrowser(2, 0);
        return true;
    case 14012:
        if (!clicked)
            return false;
        menu.ShowConnectWindow();
        return true;
    // No address is passed along; the field's change events have already put it into
    // cl_joinaddress.
    case 15010:
        if (!clicked)
            return false;
        JoinAddress();
        return true;
    case 15011:
        // The text is stored once more before joining, so the join uses what the field shows at
        // this moment.
        if (type == irr::gui::EGET_EDITBOX_ENTER) {
            if (net)
                net->cl_joinaddress = menugui::textOf(event.Caller);
            JoinAddress();
            return true;
        }
        if (type != irr::gui::EGET_EDITBOX_CHANGED)
            return false;
        if (net)
            net->cl_joinaddress = menugui::textOf(event.Caller);
        return true;
    case 15012:
        if (type != irr::gui::EGET_EDITBOX_CHANGED)
            return false;
        if (net)
            net->cl_password = menugui::textOf(event.Caller);
        return true;
    case 21010: case 21011: case 21012: case 21013: case 21020: case 21021: case 21022: case 21023: case 21024:
    case 21025: case 21026:
        if (!clicked)
            return false;
        menu.SelectQuickJoinOption(id);
        return true;
    case 21030:
        if (!clicked)
            return false;
        // Opens with the menu's stored choices, where button 14011 uses fixed values.
        menu.OpenServerBrowser(menu.gameSizePreference, menu.quickJoinMode);
        return true;

    // The "Open external web browser?" question.
    case 19500:
        if (type == irr::gui::EGET_MESSAGEBOX_YES) {
            // The address is handed over as a pointer into pendingWebAddress, so the string may be
            // cleared only after the call.
            OpenWebPage(menu.pendingWebAddress.c_str(), menu.pendingIsLocalManual);
            menu.pendingWebAddress.clear();
            menu.pendingIsLocalManual = false;
            return true;
        }
        if (type == irr::gui::EGET_ELEMENT_CLOSED || type == irr::gui::EGET_MESSAGEBOX_NO ||
            type == irr::gui::EGET_MESSAGEBOX_CANCEL) {
            // Refusing or closing also forgets the address and the manual flag, so neither carries
            // over to the next question.
            menu.pendingWebAddress.clear();
            menu.pendingIsLocalManual = false;
            return true;
        }
        return false;

    // The browser window's close button.
    case 10016: {
        if (type != irr::gui::EGET_ELEMENT_CLOSED || !menu.serverBrowser)
            return false;
        // Must precede the choice below, which decides what takes the browser's place: window
        // 14000 while gameState is not 0, otherwise the menu closes.
        menu.DestroyServerBrowser();
        CGraphics* graphics = getGraphics();
        if (graphics && graphics->gameState != 0) {
            menugui::setGuiActive(false);
            menu.ShowWindow(14000);
        } else {
            menu.CloseMenu();
        }
        return true;
    }

    // Settings window.
    case 13000:
        if (type != irr::gui::EGET_ELEMENT_CLOSED)
            return false;
        closeSettings(menu);
        return true;
    case 13011: case 13012: case 13013: case 13014: case 13015:
        if (!clicked)
            return false;
        // The reset comes first, or it would undo the pressed button and the shown page that
        // follow.
        menu.ResetSettingsTabs();
        if (event.Caller && event.Caller->getType() == irr::gui::EGUIET_BUTTON)
            static_cast<irr::gui::IGUIButton*>(event.Caller)->setPressed(true);
        // Tab buttons are one apart and their pages a hundred: 13011 shows 13100, 13013 shows
        // 13300 and 13015 shows 13500.
        menugui::show(13100 + (id - 13011) * 100, true);
        return true;
    case 13110:
        if (type != irr::gui::EGET_COMBO_BOX_CHANGED)
            return false;
        if (net) {
            const s32 sex = selectedOf(event.Caller);
            // No selection (-1) and the first entry both give 0; every later entry gives 1.
            net->cl_sex = sex > 0 ? 1u : 0u;
        }
        rebuildHeadPicker(menu);
        return true;
    case 13119:
        if (!clicked)
            return false;
        if (net)
            net->cl_head = 255;
        rebuildHeadPicker(menu);
        // The pack list goes back to its first entry to match. In Irrlicht, setSelected raises no
        // change event, so this does not run the 13140 case.
        if (irr::gui::IGUIElement* packs = menugui::find(13140); packs && packs->getType() == irr::gui::EGUIET_COMBO_BOX)
            static_cast<irr::gui::IGUIComboBox*>(packs)->setSelected(0);
        return true;
    case 13130:
        if (type != irr::gui::EGET_EDITBOX_CHANGED)
            return false;
        if (net)
            net->cl_clantag = menugui::textOf(event.Caller);
        menu.profileChanged = true;
        return true;
    case 13140: {
        if (type != irr::gui::EGET_COMBO_BOX_CHANGED)
            return false;
        // The selection may be -1 and is passed on as it is, together with the number of packs.
        if (net)
            net->cl_head = headOfPackChoice(selectedOf(event.Caller), headsPackCount());
        rebuildHeadPicker(menu);
        return true;
    }
    case 13150:
        if (type != irr::gui::EGET_COMBO_BOX_CHANGED)
            return false;
        if (net) {
            const s32 armour = selectedOf(event.Caller);
            // Tested before the cast, because -1 would turn into a huge unsigned number.
            net->cl_armour = armour > 0 ? u32(armour) : 0u;
        }
        menu.profileChanged = true;
        return true;
    case 13420:
    case 13425:
        if (type != irr::gui::EGET_SCROLL_BAR_CHANGED)
            return false;
        // One handler for two sliders: 13425 is the music, 13420 the effects.
        volumeSlider(event.Caller, id == 13425);
        return true;
    case 13310: case 13320: case 13330: case 13340: case 13510: case 13520: case 13525: case 13530: case 13540:
    case 13550: case 13560: {
        if (type != irr::gui::EGET_CHECKBOX_CHANGED)
            return false;
        CGraphics* graphics = getGraphics();
        // Without graphics none of these boxes takes effect, not even 13560, whose value is stored
        // outside the graphics object.
        if (!graphics)
            return true;
        const bool on = checked(event.Caller);
        switch (id) {
        // One box drives two switches, so shaders and post-processing are turned on and off
        // together.
        case 13310: graphics->shadersOn = graphics->v_postprocess = on; break;
        case 13320: graphics->v_fastrender = on; break;
        case 13330: graphics->v_capped = on; break;
        case 13340: graphics->v_vsync = on; break;
        case 13510: graphics->g_fixedcamera = on; break;
        case 13520: graphics->g_kidssafe = on; break;
        case 13525: graphics->g_noswears = on; break;
        case 13530: graphics->v_showminimap = on; break;
        case 13540:
            if (CWindowListOverlay* overlay = graphics->getWindowListOverlay())
                overlay->u_shownames = on;
            break;
        case 13550: graphics->cl_chatbubbles = on; break;
        default: v_camera_ints = on; break;
        }
        return true;
    }
    case 13570: {
        if (type != irr::gui::EGET_COMBO_BOX_CHANGED)
            return false;
        const MainMenuEnvironment& env = mainMenuEnvironment();
        // The locale is switched before the fonts are loaded again below. An empty name, also the
        // result of a missing hook, means no change and no warning.
        const std::string name = env.selectLocale ? env.selectLocale(selectedOf(event.Caller)) : std::string();
        if (name.empty())
            return true;
        if (CConsole* console = getConsole())
            console->printfDefault("Reloading translation for locale '%s'", name.c_str());
        if (CGraphics* graphics = getGraphics())
            graphics->LoadGUIFonts(true);
        if (irr::gui::IGUIEnvironment* gui = menugui::environment())
            gui->addMessageBox(L"Experimental feature warning",
                               L"Language support is still a work in progress!\nThe translations might be incomplete "
                               L"or inaccurate.\nSome translations will need a restart to apply.",
                               true, irr::gui::EMBF_OK, nullptr, -1, nullptr);
        return true;
    }
    // The conditional below yields the variable itself, not its value, so the assignment lands in
    // one of the two music flags.
    case 13410: case 13430:
        if (type != irr::gui::EGET_CHECKBOX_CHANGED)
            return false;
        (id == 13410 ? soundValues().s_gamemusic : soundValues().s_menumusic) = checked(event.Caller);
        return true;
    case 13431:
        if (type != irr::gui::EGET_CHECKBOX_CHANGED)
            return false;
        if (CSoundManager* sound = getSoundManager())
            sound->swapChannels = checked(event.Caller);
        return true;
    case 13210:
        if (type != irr::gui::EGET_COMBO_BOX_CHANGED)
            return false;
        if (CGraphics* graphics = getGraphics())
            graphics->input.mouseButtonMode = selectedOf(event.Caller) >= 1 ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// Looks the script up, ends the running session, then starts the local game. Returns -1 when the
// script is not found and 1 once a start was tried; a start error is shown in a box.
int CMainMenu::StartSoloScript(const std::string& path)
{
    // The path is appended to the text, which is why the messages passed in end with a line break.
    auto failure = [&path](const char* text) {
        menugui::messageBox(L"Error", menugui::widen(std::string(text) + path), false, nullptr, nullptr);
    };
    const MainMenuEnvironment& env = mainMenuEnvironment();
    // A missing lookup hook gives the same empty result as a missing script, and so the same
    // message.
    const std::string found = env.findDataFile ? env.findDataFile(path) : std::string();
    // Local state is reset first, then the server side is disconnected before the client side.
    auto endSession = [&env] {
        if (env.resetLocalState)
            env.resetLocalState();
        if (CNet* net = getNet()) {
            net->DisconnectServer();
            net->DisconnectClient();
        }
    };
    if (found.empty()) {
        failure("Script not found (reinstall the game?)\n");
        endSession();
        return -1;
    }
    // The old session has to be gone before the new local game starts, or these disconnects would
    // hit the new one.
    endSession();
    const std::string error = env.startLocalGame ? env.startLocalGame(found) : std::string("Could not start script. Restart/reinstall the game. \n");
    if (!error.empty())
        failure(error.c_str());
    return 1;
}

// True means the question was put, not that a page was opened; the same holds for the three
// methods below.
bool CMainMenu::OpenChatInvitePage()
{
    askToOpen(*this, MenuPages::page("chat"));
    return true;
}

bool CMainMenu::OpenAnnouncementsPage()
{
    askToOpen(*this, MenuPages::page("forum/announcements"));
    return true;
}

bool CMainMenu::OpenForumPage()
{
    // Uses the same forum address that loginFailureText prints in its messages.
    askToOpen(*this, MenuPages::forum());
    return true;
}

bool CMainMenu::OpenWikiPage()
{
    askToOpen(*this, MenuPages::page("wiki"));
    return true;
}


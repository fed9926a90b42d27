// The login, terms, connect, platform-account and supporter windows, and the
// main menu's settings tabs, head picker and quick-join choices.
#include "gfx/NoXmlReader.h"
#include <IGUIButton.h>
#include <IGUICheckBox.h>
#include <IGUIEditBox.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IGUIListBox.h>
#include <IGUIStaticText.h>

#include <fstream>

#include "app/ApplicationState.h"
#include "app/GameSettings.h"
#include "console/ChatConsole.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "menus/HeadPicker.h"
#include "menus/LoginResult.h"
#include "menus/MainMenu.h"
#include "gfx/PopupMessage.h"
#include "rules/HeadsPacks.h"
#include "gui/GuiElementFactory.h"
#include "gui/ImageElement.h"
#include "gui/ImageGridElement.h"
#include "menus/MainMenuGui.h"
#include "menus/MenuAreaOperations.h"
#include "net/session/Net.h"
#include "rules/Rules.h"
#include "rules/WorldState.h"
#include "web/APIClient.h"
#include "web/SteamManager.h"

namespace {

// Steam is in use and its start-up has completed (the link-failed flag of a
// manager that never started stays raised).
bool steamLinkUsable(CSteamManager* manager) { return manager && manager->initialised; }

// Gives a button sprite 28 of the bank for both states, in full white when up and darkened to grey
// when pressed. The type check is what makes the cast valid, as the layout file decides which kind
// of element carries an id.
void useIconSprite(irr::gui::IGUIElement* element, irr::gui::IGUISpriteBank* icons)
{
    if (!element || element->getType() != irr::gui::EGUIET_BUTTON)
        return;
    auto* button = static_cast<irr::gui::IGUIButton*>(element);
    button->setSpriteBank(icons);
    button->setSprite(irr::gui::EGBS_BUTTON_UP, 28, SColor(0xFFFFFFFF), false);
    button->setSprite(irr::gui::EGBS_BUTTON_DOWN, 28, SColor(0xFFA8A8A8), false);
}

// Returns null both when the id is missing and when the layout gave it to another kind of element,
// so callers need a single check before using the box.
irr::gui::IGUIEditBox* editBox(s32 id)
{
    irr::gui::IGUIElement* element = menugui::find(id);
    return element && element->getType() == irr::gui::EGUIET_EDIT_BOX ? static_cast<irr::gui::IGUIEditBox*>(element)
                                                                       : nullptr;
}

// A null text leaves whatever the layout put into the box, while a pointer to an empty string
// clears it. The background is switched on in both cases.
void fillEditBox(s32 id, const std::string* utf8)
{
    irr::gui::IGUIEditBox* box = editBox(id);
    if (!box)
        return;
    if (utf8)
        box->setText(menugui::fromUtf8(*utf8).c_str());
    box->setDrawBackground(true);
}

} // namespace

// With Steam mode and autoJoin set, the login window opens only once the Steam manager reports
// failure; until then the call returns early. In the other cases it loads the layout, fills in the
// remembered account, translates the window and shows a waiting account message.
void CMainMenu::ShowLoginWindow(bool autoJoin)
{
    CGameSettings* game = getGameSettings();
    CSteamManager* steam = getSteamManager();
    if (steamMode && autoJoin) {
        // ShowSteamMenu clears the whole GUI and builds it anew, so the test for window 18000
        // keeps repeated calls from rebuilding a menu that is already open.
        if (steam && !steam->notLoggedOn && steamLinkUsable(steam) && !menugui::exists(18000))
            if (steam->getSteamIDCheck() == 1)
                ShowSteamMenu();
        // A missing manager counts as not failed and ends here as well. After at least one
        // autojoin attempt the menu state goes back to 0 and window 12000 is shown instead of the
        // login.
        if (!(steam && steam->failed)) {
            if (game && game->autojoinAttempts > 0) {
                menugui::print("Can't autojoin");
                if (CMainMenu* menu = getMainMenu())
                    menu->menuState = 0;
                ShowWindow(12000);
            }
            return;
        }
    }
    menugui::loadWindow("GUI/guiLogin.xml", "menu", true);
    // The result of loadWindow is not used: whether the window is found decides if there is
    // anything to set up, and the account message further down is shown either way.
    irr::gui::IGUIElement* window = menugui::find(10500);
    if (window) {
        window->setVisible(true);
        menugui::centre(window, menugui::Centring::Login);
        menugui::find(10510);
        irr::gui::IGUIElement* registration = menugui::find(10511);
        if (registration)
            registration->setToolTipText(menugui::widen(MenuPages::registration()).c_str());
        if (irr::gui::IGUIElement* remember = menugui::find(10513);
            remember && remember->getType() == irr::gui::EGUIET_CHECK_BOX)
            static_cast<irr::gui::IGUICheckBox*>(remember)->setChecked(game && game->auth_remember);
        const bool remembered = game && game->auth_remember;
        // Unless the player asked to be remembered, null is passed and both boxes keep the text of
        // the layout, even if the settings still hold a login.
        fillEditBox(10515, remembered ? &game->auth_login : nullptr);
        fillEditBox(10514, remembered ? &game->rememberedPassword : nullptr);
        // A password never shows, whatever the layout file says.
        if (irr::gui::IGUIEditBox* password = editBox(10514))
            password->setPasswordBox(true, L'*');
        if (registration) {
            registration->setText(TranslateGUIText(registration->getText()).c_str());
            MarkTranslated(registration);
        }
        // These two boxes hold the player's own input and not menu text. They are marked, like the
        // registration element above, before TranslateGUIElementTree goes through the window.
        MarkTranslated(menugui::find(10515));
        MarkTranslated(menugui::find(10514));
        TranslateGUIElementTree(window);
    }
    // The message is shown once, as both strings are cleared afterwards. The caption decides: a
    // text without a caption is not shown. If the Steam branch returned early, the message waits
    // for a later call. With no login window the box is shown without being centred on it.
    if (!accountMessageCaption.empty()) {
        menugui::messageBox(accountMessageCaption, accountMessageText, false, nullptr, window);
        accountMessageCaption.clear();
        accountMessageText.clear();
    }
}

// Refuses an empty name or password with a modal box centred on the login window, then announces
// the attempt in the popup, the console and the chat, and starts the request.
void CMainMenu::Authenticate(const std::string& userName, const std::string& password)
{
    irr::gui::IGUIElement* window = menugui::find(10500);
    if (userName.empty()) {
        menugui::messageBox(L"Username empty!",
                            L"You need a valid Qel account to play online.\nClick the 'Create Account' button or go to " +
                                menugui::widen(MenuPages::registration()),
                            true, nullptr, window);
        return;
    }
    if (password.empty()) {
        menugui::messageBox(L"Password empty!",
                            L"You need to provide a password.\nIf you do not remember it, please go to\n " +
                                menugui::widen(MenuPages::lostPassword()),
                            true, nullptr, window);
        return;
    }
    // Without an open login window nothing is sent, and no message says so; the two boxes above
    // appear regardless.
    if (!window)
        return;
    menugui::setGuiActive(false);
    showPopupMessage(L"Authenticating...", false);
    menugui::print("Authenticating...");
    if (CGraphics* graphics = getGraphics())
        if (CChatConsole* chat = graphics->getChatConsoleOwned())
            chat->printDefault("Authenticating...");
    CGameSettings* game = getGameSettings();
    // When settings exist, the request carries the login and password stored there, and the
    // arguments have served only for the empty checks. A caller must therefore store the typed
    // values in the settings before calling.
    const std::string name = game ? game->auth_login : userName;
    const std::string secret = game ? game->rememberedPassword : password;
    startLoginRequest(name, secret);
}

// The layout supplies only the frame of the window. The text view is created here inside element
// 10605 and filled from terms.txt, with each step giving up quietly when its element is missing.
void CMainMenu::ShowTermsWindow()
{
    menugui::loadWindow("GUI/guiTerms.xml", "menutext", true);
    irr::gui::IGUIElement* window = menugui::find(10600);
    if (!window)
        return;
    window->setVisible(true);
    menugui::centre(window, menugui::Centring::Middle);
    useIconSprite(menugui::find(10611), menuIcons);
    irr::gui::IGUIElement* area = menugui::find(10605);
    irr::gui::IGUIEnvironment* gui = menugui::environment();
    if (!area || !gui)
        return;
    const core::rect<s32> own = area->getRelativePosition();
    // A scrolling text view: a frame, the word-wrapped text and a scroll bar.
    CGraphics* graphics = getGraphics();
    // The caption is a child of the area, so its rectangle starts at 0, 0 and takes over only the
    // area's width and height.
    CCaptionElement* caption =
        addCaptionElement(gui, graphics ? graphics->getFont("menutext") : nullptr, L"", area,
                          core::rect<s32>(0, 0, own.getWidth(), own.getHeight()), -1);
    std::string text;
    CApplicationState* app = getApplicationState();
    // No separator is inserted, so workingDir has to end with one for the path to lead into that
    // directory.
    const std::string path = (app ? std::string(app->workingDir.c_str()) : std::string()) + "terms.txt";
    // Every piece between line feeds, the empty one after a final line feed
    // too, ends with one; at most 256 KiB of terms are read.
    if (std::ifstream in(path, std::ios::binary); in) {
        std::string whole(256 * 1024, '\0');
        in.read(&whole[0], std::streamsize(whole.size()));
        whole.resize(size_t(in.gcount()));
        size_t start = 0;
        // The loop leaves only after the piece behind the last line feed has been added. "a", line
        // feed, "b" becomes two ended lines; "a" with a final line feed gains one empty line; an
        // empty file gives a single line feed.
        while (true) {
            const size_t end = whole.find('\n', start);
            text.append(whole, start, end == std::string::npos ? std::string::npos : end - start);
            text += '\n';
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    // The blank lines are added even when terms.txt cannot be opened, in which case they are the
    // whole text.
    text += std::string(8, '\n');
    if (caption)
        caption->setText(menugui::fromUtf8(text).c_str());
}

// Passes the answer to the window list overlay, the web API and the running rules. These are
// independent: one that is missing is skipped and the others are still told. Any value other than
// 0 counts as agreed.
void CMainMenu::SendTermsAnswer(u8 agreed)
{
    CGraphics* graphics = getGraphics();
    if (graphics)
        if (CWindowListOverlay* overlay = graphics->getWindowListOverlay())
            overlay->u_agreedterms = agreed != 0;
    const std::string version = std::to_string(kGameVersion);
    APIClient* api = getAPIClient();
    CSteamManager* steam = getSteamManager();
    if (api) {
        // The Steam call needs no login from the settings. Every other case, including Steam mode
        // whose manager has not finished starting, uses the stored account, with empty strings
        // when there are no settings.
        if (steamMode && steamLinkUsable(steam)) {
            api->putSteamPlayerTerms("", agreed != 0, version);
        } else {
            CGameSettings* game = getGameSettings();
            api->putPlayerTermsStatus(game ? game->auth_login : std::string(),
                                      game ? game->rememberedPassword : std::string(), "", agreed != 0, version,
                                      nullptr);
        }
    }
    if (CWorldState* world = getWorldState(); world && world->rules)
        world->rules->OnTerms(agreed != 0);
}

void CMainMenu::ShowConnectWindow()
{
    menugui::setGuiActive(true);
    // The old window goes first; otherwise the lookup after loading could return it instead of the
    // new one, and reopening would leave two windows with the same id.
    menugui::remove(15000);
    menugui::loadWindow("GUI/guiConnect.xml", "menu", true);
    irr::gui::IGUIElement* window = menugui::find(15000);
    if (!window)
        return;
    window->setVisible(true);
    menugui::centre(window, menugui::Centring::Middle);
    if (irr::gui::IGUIElement* join = menugui::find(15010)) {
        useIconSprite(join, menuIcons);
        // The caption from the layout is emptied so that it is not drawn over the icon.
        join->setText(L"");
    }
    CNet* net = getNet();
    fillEditBox(15011, net ? &net->cl_joinaddress : nullptr);
    fillEditBox(15012, net ? &net->cl_password : nullptr);
}

// Replaces everything on screen with the Steam layout: the main window 18000 is shown, while
// panels 18500 and 17000 are centred but stay hidden until something else shows them.
void CMainMenu::ShowSteamMenu()
{
    CSteamManager* steam = getSteamManager();
    if (!steamMode || !steam) {
        menugui::print("STEAM WAS NULL WHILE TRYING TO BUILD STEAM MENU!");
        return;
    }
    // clearAll also lowers the GUI-active flag, so the flag has to be raised after it and not
    // before.
    menugui::clearAll();
    menugui::setGuiActive(true);
    menugui::loadWindow("GUI/guiSteam.xml", "menutext", true);
    if (irr::gui::IGUIElement* window = menugui::find(18000)) {
        window->setVisible(true);
        menugui::centre(window, menugui::Centring::Middle);
    }
    for (s32 id : {18500, 17000})
        if (irr::gui::IGUIElement* panel = menugui::find(id)) {
            panel->setVisible(false);
            menugui::centre(panel, menugui::Centring::Middle);
        }
    // The account name is needed only on panel 17000, for the caption of its play button and as
    // the text of box 17100.
    if (!menugui::exists(17000))
        return;
    const std::string name = steam->getUniqueAccountName();
    if (irr::gui::IGUIElement* play = menugui::find(17020))
        play->setText((L"PLAY as '" + menugui::widen(name) + L"'").c_str());
    fillEditBox(17100, &name);
}

// Removes an earlier copy before loading, so that the window found is the new one. Unlike the
// other windows here it leaves the GUI-active flag as it is.
void CMainMenu::ShowSupporterWindow()
{
    menugui::remove(24010);
    menugui::loadWindow("GUI/guiPatreon.xml", "menu", false);
    if (irr::gui::IGUIElement* window = menugui::find(24010))
        menugui::centre(window, menugui::Centring::ClientRect);
}

// Releases the tab buttons and hides all the settings panels, so that the caller can then press
// one tab and show its panel.
void CMainMenu::ResetSettingsTabs()
{
    for (s32 id : {13011, 13011, 13012, 13013, 13014, 13015})
        if (irr::gui::IGUIElement* tab = menugui::find(id); tab && tab->getType() == irr::gui::EGUIET_BUTTON)
            static_cast<irr::gui::IGUIButton*>(tab)->setPressed(false);
    // Panel 13100 sets the place for the others: they all get its rectangle and so appear in the
    // same spot. If it is missing, they get an empty rectangle at 0, 0.
    core::rect<s32> area(0, 0, 0, 0);
    if (irr::gui::IGUIElement* first = menugui::find(13100)) {
        first->setVisible(false);
        area = first->getRelativePosition();
    }
    for (s32 id : {13200, 13300, 13400, 13500})
        if (irr::gui::IGUIElement* panel = menugui::find(id)) {
            panel->setVisible(false);
            panel->setRelativePosition(area);
        }
}

namespace {
// Tells the main menu that the player picked another head (the profile is
// sent again when the settings close).
class HeadPickerOwner final : public CImageGridOwner
{
public:
    void setChanged() override
    {
        // The menu is looked up at the time of the click and not stored, so the owner holds no
        // pointer that could outlive it.
        if (CMainMenu* menu = getMainMenu())
            menu->profileChanged = true;
    }
};
// Pickers keep a plain pointer to this object, so it lives at file level and outlasts every one of
// them.
HeadPickerOwner g_headPickerOwner;
} // namespace

// Puts an image grid where the layout has a placeholder, then removes the placeholder, which the
// caller must not use afterwards. On an early return the placeholder stays. The grid keeps a
// pointer to cl_head inside the CNet object, so that object must outlive the picker.
void CMainMenu::BuildHeadPicker(irr::gui::IGUIElement* placeholder)
{
    irr::gui::IGUIEnvironment* gui = menugui::environment();
    CNet* net = getNet();
    if (!placeholder || !gui || !net)
        return;
    const s32 pack = headPickerPack(net->cl_head);
    const s32 heads = headsPackByIndex(pack).count;
    const HeadPickerLayout layout = headPickerLayout(net->cl_head, heads);
    irr::gui::IGUIElement* parent = placeholder->getParent();
    // The picker: a grid of the pack's heads, 8 across, the selected one
    // outlined; a click writes the head's number into cl_head.
    CCustomElement* picker = addImageGrid(parent, placeholder->getRelativePosition(), u32(layout.columns),
                                          u32(layout.rowsPerPage), 32, 32, 13120);
    if (picker) {
        irr::video::ITexture* sheet = nullptr;
        if (CGraphics* graphics = getGraphics(); graphics && layout.items > 0)
            sheet = graphics->LoadTexture(headsPackByIndex(pack).filename.c_str(), 0);
        const s32 g = net->cl_sex != 0 ? 1 : 0;
        for (s32 i = 0; i < layout.items; ++i) {
            // Heads lie two columns apart, the second of each pair being for a non-zero cl_sex, so
            // a row of eight columns holds four. With g 0, head 0 gets x 384 and y 48, and head 1
            // wraps to x 0 and y 64. The wrap of x and the step of y both come every fourth head,
            // so the two lines must change together.
            const s32 x = 64 * ((30 + 2 * i + g) % 8);
            const s32 y = ((60 + 4 * i) / 16) * 16;
            picker->LayoutText(sheet, irr::core::rect<s32>(x, y, x + 16, y + 16), L"heads");
        }
        if (layout.items > 0)
            picker->setSelected(u32(layout.selected));
        // cl_head is the head number the picker edits (unsigned, the same
        // representation as the grid's integer).
        picker->SelectionTarget = reinterpret_cast<s32*>(&net->cl_head);
        picker->SelectionBase = layout.firstHead;
        picker->Owner = &g_headPickerOwner;
    }
    // This comes last because the parent and the position of the picker are read from the
    // placeholder. It goes even when no picker could be made.
    placeholder->remove();
}

// Turns a button id into a stored choice. Sizes count from 0 and modes from 1: id 21010 gives size
// 1, id 21020 gives mode 2. An id in neither table changes nothing, but the frames are still
// placed again.
void CMainMenu::SelectQuickJoinOption(s32 id)
{
    static const s32 sizes[] = {21013, 21010, 21011, 21012};
    static const s32 modes[] = {21026, 21020, 21021, 21022, 21023, 21024, 21025};
    for (s32 i = 0; i < 4; ++i)
        if (sizes[i] == id)
            gameSizePreference = i;
    for (s32 i = 0; i < 7; ++i)
        if (modes[i] == id)
            quickJoinMode = i + 1;
    UpdateQuickJoinFrames();
}

void CMainMenu::UpdateQuickJoinFrames()
{
    // Both tables must keep the order used in SelectQuickJoinOption, since the stored numbers are
    // positions in them; otherwise the frame would surround a button other than the one chosen.
    static const s32 sizes[] = {21013, 21010, 21011, 21012};
    static const s32 modes[] = {21026, 21020, 21021, 21022, 21023, 21024, 21025};
    irr::gui::IGUIElement* sizeFrame = menugui::find(21080);
    irr::gui::IGUIElement* modeFrame = menugui::find(21081);
    if (!sizeFrame || !modeFrame)
        return;
    auto placeAround = [](irr::gui::IGUIElement* frame, irr::gui::IGUIElement* target) {
        if (!target)
            return;
        const core::rect<s32> clip = target->getAbsoluteClippingRect();
        // The frame reaches 10 pixels beyond the target on each side. A 100 by 30 target at 200,
        // 300 gets a 120 by 50 frame at 190, 290; with the parent at 150, 250 that becomes the
        // relative position 40, 40.
        const core::dimension2du size(u32(clip.getWidth() + 20), u32(clip.getHeight() + 20));
        // Both bounds are set before the position because Irrlicht fits an element's size to them,
        // and the bounds of the previous target would still apply.
        frame->setMinSize(size);
        frame->setMaxSize(size);
        // The frame's position is given in its parent's coordinates.
        core::vector2di at(clip.UpperLeftCorner.X - 10, clip.UpperLeftCorner.Y - 10);
        if (irr::gui::IGUIElement* parent = frame->getParent())
            at -= parent->getAbsolutePosition().UpperLeftCorner;
        frame->setRelativePosition(core::rect<s32>(at.X, at.Y, at.X + s32(size.Width), at.Y + s32(size.Height)));
    };
    // A size outside the table ends the update here, so the mode frame is not moved either, even
    // if quickJoinMode is valid.
    if (gameSizePreference < 0 || gameSizePreference > 3)
        return;
    placeAround(sizeFrame, menugui::find(sizes[gameSizePreference]));
    if (quickJoinMode < 1 || quickJoinMode > 7)
        return;
    placeAround(modeFrame, menugui::find(modes[quickJoinMode - 1]));
}

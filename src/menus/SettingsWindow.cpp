// The settings window (13000): its five tab buttons and the panels they
// show, loaded from "GUI/guiSettings.xml", and every control set from the
// setting it changes.
#include "gfx/NoXmlReader.h"
#include <IGUIButton.h>
#include <IGUICheckBox.h>
#include <IGUIComboBox.h>
#include <IGUIEditBox.h>
#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <IGUIScrollBar.h>
#include <IGUIWindow.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effects/Controls.h"
#include "effects/SoundManager.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsOverlays.h"
#include "gfx/GraphicsProperties.h"
#include "menus/HeadPicker.h"
#include "menus/MainMenu.h"
#include "menus/MainMenuGui.h"
#include "menus/MenuAreaOperations.h"
#include "net/session/Net.h"
#include "rules/HeadsPacks.h"

namespace {

// Finds an element by id and gives null when it is absent or of another kind. The cast is
// unchecked, so the type passed must be the one that belongs to T. The helpers below rely on the
// null to skip controls the layout does not have.
template <class T>
T* elementOfType(s32 id, irr::gui::EGUI_ELEMENT_TYPE type)
{
    irr::gui::IGUIElement* element = menugui::find(id);
    return element && element->getType() == type ? static_cast<T*>(element) : nullptr;
}

void setChecked(s32 id, bool on)
{
    if (auto* box = elementOfType<irr::gui::IGUICheckBox>(id, irr::gui::EGUIET_CHECK_BOX))
        box->setChecked(on);
}

// The index is clamped to the entries: with three of them, 7 selects the last and -1 the first. An
// empty box returns early, because a clamp whose upper bound is -1 would be undefined.
void selectEntry(s32 id, s32 index)
{
    auto* combo = elementOfType<irr::gui::IGUIComboBox>(id, irr::gui::EGUIET_COMBO_BOX);
    if (!combo || combo->getItemCount() == 0)
        return;
    combo->setSelected(std::clamp(index, 0, s32(combo->getItemCount()) - 1));
}

void setVolume(s32 sliderId, s32 labelId, bool music, f32 volume)
{
    if (auto* slider = elementOfType<irr::gui::IGUIScrollBar>(sliderId, irr::gui::EGUIET_SCROLL_BAR)) {
        // Position 0 (the top) is full volume.
        const f32 clamped = std::clamp(std::isfinite(volume) ? volume : 1.0f, 0.0f, 1.0f);
        // The range is set before the position, since the scroll bar limits a position to its
        // current range. A volume of 0.25 gives position 75.
        slider->setMax(100);
        slider->setPos(s32(std::lround((1.0f - clamped) * 100.0f)));
    }
    if (irr::gui::IGUIElement* label = menugui::find(labelId))
        label->setText(menugui::volumeLabel(music, volume).c_str());
}

// Shows the network session's player settings; without a session the controls stay as the layout
// made them.
void fillProfilePanel()
{
    CNet* net = getNet();
    if (!net)
        return;
    selectEntry(13110, net->cl_sex != 0 ? 1 : 0);
    if (auto* packs = elementOfType<irr::gui::IGUIComboBox>(13140, irr::gui::EGUIET_COMBO_BOX)) {
        // The box is emptied and refilled in pack order, so a pack's index is also its row. The
        // selection has to come after, as an empty box takes none.
        packs->clear();
        for (s32 i = 0; i < headsPackCount(); ++i) {
            const HeadsPack& pack = headsPackByIndex(i);
            packs->addItem(menugui::fromUtf8(pack.display_name.empty() ? pack.name : pack.display_name).c_str());
        }
        selectEntry(13140, headPickerPack(net->cl_head));
    }
    // The cap keeps a huge value positive in the cast: 0xFFFFFFFF would otherwise become -1 and
    // select the first entry instead of the last.
    selectEntry(13150, s32(std::min<u32>(net->cl_armour, 0x7FFFFFFF)));
    if (auto* tag = elementOfType<irr::gui::IGUIEditBox>(13130, irr::gui::EGUIET_EDIT_BOX))
        tag->setText(menugui::fromUtf8(net->cl_clantag).c_str());
}

void fillControlsPanel()
{
    if (CGraphics* graphics = getGraphics())
        selectEntry(13210, graphics->input.mouseButtonMode != 0 ? 1 : 0);
    CControls* controls = CControls::localControls(0);
    // The button of an action has the id 13220 plus the action's number, so the layout's ids must
    // follow the order of the actions.
    for (s32 action = 0; action < AK_NUM; ++action) {
        irr::gui::IGUIElement* button = menugui::find(13220 + action);
        if (!button || !controls)
            continue;
        // The key is appended to the text the button already has, so a second run on the same
        // buttons would add it twice. BuildSettingsWindow calls this only for a window it has just
        // loaded.
        const std::string label = menugui::textOf(button) + " [" +
                                  getKeyName(controls->actionKeys[size_t(action)]) + "]";
        button->setText(menugui::fromUtf8(label).c_str());
    }
}

// Switches kept by the graphics object stay as the layout made them when there is none; those
// below it are set regardless.
void fillSwitches()
{
    if (CGraphics* graphics = getGraphics()) {
        setChecked(13310, graphics->v_postprocess);
        setChecked(13320, graphics->v_fastrender);
        setChecked(13330, graphics->v_capped);
        setChecked(13340, graphics->v_vsync);
        setChecked(13510, graphics->g_fixedcamera);
        setChecked(13520, graphics->g_kidssafe);
        setChecked(13525, graphics->g_noswears);
        setChecked(13530, graphics->v_showminimap);
        setChecked(13550, graphics->cl_chatbubbles);
        if (CWindowListOverlay* overlay = graphics->getWindowListOverlay())
            setChecked(13540, overlay->u_shownames);
        else
            menugui::show(13540, false);
    }
    setChecked(13560, v_camera_ints);
    setChecked(13410, soundValues().s_gamemusic);
    setChecked(13430, soundValues().s_menumusic);
    CSoundManager* sound = getSoundManager();
    // Without a sound manager the channels show as not swapped and the volume as full.
    setChecked(13431, sound && sound->swapChannels);
    setVolume(13420, 13421, false, sound ? sound->volume : 1.0f);
    setVolume(13425, 13426, true, soundValues().s_musicvolume);
}

// Without a source of language names the box keeps the layout's entries.
void fillLanguages()
{
    auto* languages = elementOfType<irr::gui::IGUIComboBox>(13570, irr::gui::EGUIET_COMBO_BOX);
    const MainMenuEnvironment& env = mainMenuEnvironment();
    if (!languages || !env.localeNames)
        return;
    languages->clear();
    const LocaleChoices choices = env.localeNames();
    for (const std::string& name : choices.names)
        languages->addItem(menugui::fromUtf8(name).c_str());
    const s32 current = choices.current;
    // Unlike selectEntry, an index out of range is not clamped: the selection is left alone, so no
    // wrong language is shown as the current one.
    if (current >= 0 && current < s32(languages->getItemCount()))
        languages->setSelected(current);
}

} // namespace

// Does nothing when the window is already open, so its controls are filled once for each load. A
// layout that fails to load or has no element 13000 ends the build early.
void CMainMenu::BuildSettingsWindow()
{
    if (menugui::exists(13000))
        return;
    if (!menugui::loadWindow("GUI/guiSettings.xml", "menu", false))
        return;
    irr::gui::IGUIElement* window = menugui::find(13000);
    if (!window)
        return;
    window->setVisible(true);
    // The window closes with its own button (the engine's layout reader
    // leaves the button's visibility as it was made).
    if (window->getType() == irr::gui::EGUIET_WINDOW)
        if (irr::gui::IGUIButton* close = static_cast<irr::gui::IGUIWindow*>(window)->getCloseButton())
            close->setVisible(true);
    menugui::centre(window, menugui::Centring::Middle);
    // These find their controls by id, so they can run only once the layout is loaded.
    fillProfilePanel();
    fillControlsPanel();
    fillSwitches();
    fillLanguages();
    if (irr::gui::IGUIElement* placeholder = menugui::find(13120))
        BuildHeadPicker(placeholder);
    // The first tab is the one shown.
    ResetSettingsTabs();
    // The pressed button 13011 and the panel 13100 shown below belong together and should change
    // together.
    if (auto* first = elementOfType<irr::gui::IGUIButton>(13011, irr::gui::EGUIET_BUTTON))
        first->setPressed(true);
    menugui::show(13100, true);
}

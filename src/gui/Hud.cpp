/*
 * Shows and runs the interaction buttons, grid menus, minimap and mouse cursor over the world, and
 * turns clicks into script calls, inventory menus or blob commands. draw() drives a frame:
 * frameUpdate() refreshes the controls, the viewer's blob and the buttons' hover and click state,
 * updates the menus and routes a fresh left click; tick() then retires what is marked `kill`, and
 * render() and the menus' Render() follow. Buttons and menus sit in lists of raw pointers. The HUD
 * takes an object out of its list and nulls its `hud` before queueing it for deferred deletion.
 * The first HUD made is the one getHUD() returns, and its end also forgets the shared textures.
 */
#include "gui/Hud.h"

#include "app/ScriptOrigin.h"

#include "gui/Banner.h"

#include <angelscript.h>

#include <ITexture.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <cmath>

#include "app/DeferredDelete.h"
#include "app/TextUtils.h"
#include "blob/Blob.h"
#include "components/Inventory.h"
#include "effects/Controls.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/ScreenTransforms.h"
#include "gfx/render2d/Render2D.h"
#include "gui/Banner.h"
#include "rules/Player.h"
#include "script/ScriptManager.h"
#include "script/ScriptSystem.h"

using namespace AngelScript;

namespace {
// Set by the first HUD constructed and cleared when that one is destroyed; a second HUD alive at
// the same time does not take its place.
CHUD* g_hud = nullptr;
// Wraps from 65535 to 0, so an id can come round again after 65536 buttons.
u16 g_nextButtonId = 0;

// The HUD textures every HUD shares, loaded by the first one made.
enum SharedTexture { HudBack, Chat, BlockMenu, Button, WhiteButton, HeartNBubble, ArrowCursor, SharedCount };
// Indexed by SharedTexture, so a name added here needs its enumerator at the same position.
const char* const kSharedNames[SharedCount] = {
    "GUI/hud_back.png", "GUI/ChatTexture.png",     "GUI/blockmenu.png",       "GUI/button.png",
    "GUI/whitebutton.png", "GUI/HeartNBubble.png", "GUI/arrow_cursor.png",
};
// An entry whose load failed stays null, and the next HUD constructed tries it again.
irr::video::ITexture* g_shared[SharedCount] = {};

const char* const kButtonBackground = "GUI/InteractionIconsBackground.png";

// Measures the image as it was loaded, which can differ from the surface the driver made of it. A
// null texture gives 0 by 0, which render() relies on to skip a missing sheet.
core::vector2di textureSize(irr::video::ITexture* texture)
{
    if (!texture)
        return {0, 0};
    const auto size = texture->getOriginalSize();
    return {s32(size.Width), s32(size.Height)};
}

// The address-ordered removal both lists use: sorted on the first removal
// after an append, then found by binary search; absent entries are skipped.
template <typename T>
void removeSorted(std::vector<T*>& list, bool& sorted, T* item)
{
    // The sort reorders the list itself: after a removal, walks go by address instead of by
    // creation. Erasing elsewhere keeps the order, so only appending has to clear the flag.
    // std::less is used because a plain "<" on unrelated pointers has no guaranteed order.
    if (!sorted) {
        std::sort(list.begin(), list.end(), std::less<T*>());
        sorted = true;
    }
    // lower_bound gives the first entry not below the item, which may be the end or a different
    // pointer, hence both tests before erasing.
    auto at = std::lower_bound(list.begin(), list.end(), item, std::less<T*>());
    if (at != list.end() && *at == item)
        list.erase(at);
}

// Carries a button through the deferred-delete queue. The work is in the destructor: the button is
// dropped and released at the moment the record is destroyed.
class ButtonDeletionRecord : public DeferredDeleteRecord
{
public:
    explicit ButtonDeletionRecord(CButton* b) : button(b) {}
    ~ButtonDeletionRecord() override;

private:
    CButton* button;
};
} // namespace

class ButtonDeletion
{
public:
    static void run(CButton* button)
    {
        // drop() comes first because script handles may keep the object alive past release(); it
        // is then already cut off from the HUD, its callback and its blobs.
        button->drop();
        button->release();
    }
};

ButtonDeletionRecord::~ButtonDeletionRecord() { ButtonDeletion::run(button); }

// ---- Interaction buttons -------------------------------------------------------------------

CButton::CButton(CHUD* hud_, CBlob* ownerBlob, const std::string& iconName, const std::string& backgroundName,
                 s32 frame_, Vec2f offset_, core::vector2di frameSize_, CBlob* attachedBlob,
                 const std::string& captionText)
    : hud(hud_), frame(frame_), frameSize(frameSize_), offset(offset_)
{
    if (ownerBlob)
        owner.assign(ownerBlob);
    // Lets tick() tell a button whose owner has gone from one that never had an owner; only the
    // former is removed for lacking one.
    madeByBlob = ownerBlob != nullptr;
    if (attachedBlob)
        attached.assign(attachedBlob);
    if (!captionText.empty())
        caption = fromUtf8(captionText);
    // The button enters the HUD's list here, so callers of the two init functions must not add it
    // again.
    if (hud)
        hud->addButton(this);
    if (!iconName.empty() && hud)
        icon = hud->graphics ? hud->graphics->LoadTexture(iconName.c_str(), 0) : nullptr;
    if (!backgroundName.empty() && hud)
        background = hud->graphics ? hud->graphics->LoadTexture(backgroundName.c_str(), 0) : nullptr;
    id = g_nextButtonId++;
    // World units, measured in frameUpdate() from the owner to the button's place: an owner of
    // radius 8 may click from up to 64 + 2 * 8 = 80 away.
    enableRadius = 64.0f + 2.0f * (ownerBlob ? ownerBlob->getRadius() : 0.0f);
}

CButton* CButton::initCommandButton(CHUD* hud, CBlob* ownerBlob, const std::string& iconName,
                                    const std::string& backgroundName, s32 frame, Vec2f offset,
                                    core::vector2di frameSize, CBlob* attachedBlob, const std::string& caption,
                                    u8 command, CBitStream* params)
{
    auto* button =
        new CButton(hud, ownerBlob, iconName, backgroundName, frame, offset, frameSize, attachedBlob, caption);
    button->command = command;
    // The bits go into the button's own stream, from which Activate() sends on each click. A null
    // or empty stream leaves it empty.
    if (params && params->getBitsUsed() > 0)
        button->parameters.writeBitStream(params, 0, s32(params->getBitsUsed()));
    return button;
}

CButton* CButton::initCallbackButton(CHUD* hud, CBlob* ownerBlob, const std::string& iconName,
                                     const std::string& backgroundName, s32 frame, Vec2f offset,
                                     core::vector2di frameSize, CBlob* attachedBlob, const std::string& caption,
                                     asIScriptFunction* callback)
{
    auto* button =
        new CButton(hud, ownerBlob, iconName, backgroundName, frame, offset, frameSize, attachedBlob, caption);
    // Takes over the caller's reference: nothing is added here, and drop() releases it. Null is
    // allowed, as createButton() passes for an inventory button without a callback.
    button->callback = callback;
    return button;
}

CButton::~CButton() { drop(); }

// Cuts the button off from all it refers to while the memory may live on. It runs from
// ButtonDeletion and again from the destructor, so the flag makes the second run do nothing;
// without it the callback could not be told from one still owed a release.
void CButton::drop()
{
    if (dropped)
        return;
    dropped = true;
    if (hud) {
        // Skipped when the HUD has already taken the button out of its list and nulled `hud`.
        hud->removeButton(this);
        hud = nullptr;
    }
    if (callback) {
        callback->Release();
        callback = nullptr;
    }
    attached.reset();
    owner.reset();
    clickEnabled = false;
    hovered = false;
}

// The last reference deletes the object, so a caller must not touch the button after giving up its
// own.
void CButton::release()
{
    if (--refs <= 0)
        delete this;
}

CBlob* CButton::getOwner() const { return static_cast<CBlob*>(owner.get()); }
CBlob* CButton::getAttached() const { return static_cast<CBlob*>(attached.get()); }

// The button follows its attached blob, with the offset mirrored when the blob faces left: at
// (100, 50) with offset (10, -4) it sits at (90, 46) facing left and (110, 46) facing right.
// Without an attached blob the point is the world's origin and the offset is not used.
core::vector2di CButton::getScreenPos() const
{
    Vec2f world(0, 0);
    if (CBlob* blob = getAttached()) {
        world = blob->getPosition();
        world += Vec2f(blob->isFacingLeft() ? -offset.X : offset.X, offset.Y);
    }
    if (hud)
        return hud->worldToScreen(world);
    // A button already taken from its HUD still gets a position through the current HUD's view;
    // with no HUD at all the world coordinates are converted as they are.
    if (CHUD* any = getHUD())
        return any->worldToScreen(world);
    return {toScreenInt(world.X), toScreenInt(world.Y)};
}

// Does one thing, the first that applies: the script callback, then the inventory menu, then the
// command. A callback that cannot be prepared ends the click; it does not fall through to the
// others.
void CButton::Activate(CBlob* ownerBlob)
{
    if (!ownerBlob || !clickEnabled || dropped)
        return;
    CBlob* target = getAttached();
    if (callback) {
        CScriptManager* manager = getScriptManager();
        asIScriptContext* context = manager && !receivedScriptsStopped() ? manager->PrepareCall(callback) : nullptr;
        if (!context)
            return;
        // The script function receives the attached blob first, which may be null, and the
        // clicking owner second.
        context->SetArgObject(0, target);
        context->SetArgObject(1, ownerBlob);
        // The call ends within the script host's time-out.
        asIScriptContext* caller = manager->beginTimedCall(context);
        // Execute() also returns when the script threw or was suspended, so the result is not
        // tested and the clean-up runs in this order on every outcome. `caller` is what
        // beginTimedCall() returned and has to go back to endTimedCall().
        context->Execute();
        CScriptManager::DropUnfinishedCall(context);
        manager->endTimedCall(caller);
        manager->FinishCall(callback);
        return;
    }
    if (opensInventory) {
        // The attached blob's inventory, for the owner, at the cursor.
        if (target && target->inventory && ownerBlob->isMyPlayer() && target->isInventoryAccessible(ownerBlob)) {
            const CControls* controls = hud ? hud->controls : nullptr;
            target->inventory->CreateInventoryMenu(controls ? controls->mouseScreenPos : core::vector2di(0, 0),
                                                   ownerBlob);
        }
        return;
    }
    // Command 0 means the button has none, and a command needs an attached blob to be sent to.
    if (command != 0 && target) {
        // Sends a copy, so the stored parameters serve the next click too. Writing leaves the
        // position at the end of the stream, hence the reset before it is handed on.
        CBitStream params;
        if (parameters.getBitsUsed() > 0)
            params.writeBitStream(&parameters, 0, s32(parameters.getBitsUsed()));
        params.ResetBitIndex();
        target->SendRawCommand(command, params, true);
    }
}

void CButton::Click()
{
    CBlob* ownerBlob = getOwner();
    if (!ownerBlob || !clickEnabled)
        return;
    Activate(ownerBlob);
    // Only marks the button: the click comes from inside a walk over the HUD's list, and tick()
    // takes the button out later. The mark is set whether or not Activate() found something to do.
    if (deleteAfterClick)
        kill = true;
}

void DeferDeleteButton(CButton* button)
{
    // One record per button: a second would release it twice and could delete it while a script
    // handle still counts on it.
    if (!button || button->queued)
        return;
    button->queued = true;
    AppendDeferredDelete(new ButtonDeletionRecord(button));
}

// ---- The HUD ------------------------------------------------------------------------------------

CHUD::CHUD(CGraphics* graphics_) : COverlay(50), graphics(graphics_)
{
    for (int i = 0; i < SharedCount; ++i)
        if (!g_shared[i])
            g_shared[i] = loadTexture(kSharedNames[i]);
    cursorTexture = g_shared[ArrowCursor];
    if (cursorTexture)
        cursorFrameSize = textureSize(cursorTexture);
    if (!g_hud)
        g_hud = this;
}

CHUD::~CHUD()
{
    // The minimap is this HUD's own texture and is removed from the graphics object, unlike the
    // shared ones, which are merely forgotten below.
    if (minimapTexture && graphics)
        graphics->removeTexture(minimapTexture);
    minimapTexture = nullptr;
    // What is handed over no longer refers to this HUD: its later
    // destruction must not reach it.
    for (size_t i = buttons.size(); i-- > 0;) {
        buttons[i]->hud = nullptr;
        DeferDeleteButton(buttons[i]);
    }
    buttons.clear();
    while (!menus.empty()) {
        CGridMenu* menu = menus.front();
        menus.erase(menus.begin());
        menu->hud = nullptr;
        DeferDeleteGridMenu(menu);
    }
    hoveredGridButton = nullptr;
    if (g_hud == this) {
        g_hud = nullptr;
        // The shared textures are the device's, which goes with this HUD:
        // the next HUD loads them from its own.
        for (irr::video::ITexture*& texture : g_shared)
            texture = nullptr;
    }
    if (getBlobHud() == this)
        setBlobHud(nullptr);
}

irr::video::ITexture* CHUD::loadTexture(const std::string& name) const
{
    return graphics ? graphics->LoadTexture(name.c_str(), 0) : nullptr;
}

void CHUD::addButton(CButton* button)
{
    buttons.push_back(button);
    buttonsSorted = false;
}

void CHUD::removeButton(CButton* button) { removeSorted(buttons, buttonsSorted, button); }

void CHUD::addMenu(CGridMenu* menu)
{
    menus.push_back(menu);
    menusSorted = false;
}

void CHUD::removeMenu(CGridMenu* menu) { removeSorted(menus, menusSorted, menu); }

// Counts a script's handle, to be balanced by release(). It keeps the object's memory alive, not
// its place in the HUD: the button can still be dropped.
void CHUD::addScriptHandle(CButton* button)
{
    if (button)
        button->addRef();
}

// Offsets from the view centre are zoomed and put around the middle of the driver's screen. With
// the centre at (100, 50), zoom 2 and an 800 by 600 screen, world (110, 50) gives (420, 300).
core::vector2di CHUD::worldToScreen(Vec2f world) const
{
    if (!graphics)
        return {toScreenInt(world.X), toScreenInt(world.Y)};
    const DrawingView view = currentDrawingView(*graphics);
    irr::video::IVideoDriver* driver = graphics->getDevice() ? graphics->getVideoDriver() : nullptr;
    f32 w = 0, h = 0;
    if (driver) {
        const auto size = driver->getScreenSize();
        w = f32(size.Width);
        h = f32(size.Height);
    }
    f32 x = (world.X - view.centre.X) * view.zoom + w * 0.5f;
    f32 y = (world.Y - view.centre.Y) * view.zoom + h * 0.5f;
    // Converts from the driver's pixels to the graphics object's screen width, with the width
    // ratio for both axes so that shapes keep their proportions: a width of 400 on an 800 pixel
    // driver turns (420, 300) into (210, 150).
    if (driver && w > 0.0f && graphics->getScreenWidth() > 0) {
        const f32 scale = f32(graphics->getScreenWidth()) / w;
        x *= scale;
        y *= scale;
    }
    return {toScreenInt(x), toScreenInt(y)};
}

CButton* CHUD::createButton(CBlob& ownerBlob, const BlobButtonRequest& request)
{
    // The caption is counted in wide characters, as the button stores it, on top of the object
    // itself.
    const size_t bytes = sizeof(CButton) + request.caption.size() * sizeof(wchar_t);
    if (!admitScriptCount(buttons.size(), kMaxButtons, "an interaction button") ||
        !admitScriptMemory(bytes, "an interaction button")) {
        // A button that is made takes over the request's callback reference; a refused one has
        // nobody to do so, and it is released here.
        if (request.callback)
            request.callback->Release();
        return nullptr;
    }
    std::string icon = request.iconName;
    s32 frame = request.frame;
    core::vector2di frameSize(32, 32);
    if (request.iconToken) {
        // The icon token of the name: its file, frame and frame size; a name
        // without an icon token (or a colour token) gives no icon.
        const BannerToken* token = bannertokens::find(request.iconName);
        if (token && token->hasTexture && token->frameWidth > 0 && token->frameHeight > 0) {
            icon = token->file;
            frame = token->frame;
            frameSize = core::vector2di(token->frameWidth, token->frameHeight);
        } else {
            icon.clear();
            frame = 0;
        }
    }
    // An inventory button takes this path even with a null callback; Activate() then finds no
    // callback and goes on to `opensInventory`.
    if (request.callback || request.opensInventory) {
        CButton* button = CButton::initCallbackButton(this, &ownerBlob, icon, kButtonBackground, frame, request.offset,
                                                      frameSize, request.attached, request.caption, request.callback);
        if (button) {
            button->opensInventory = request.opensInventory;
            button->share.hold(bytes);
        }
        return button;
    }
    CButton* button = CButton::initCommandButton(this, &ownerBlob, icon, kButtonBackground, frame, request.offset,
                                                 frameSize, request.attached, request.caption, request.command,
                                                 request.params);
    if (button)
        button->share.hold(bytes);
    return button;
}

void CHUD::SetDefaultCursor()
{
    cursorTexture = g_shared[ArrowCursor];
    if (cursorTexture)
        cursorFrameSize = textureSize(cursorTexture);
    cursorFrame = 0;
    // With the name forgotten, asking for the former image again loads it instead of counting as
    // no change.
    cursorFileName.clear();
    cursorOffset = core::vector2di(0, 0);
}

void CHUD::SetCursorImage(const std::string& textureFilename, Vec2f frameDimension)
{
    // The same name again changes nothing, not even the frame size, so a caller may repeat the
    // call each frame without resetting `cursorFrame` or the offset.
    if (textureFilename == cursorFileName)
        return;
    cursorFrame = 0;
    irr::video::ITexture* texture = nullptr;
    // With a viewer blob the texture is requested for its team, otherwise as it is.
    if (graphics)
        texture = viewerBlob ? graphics->getTextureForTeam(textureFilename.c_str(), viewerBlob->teamNum, 0)
                             : graphics->LoadTexture(textureFilename.c_str(), 0);
    cursorTexture = texture;
    if (texture) {
        cursorFrameSize = core::vector2di(toScreenInt(frameDimension.X), toScreenInt(frameDimension.Y));
        cursorFileName = textureFilename;
    }
    cursorOffset = core::vector2di(0, 0);
}

void CHUD::SetCursorImage(const std::string& textureFilename)
{
    // Repeats the test of the other overload for the sake of the lines below: if "a.png" is
    // showing with 16 by 16 frames, asking for it by name alone must not widen the frame to the
    // whole sheet.
    if (textureFilename == cursorFileName)
        return;
    // The zero frame size is a placeholder, replaced by the whole image once the load is known to
    // have worked.
    SetCursorImage(textureFilename, Vec2f(0, 0));
    if (cursorTexture && cursorFileName == textureFilename)
        cursorFrameSize = textureSize(cursorTexture);
}

void CHUD::SetCursorOffset(Vec2f offset) { cursorOffset = core::vector2di(toScreenInt(offset.X), toScreenInt(offset.Y)); }

void CHUD::ClearMenus(bool killmodal)
{
    for (size_t i = 0; i < menus.size();) {
        CGridMenu* menu = menus[i];
        if (!killmodal && menu->modal) {
            ++i;
            continue;
        }
        // The index stays put after an erase, since the next menu moves into this place.
        menus.erase(menus.begin() + std::ptrdiff_t(i));
        menu->hud = nullptr;
        DeferDeleteGridMenu(menu);
    }
    // The hovered grid button may belong to a menu just closed, so the pointer is not kept.
    hoveredGridButton = nullptr;
}

// Closes the menus that are neither modal nor `spare`; a null `spare` leaves just the modal ones.
void CHUD::clearGridMenus(CGridMenu* spare)
{
    for (size_t i = 0; i < menus.size();) {
        CGridMenu* menu = menus[i];
        if (menu->modal || menu == spare) {
            ++i;
            continue;
        }
        menus.erase(menus.begin() + std::ptrdiff_t(i));
        menu->hud = nullptr;
        DeferDeleteGridMenu(menu);
    }
    hoveredGridButton = nullptr;
}

void CHUD::clearButtonsOf(const CBlob& owner)
{
    // Walking from the end lets an erase shift only entries already visited. The rest keep their
    // order, so `buttonsSorted` stays true to the list.
    for (size_t i = buttons.size(); i-- > 0;) {
        CButton* b = buttons[i];
        if (b->getOwner() != &owner)
            continue;
        buttons.erase(buttons.begin() + std::ptrdiff_t(i));
        b->hud = nullptr;
        DeferDeleteButton(b);
    }
}

void CHUD::ClearButtons()
{
    std::vector<CButton*> handed;
    // The list is emptied before the first button is handed over, so nothing reached from there
    // meets a half-cleared list; an empty list counts as sorted.
    handed.swap(buttons);
    buttonsSorted = true;
    for (size_t i = handed.size(); i-- > 0;) {
        handed[i]->hud = nullptr;
        DeferDeleteButton(handed[i]);
    }
}

CButton* CHUD::getButtonWithCommandID(u8 cmd) const
{
    for (size_t i = buttons.size(); i-- > 0;) {
        CButton* b = buttons[i];
        // Stored commands run 19 above the id asked for: id 5 finds command 24. The difference is
        // taken in signed arithmetic, so a command below 19 turns negative and matches no id.
        if (!b->kill && b->command != 0 && s32(b->command) - 19 == s32(cmd))
            return b;
    }
    return nullptr;
}

bool CHUD::ClickInteractButton()
{
    if (disableButtonsForATick)
        return false;
    for (size_t i = buttons.size(); i-- > 0;) {
        if (!buttons[i]->hovered)
            continue;
        // One button takes the click. The result is true even if it was out of reach and Click()
        // did nothing, so it tells that a button was hovered, not that it acted.
        buttons[i]->Click();
        return true;
    }
    return false;
}

bool CHUD::ClickClosestInteractButton(Vec2f pos, f32 maxRadius)
{
    if (disableButtonsForATick)
        return false;
    const core::vector2di p = worldToScreen(pos);
    // In screen pixels, growing with the zoom: a zoom of 2 and a radius of 4 give 64.
    const f32 threshold = pickScale * 8.0f * maxRadius;
    CButton* best = nullptr;
    f32 bestDistance = 999999.9f;
    // Squares in 64 bits: screen points far apart would overflow 32.
    for (size_t i = buttons.size(); i-- > 0;) {
        CButton* b = buttons[i];
        const core::vector2di s = b->getScreenPos();
        const s64 dx = s64(s.X) - p.X, dy = s64(s.Y) - p.Y;
        // Whole pixels count, so a button 64.9 away still passes a threshold of 64.
        const f32 d = std::trunc(f32(std::sqrt(double(dx * dx + dy * dy))));
        if (d > threshold)
            continue;
        CBlob* ownerBlob = b->getOwner();
        // Buttons whose owner is attached to the viewer's own blob are passed over, however near.
        if (ownerBlob && viewerBlob && ownerBlob->isAttachedTo(viewerBlob))
            continue;
        // On equal distances the button met first stays, which is the one nearer the list's end.
        if (d >= bestDistance)
            continue;
        best = b;
        bestDistance = d;
    }
    if (!best)
        return false;
    best->Click();
    return true;
}

bool CHUD::ClickGridMenu(s32 mouseButton, CGridMenu** menu, CGridButton** gridButton)
{
    if (!controls)
        return false;
    if (menu)
        *menu = nullptr;
    if (gridButton)
        *gridButton = nullptr;
    // A click may close menus: walk a copy, skipping what went meanwhile.
    const std::vector<CGridMenu*> walk(menus);
    for (size_t i = walk.size(); i-- > 0;) {
        CGridMenu* m = walk[i];
        if (std::find(menus.begin(), menus.end(), m) == menus.end())
            continue;
        if (m->containsPoint(controls->mouseScreenPos.X, controls->mouseScreenPos.Y)) {
            if (menu)
                *menu = m;
            // Click() is given a place to write the grid button even when the caller wants none.
            CGridButton* ignored = nullptr;
            m->Click(mouseButton, gridButton ? gridButton : &ignored);
            return true;
        }
        // Reached for menus the cursor is not on, until one under it ends the walk. `kill` only
        // marks the menu; tick() takes it out.
        if (!m->sendDefaultCommand())
            m->kill = true;
    }
    return false;
}

void CHUD::frameUpdate()
{
    controls = CControls::localControls(0);
    CPlayer* me = CPlayer::localPlayer;
    viewerBlob = me ? me->blob : nullptr;
    if (graphics) {
        const f32 zoom = currentDrawingView(*graphics).zoom;
        // A zero, negative or non-finite zoom leaves the last good scale, so hover tests and drawn
        // sizes stay usable.
        if (zoom > 0.0f && std::isfinite(zoom))
            pickScale = zoom;
    }
    const core::vector2di mouse = controls ? controls->mouseScreenPos : core::vector2di(-100000, -100000);
    for (CButton* b : buttons) {
        const core::vector2di s = b->getScreenPos();
        const s64 dx = s64(s.X) - mouse.X, dy = s64(s.Y) - mouse.Y;
        // Squares are compared, which saves a root: with radius 16 and scale 2 the reach is 32,
        // and a cursor 20 off on both axes is inside, as 800 <= 1024.
        const double reach = double(b->radius) * double(pickScale);
        b->hovered = controls && double(dx * dx + dy * dy) <= reach * reach;
        CBlob* ownerBlob = b->getOwner();
        CBlob* at = b->getAttached();
        bool near = false;
        if (ownerBlob) {
            const Vec2f where = at ? at->getPosition() + b->offset : Vec2f(0, 0);
            near = (ownerBlob->getPosition() - where).getLength() <= b->enableRadius;
        }
        // Worked out anew each frame; `enabled` is the lasting switch, and a value written to
        // `clickEnabled` elsewhere holds only until here.
        b->clickEnabled = b->enabled && near;
    }
    // Update() may close menus, so a copy is walked and a menu no longer listed is skipped before
    // its pointer is used.
    const std::vector<CGridMenu*> open(menus);
    for (CGridMenu* m : open)
        if (std::find(menus.begin(), menus.end(), m) != menus.end())
            m->Update();
    // A fresh left click goes to the open grid menus (the one under the
    // cursor clicks its hovered button; those opened after it, or all when
    // it lands on none, send their default command or close), else to the
    // hovered interaction button.
    const bool down = controls && controls->mousePressed1 && !controls->isButtonsLocked();
    // Acts on the change from up to down, so holding the button counts as one click.
    if (down && !leftWasDown) {
        if (menus.empty() || !ClickGridMenu(0, nullptr, nullptr))
            ClickInteractButton();
    }
    leftWasDown = down;
    // Comes after the click so that what it marked is gone before render() draws.
    tick();
}

void CHUD::tick()
{
    // A button whose owner is gone (removed without dying) is never clicked
    // again: it goes too, so that it holds no place of the bound.
    for (size_t i = buttons.size(); i-- > 0;) {
        CButton* b = buttons[i];
        // Stays when not marked and either its owner lives or it never had one.
        if (!b->kill && (b->getOwner() || !b->madeByBlob))
            continue;
        buttons.erase(buttons.begin() + std::ptrdiff_t(i));
        b->hud = nullptr;
        DeferDeleteButton(b);
    }
    for (size_t i = menus.size(); i-- > 0;) {
        CGridMenu* m = menus[i];
        if (!m->kill)
            continue;
        menus.erase(menus.begin() + std::ptrdiff_t(i));
        m->hud = nullptr;
        hoveredGridButton = nullptr;
        DeferDeleteGridMenu(m);
    }
}

// Screen pixels between the minimap and the screen's edges.
constexpr s32 kMinimapMargin = 4;

void CHUD::render()
{
    auto quad = [](irr::video::ITexture* texture, const irr::core::rect<s32>& dest, const irr::core::rect<s32>& src,
                   SColor colour) {
        render2d::Quad q(texture);
        q.setDestination(dest);
        q.setSource(src);
        q.setColour(colour);
        // The HUD is flat: its quads neither hide behind depth already drawn nor leave any.
        q.key.depthTest = false;
        q.key.depthWrite = false;
        render2d::submitScreenQuad(q);
    };
    for (CButton* b : buttons) {
        const core::vector2di s = b->getScreenPos();
        // The same radius and scale as the hover test, so the drawn square just encloses the
        // circle that reacts to the cursor.
        const s32 half = toScreenInt(b->radius * pickScale);
        const irr::core::rect<s32> dest(s.X - half, s.Y - half, s.X + half, s.Y + half);
        SColor colour = b->color;
        // Buttons not under the cursor are drawn at three quarters of their alpha: 255 becomes
        // 191.
        if (!b->hovered)
            colour.setAlpha(colour.getAlpha() * 3 / 4);
        if (b->background) {
            const core::vector2di size = textureSize(b->background);
            quad(b->background, dest, irr::core::rect<s32>(0, 0, size.X, size.Y), colour);
        }
        const core::vector2di sheet = textureSize(b->icon);
        // A sheet narrower than a frame would give no frames in a row and a division by zero
        // below; a sheet too low is counted as one row.
        if (b->icon && b->frameSize.X > 0 && b->frameSize.Y > 0 && sheet.X >= b->frameSize.X) {
            const s32 perRow = sheet.X / b->frameSize.X;
            const s32 rows = std::max(sheet.Y / b->frameSize.Y, 1);
            // Frame numbers wrap within the sheet and negative ones show the first. On a 128 by 64
            // sheet of 32 by 32 frames there are 4 in a row and 8 in all: frame 6 starts at (64,
            // 32), and frame 9 wraps to 1, at (32, 0).
            const s32 frame = b->frame >= 0 ? b->frame % (perRow * rows) : 0;
            const s32 fx = (frame % perRow) * b->frameSize.X, fy = (frame / perRow) * b->frameSize.Y;
            quad(b->icon, dest, irr::core::rect<s32>(fx, fy, fx + b->frameSize.X, fy + b->frameSize.Y), colour);
        }
        if (b->hovered && !b->caption.empty() && graphics) {
            irr::core::rect<s32> box(s.X - 100, s.Y + half, s.X + 100, s.Y + half + 16);
            graphics->drawText(b->caption, box, b->color, true, false);
        }
    }
    // The map's minimap in the screen's top-right corner, one pixel a tile
    // (smaller when the map is wider than half the screen), under the cursor.
    if (minimapTexture && graphics && graphics->v_showminimap) {
        const core::vector2di size = textureSize(minimapTexture);
        const s32 screenW = std::max(graphics->screenWidth, 1);
        if (size.X > 0 && size.Y > 0) {
            // On a screen 800 wide a map of 1000 by 300 is scaled by 400 / 1000 = 0.4 to 400 by
            // 120; a map up to 400 wide keeps its size. The floor of one pixel below keeps a very
            // flat map from vanishing.
            const f32 scale = std::min(1.0f, f32(screenW / 2) / f32(size.X));
            const s32 w = std::max(1, s32(f32(size.X) * scale)), h = std::max(1, s32(f32(size.Y) * scale));
            const s32 right = screenW - kMinimapMargin;
            quad(minimapTexture, irr::core::rect<s32>(right - w, kMinimapMargin, right, kMinimapMargin + h),
                 irr::core::rect<s32>(0, 0, size.X, size.Y), SColor(0xFFFFFFFF));
        }
    }
    if (cursorShown && cursorTexture && controls && cursorFrameSize.X > 0 && cursorFrameSize.Y > 0) {
        const core::vector2di sheet = textureSize(cursorTexture);
        // Unlike for the icons, a frame larger than the sheet is allowed here: it counts as a
        // single frame, so the divisions and remainders below have no zero divisor.
        const s32 perRow = std::max(sheet.X / cursorFrameSize.X, 1);
        const s32 count = perRow * std::max(sheet.Y / cursorFrameSize.Y, 1);
        const s32 frame = cursorFrame >= 0 ? cursorFrame % count : 0;
        const s32 fx = (frame % perRow) * cursorFrameSize.X, fy = (frame / perRow) * cursorFrameSize.Y;
        const s32 x = controls->mouseScreenPos.X + cursorOffset.X, y = controls->mouseScreenPos.Y + cursorOffset.Y;
        quad(cursorTexture, irr::core::rect<s32>(x, y, x + cursorFrameSize.X, y + cursorFrameSize.Y),
             irr::core::rect<s32>(fx, fy, fx + cursorFrameSize.X, fy + cursorFrameSize.Y), cursorColor);
    }
}

void CHUD::draw()
{
    // With the HUD hidden, frameUpdate() does not run either: no clicks are taken and nothing
    // marked is removed until it shows again.
    if (!graphics || !graphics->v_drawhud)
        return;
    frameUpdate();
    render();
    // Copied and checked again as in frameUpdate(), since a menu's Render() might change the list.
    const std::vector<CGridMenu*> open(menus);
    for (CGridMenu* m : open)
        if (std::find(menus.begin(), menus.end(), m) != menus.end())
            m->Render();
}

// Null before the first HUD is made and after it is destroyed, so callers have to test it.
CHUD* getHUD() { return g_hud; }

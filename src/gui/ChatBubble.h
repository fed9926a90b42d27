#pragma once
// A chat line over the blob that said it: a box with the word-wrapped text
// and a tail under it pointing at the speaker. The bubble is a world entity:
// it counts its life down each tick and the entity pass removes it when it
// dies. It follows its speaker with a little lag; once the speaker is gone
// it stays where its offset puts it on the screen.
#include <functional>
#include <string>
#include <vector>

#include <rect.h>

#include "app/CoreTypes.h"
#include "app/Entity.h"
#include "blob/BlobChatBubble.h"

namespace irr::gui { class IGUIFont; }
namespace irr::video { class ITexture; class IVideoDriver; }

class CBlob;
class CGraphics;

class CChatBubble : public CEntity
{
public:
    // Width of the text's lines, in pixels, and the longest life before the
    // fixed extra time, in ticks.
    static constexpr s32 kWrapWidth = 230;
    static constexpr s32 kMaxLifeBase = 230;
    static constexpr s32 kExtraLife = 50;
    // Characters of a said text that are looked at; the rest is dropped
    // (a bubble shows a few lines at most).
    static constexpr size_t kMaxTextLength = 4096;

    CChatBubble(const core::stringw& text, CBlob* speaker, s32 lifeBase, s32 offsetX, s32 offsetY,
                const std::string& fontName, s32 maxLines);
    ~CChatBubble() override;

    void Update() override;
    void Render() override;
    // Marks the bubble dead and lets go of its speaker.
    void Detach();

    // Width of a text in pixels; an empty function stands for "no font".
    using Measure = std::function<s32(const core::stringw&)>;
    // Breaks a text into lines no wider than width - 6 (a word wider than
    // that stands on a line of its own). Line feeds and carriage returns
    // break; a line ended by a break keeps a trailing space. Stops once
    // maxLines + 1 lines are out when maxLines is not negative.
    static void WrapText(core::stringw text, std::vector<core::stringw>& lines, const Measure& measure, s32 width,
                         s32 maxLines = -1);

    // Where the box was last drawn (empty when it was not drawn).
    core::rect<s32> lastBox;

    core::stringw Text;
    CEntityHandle Blob;
    s32 OffsetX = 0, OffsetY = 0;
    s32 TextWidth = 0;
    s32 BoxHeight = 0;
    s32 LineHeight = 0;
    irr::gui::IGUIFont* Font = nullptr;
    u32 TextColor = 0xFF000000;
    Vec2f WorldPos;
    irr::video::ITexture* Tail = nullptr;
    irr::video::IVideoDriver* TailDriver = nullptr;
};

// Makes bubbles for the blobs that speak (the blobs reach it through
// setChatBubbles).
IChatBubbles& chatBubbleMaker();

// What a bubble's drawing asks of the game module and the HUD, handed in
// with the HUD (game/HudWiring.cpp); unset: chat is shown and the HUD shows
// no cursor.
struct ChatBubbleSeams
{
    // The game's interface-hiding switch (g_videorecording): while it answers
    // true no bubble draws.
    bool (*chatHidden)() = nullptr;
    // Whether the HUD shows its cursor: with the cursor near a bubble only
    // its text is drawn.
    bool (*hudCursorShown)() = nullptr;
};
ChatBubbleSeams& chatBubbleSeams();

// The bubbles alive now, in creation order.
const std::vector<CChatBubble*>& liveChatBubbles();
// Draws every live bubble (once a frame, in screen pixels).
void drawChatBubbles();

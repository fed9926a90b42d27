/*
 * Shows speech bubbles that follow their speakers. The constructor does the text work once,
 * filtering, wrapping and measuring, so Render() only places and draws. Each bubble enters itself
 * in g_bubbles and leaves in its destructor; drawing and detaching go by that list, which does not
 * own the bubbles. A bubble that loses its speaker is placed by its offsets alone, taken as screen
 * coordinates. Other code creates and detaches bubbles through ChatBubbleMaker.
 */
#include "gui/ChatBubble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <IGUIFont.h>
#include <ITexture.h>
#include <IVideoDriver.h>

#include "blob/Blob.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gfx/GuiHeaders.h"
#include "gfx/render2d/Render2D.h"
#include "gui/GuiSkin.h"

namespace {

std::vector<CChatBubble*> g_bubbles;

CBlob* speakerOf(const CEntityHandle& handle) { return static_cast<CBlob*>(handle.get()); }

// A world point on the screen, through the view the frame draws with.
core::vector2di toScreen(CGraphics& graphics, Vec2f world)
{
    const DrawingView view = currentDrawingView(graphics);
    // The view's centre falls on the middle of the screen: with centre 100, zoom 2 and a screen
    // 800 wide, world X 110 lands at 20 + 400 = 420.
    const f32 x = (world.X - view.centre.X) * view.zoom + f32(graphics.getScreenWidth()) * 0.5f;
    const f32 y = (world.Y - view.centre.Y) * view.zoom + f32(graphics.getScreenHeight()) * 0.5f;
    // Converting a huge or non-finite float to an integer is undefined, hence the bounds, which
    // also leave room for adding offsets.
    auto clampInt = [](f32 v) { return std::isfinite(v) ? s32(std::clamp(v, -1.0e7f, 1.0e7f)) : 0; };
    return {clampInt(x), clampInt(y)};
}

// The distance between two points, as a quick estimate of the square root.
f32 quickDistance(Vec2f a, Vec2f b)
{
    const f32 dx = a.X - b.X, dy = a.Y - b.Y;
    const f32 squared = dx * dx + dy * dy;
    if (!(squared > 0.0f))
        return 0.0f;
    u32 bits;
    std::memcpy(&bits, &squared, sizeof bits);
    // Halving the bits of the float gives a first guess at the inverse square root, and one Newton
    // step refines it. Multiplied by the square it yields the root: 25 gives about 5.
    bits = 0x5F375A86u - (bits >> 1);
    f32 inverse;
    std::memcpy(&inverse, &bits, sizeof inverse);
    inverse = inverse * (1.5f - 0.5f * squared * inverse * inverse);
    return inverse * squared;
}

} // namespace

const std::vector<CChatBubble*>& liveChatBubbles() { return g_bubbles; }

ChatBubbleSeams& chatBubbleSeams()
{
    static ChatBubbleSeams seams;
    return seams;
}

// Fills lines with text broken at blanks and line breaks. A text under two characters or an empty
// measure gives no lines; a negative maxLines means no limit. text is a copy because CR LF pairs
// are shortened in it.
void CChatBubble::WrapText(core::stringw text, std::vector<core::stringw>& lines, const Measure& measure, s32 width,
                           s32 maxLines)
{
    lines.clear();
    u32 n = text.size();
    if (!measure || n < 2)
        return;
    const s32 limit = width - 6;
    core::stringw line, word, space;
    s32 lineWidth = 0;
    // Stops only once there is one line more than maxLines; the constructor cuts the surplus.
    auto full = [&] { return maxLines >= 0 && lines.size() > size_t(maxLines); };
    for (u32 j = 0; j < n && !full(); ++j) {
        wchar_t c = text[j];
        bool lineBreak = false;
        if (c == L'\n') {
            lineBreak = true;
            c = L' ';
        } else if (c == L'\r') {
            lineBreak = true;
            c = L' ';
            if (j + 1 < n && text[j + 1] == L'\n') {
                text.erase(j + 1);
                --n;
            }
        } else if (j + 1 != n && c != L' ' && c != 0) {
            // The last character does not come here but goes into space, even if it is a letter.
            // For "hi", word is h and space is i, and the code after the loop joins them, so that
            // character is not measured.
            word.append(c);
            continue;
        }
        if (!word.empty()) {
            const s32 a = measure(space), b = measure(word);
            if (s64(lineWidth) + a + b > limit) {
                lines.push_back(line);
                line = word;
                lineWidth = b;
            } else {
                line += space;
                line += word;
                lineWidth += a + b;
            }
            word = L"";
            space = L"";
        }
        space.append(c);
        if (lineBreak) {
            line += space;
            line += word;
            lines.push_back(line);
            line = word = space = L"";
            lineWidth = 0;
        }
    }
    if (full())
        return;
    line += space;
    line += word;
    lines.push_back(line);
}

CChatBubble::CChatBubble(const core::stringw& text, CBlob* speaker, s32 lifeBase, s32 offsetX, s32 offsetY,
                         const std::string& fontName, s32 maxLines)
{
    g_bubbles.push_back(this);
    Blob.assign(speaker);
    // A negative lifeBase counts as 0, so a bubble gets at least kExtraLife.
    lifeTicks = std::min(std::max(lifeBase, 0), kMaxLifeBase) + kExtraLife;

    // Only the first characters of a long text can show; control characters
    // other than the line breaks show as spaces.
    core::stringw said;
    const u32 length = u32(std::min<size_t>(text.size(), kMaxTextLength));
    said.reserve(length + 1);
    for (u32 i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        const bool control = (c < 32 && c != L'\n' && c != L'\r') || c == 127;
        said.append(control ? L' ' : c);
    }

    CGraphics* graphics = getGraphics();
    Font = graphics ? graphics->getFont(fontName) : nullptr;
    irr::gui::IGUIFont* font = Font;
    Measure measure;
    if (font)
        measure = [font](const core::stringw& s) { return s32(font->getDimension(s.c_str()).Width); };
    std::vector<core::stringw> lines;
    const s32 kept = std::max(maxLines, 0);
    WrapText(said, lines, measure, kWrapWidth, kept);
    const size_t count = std::min(lines.size(), size_t(kept));
    for (size_t i = 0; i < count; ++i) {
        Text += lines[i];
        Text += L"\n";
    }
    if (font) {
        LineHeight = s32(font->getDimension(L"Aaalleeo@# s d|").Height);
        TextWidth = s32(font->getDimension(Text.c_str()).Width);
    }
    // Render() takes part of this off again. Two lines of height 20 give 100 here, and a box of 60
    // with a speaker or 40 without.
    BoxHeight = LineHeight * (s32(count) + 3);
    OffsetX = offsetX;
    OffsetY = offsetY;
    TextColor = 0xFF000000;
    // Starting at the speaker keeps the bubble from gliding in from the world's origin.
    WorldPos = speaker && speaker->shape ? speaker->getPosition() : Vec2f(0, 0);
    // The tail: the driver keeps a loaded texture, so after the first bubble
    // this is a look-up; while the file cannot be loaded each bubble tries.
    if (graphics && graphics->hasDrawingDriver()) {
        Tail = graphics->LoadTexture("GUI/BubbleBottom.png", 0);
        TailDriver = Tail ? graphics->getVideoDriver() : nullptr;
    }
}

CChatBubble::~CChatBubble()
{
    Blob.reset();
    g_bubbles.erase(std::remove(g_bubbles.begin(), g_bubbles.end(), this), g_bubbles.end());
}

void CChatBubble::Detach()
{
    Kill();
    // From here on Render() reads the offsets as a screen position.
    Blob.reset();
}

void CChatBubble::Update()
{
    CEntity::Update();
    if (CBlob* blob = speakerOf(Blob); blob && !blob->isAlive())
        Blob.reset();
}

void CChatBubble::Render()
{
    lastBox = core::rect<s32>();
    const ChatBubbleSeams& seams = chatBubbleSeams();
    if (seams.chatHidden && seams.chatHidden())
        return;
    CEntity::Render();
    CGraphics* graphics = getGraphics();
    if (Text.size() < 2 || !graphics || !Font)
        return;
    const s32 L = LineHeight, w = TextWidth / 2, h = BoxHeight / 2;
    CBlob* blob = speakerOf(Blob);
    core::rect<s32> box;
    if (blob) {
        const bool shaped = blob->shape != nullptr;
        const Vec2f P = shaped ? blob->getInterpolatedPosition() : Vec2f(0, 0);
        const f32 r = shaped ? blob->getRadius() : 0.0f;
        const f32 d = quickDistance(WorldPos, P);
        // The bubble rests while the speaker stays within three radii, 24 for a radius of 8.
        // Beyond that each call closes 8 percent of the gap in X and 10 percent in Y, so the speed
        // depends on how often Render() runs.
        if (shaped ? d > 3.0f * r : d > 0.0f) {
            WorldPos.X += (P.X - WorldPos.X) * 0.08f;
            WorldPos.Y += (P.Y - WorldPos.Y) * 0.1f;
        }
        const core::vector2di S = toScreen(*graphics, Vec2f(WorldPos.X, WorldPos.Y - 1.4f * r));
        const s32 X = S.X + OffsetX, Y = S.Y + OffsetY;
        box = core::rect<s32>(X - w - L, Y - h + L, X + w + L, Y + h - L);
    } else {
        const s32 X = OffsetX, Y = OffsetY;
        box = core::rect<s32>(X - w - L, Y - h + L, X + w + L, Y + h - 2 * L);
    }
    // Kept on screen, unless that needs too long a move.
    const s32 sw = graphics->getScreenWidth(), sh = graphics->getScreenHeight();
    // The right and bottom edges are tested first, so they decide for a box larger than the
    // screen.
    const s32 sx = box.LowerRightCorner.X > sw ? sw - box.LowerRightCorner.X
                   : box.UpperLeftCorner.X < 0 ? -box.UpperLeftCorner.X : 0;
    const s32 sy = box.LowerRightCorner.Y > sh ? sh - box.LowerRightCorner.Y
                   : box.UpperLeftCorner.Y < 0 ? -box.UpperLeftCorner.Y : 0;
    // A speaker far outside the view gets no bubble, rather than one stuck to the screen's edge;
    // lastBox stays empty then.
    if (std::abs(sx) > 260 || std::abs(sy) > 200)
        return;
    box += core::vector2di(sx, sy);
    lastBox = box;

    // With the HUD's cursor near, only the text.
    const core::vector2di mouse = graphics->cursorPosition;
    const bool cursorNear = seams.hudCursorShown && seams.hudCursorShown() &&
                            mouse.X >= box.UpperLeftCorner.X - 30 && mouse.X <= box.LowerRightCorner.X + 30 &&
                            mouse.Y >= box.UpperLeftCorner.Y - 30 && mouse.Y <= box.LowerRightCorner.Y + 30;
    irr::video::IVideoDriver* driver = cursorNear ? nullptr : graphics->getVideoDriver();
    // The tail belongs to the driver it was loaded with.
    irr::video::ITexture* tail = driver && driver == TailDriver ? Tail : nullptr;
    if (tail && blob) {
        const core::vector2di T = toScreen(*graphics, blob->shape ? blob->getInterpolatedPosition() : Vec2f(0, 0));
        const s32 tw = s32(tail->getOriginalSize().Width), th = s32(tail->getOriginalSize().Height);
        // The tail points at the speaker but stays under the box: for a box from 100 to 300 and a
        // tail 16 wide, tx lies between 116 and 284.
        s32 tx = std::min(T.X, box.LowerRightCorner.X - tw);
        tx = std::max(tx, box.UpperLeftCorner.X + tw);
        // Drawn straight to the driver: what the screen queue holds goes first.
        render2d::render(render2d::screenQueue, /*screenMode=*/true);
        driver->draw2DImage(tail, core::vector2di(tx, box.LowerRightCorner.Y), core::rect<s32>(0, 0, tw, th),
                            nullptr, SColor(0xFFFFFFFF), true);
    }
    if (!cursorNear)
        drawCurrentSkinStyle(GuiSkinStyle::Bubble, box, nullptr);
    Font->draw(Text, core::rect<s32>(box.UpperLeftCorner.X + L, box.UpperLeftCorner.Y + L / 2,
                                     box.LowerRightCorner.X, box.LowerRightCorner.Y),
               SColor(TextColor | 0xFF000000), false, false, nullptr);
}

namespace {
class ChatBubbleMaker final : public IChatBubbles
{
public:
    CEntity* make(CBlob& speaker, const ChatBubbleRequest& r) override
    {
        return new CChatBubble(r.text, &speaker, r.lifeBase, r.offsetX, r.offsetY, r.font, r.maxLines);
    }
    void detach(CEntity* bubble) override
    {
        // The argument is only compared until it is found in the list, so a pointer to a bubble
        // already destroyed does nothing.
        for (CChatBubble* live : g_bubbles)
            if (live == bubble) {
                live->Detach();
                return;
            }
    }
    bool forChatLines() const override
    {
        CGraphics* graphics = getGraphics();
        return graphics && graphics->cl_chatbubbles;
    }
};
} // namespace

IChatBubbles& chatBubbleMaker()
{
    static ChatBubbleMaker maker;
    return maker;
}

void drawChatBubbles()
{
    // A bubble's drawing runs no script; still, walk a copy.
    const std::vector<CChatBubble*> bubbles = g_bubbles;
    // The copy may name a bubble destroyed during the walk, so each is looked up in the live list
    // before it is used.
    for (CChatBubble* bubble : bubbles)
        if (std::find(g_bubbles.begin(), g_bubbles.end(), bubble) != g_bubbles.end())
            bubble->Render();
}

/*
 * Provides two Irrlicht GUI elements: a framed picture that is stretched, centred or panned by
 * dragging, and a block of text with a scroll bar. For the picture, setting a texture records on
 * which axes it overflows the element; dragging changes the offset on those axes only, and drawing
 * centres the others. The text element is built from child elements: setting the text measures it
 * and gives the bar its range in lines, and the bar's position then becomes the top edge of the
 * text box. Pixel sums that could overflow are done in 64 bits and clamped before they become
 * coordinates.
 */
#include "gui/ImageElement.h"

#include "gui/ElementAttributes.h"

#include <IAttributes.h>
#include <IGUIFont.h>
#include <IGUIScrollBar.h>
#include <IGUISkin.h>
#include <IGUIStaticText.h>
#include <ITexture.h>
#include <IVideoDriver.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "data/FileMatcher.h"
#include "gfx/GuiEventType.h"
#include "gfx/TeamTexture.h"
#include "gfx/render2d/Render2D.h"

namespace {
// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647 rather than a negative
// coordinate.
s32 clampToS32(int64_t v)
{
    return s32(std::clamp<int64_t>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}
} // namespace

CImageElement::CImageElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent, s32 id,
                             const irr::core::rect<s32>& rectangle)
    : IGUIImage(environment, parent, id, rectangle)
{
}

// Gives back the one reference setImage took.
CImageElement::~CImageElement()
{
    if (Texture)
        Texture->drop();
}

// The element holds one reference to its current texture. Null clears the picture and leaves the
// overflow flags as they were, which is harmless because drawing and dragging test Texture before
// reading them.
void CImageElement::setImage(irr::video::ITexture* image)
{
    if (image == Texture)
        return;
    if (image)
        image->grab();
    if (Texture)
        Texture->drop();
    Texture = image;
    if (Texture) {
        const irr::core::dimension2du size = Texture->getOriginalSize();
        // Measured against the element's size at this moment. A texture exactly as wide as the
        // element counts as fitting. The 64-bit cast keeps the comparison signed, as the texture's
        // width is unsigned.
        WiderThanElement = int64_t(size.Width) > RelativeRect.getWidth();
        TallerThanElement = int64_t(size.Height) > RelativeRect.getHeight();
    }
}

// Left presses and releases that reach an enabled element are consumed, even a press outside it,
// which starts no drag. Moves are consumed only during a drag with a texture set.
bool CImageElement::OnEvent(const irr::SEvent& event)
{
    if (!isEnabled() || event.EventType != irr::EET_MOUSE_INPUT_EVENT)
        return IGUIElement::OnEvent(event);
    const irr::core::position2di p(event.MouseInput.X, event.MouseInput.Y);
    switch (event.MouseInput.Event) {
    case irr::EMIE_LMOUSE_PRESSED_DOWN:
        if (isPointInside(p)) {
            Dragging = true;
            LastMousePos = p;
        }
        return true;
    case irr::EMIE_LMOUSE_LEFT_UP:
        Dragging = false;
        return true;
    case irr::EMIE_MOUSE_MOVED:
        if (Dragging && Texture) {
            const irr::core::dimension2du size = Texture->getOriginalSize();
            if (WiderThanElement) {
                const int64_t most = int64_t(size.Width) - RelativeRect.getWidth();
                // Moving the mouse left raises the offset and shows more of the right side. With a
                // 300 pixel texture in a 200 pixel element the limit is 100: from offset 10, a
                // move from X 100 to 80 gives 30, and a move from 100 to 0 gives 110, held at 100.
                const int64_t x = int64_t(ImageOffset.X) + LastMousePos.X - p.X;
                ImageOffset.X = clampToS32(std::clamp<int64_t>(x, 0, most));
            }
            if (TallerThanElement) {
                const int64_t most = int64_t(size.Height) - RelativeRect.getHeight();
                const int64_t y = int64_t(ImageOffset.Y) + LastMousePos.Y - p.Y;
                ImageOffset.Y = clampToS32(std::clamp<int64_t>(y, 0, most));
            }
            // Updated even when the offset was held at its limit, so the picture follows at once
            // when the mouse turns back.
            LastMousePos = p;
            return true;
        }
        return IGUIElement::OnEvent(event);
    default:
        return IGUIElement::OnEvent(event);
    }
}

void CImageElement::draw()
{
    if (!IsVisible)
        return;
    irr::gui::IGUISkin* skin = Environment ? Environment->getSkin() : nullptr;
    irr::video::IVideoDriver* driver = Environment ? Environment->getVideoDriver() : nullptr;
    if (Texture && skin && driver) {
        skin->draw3DToolBar(this, AbsoluteRect, &AbsoluteClippingRect);
        irr::core::rect<s32> clip = AbsoluteClippingRect;
        // Keeps the picture off the frame at the right and bottom. At the left and top a panned
        // picture simply starts at the corner of the inner rectangle.
        clip.LowerRightCorner -= irr::core::position2di(6, 6);
        irr::core::rect<s32> inner = AbsoluteRect;
        inner.UpperLeftCorner += irr::core::position2di(6, 6);
        inner.LowerRightCorner -= irr::core::position2di(6, 6);
        const irr::core::dimension2du size = Texture->getOriginalSize();
        const irr::video::SColor colours[4] = {Color, Color, Color, Color};
        // The picture goes straight to the driver, past the batch; flushing first keeps what was
        // batched earlier beneath it.
        if (render2d::batching)
            render2d::flushScreen();
        // Stretches the whole texture over the inner rectangle without keeping its proportions;
        // the pan offset and the overflow flags play no part.
        if (ScaleImage) {
            driver->draw2DImage(Texture, inner, irr::core::rect<s32>(0, 0, s32(size.Width), s32(size.Height)), &clip,
                                colours, UseAlphaChannel);
        } else {
            // The 6 taken off cancels the inset already in the inner rectangle. A 100 pixel
            // texture in a 200 pixel element gives 50 - 6 = 44, which lands 50 pixels from the
            // element's edge. An overflowing axis starts at the inset instead.
            const int64_t dx = WiderThanElement ? 0 : (int64_t(RelativeRect.getWidth()) - size.Width) / 2 - 6;
            const int64_t dy = TallerThanElement ? 0 : (int64_t(RelativeRect.getHeight()) - size.Height) / 2 - 6;
            // The picture panned by the offset, its source kept inside the
            // texture: what lies past an edge is not drawn (the offset comes
            // from outside, e.g. a listed server's map size).
            const int64_t w = size.Width, h = size.Height;
            // With a width of 300, offset 30 gives source 30 to 300 and no shift. Offset -20 gives
            // source 0 to 280, and the shift of 20 moves the picture right by as much.
            const int64_t sx0 = std::clamp<int64_t>(ImageOffset.X, 0, w), sy0 = std::clamp<int64_t>(ImageOffset.Y, 0, h);
            const int64_t sx1 = std::clamp<int64_t>(int64_t(ImageOffset.X) + w, 0, w);
            const int64_t sy1 = std::clamp<int64_t>(int64_t(ImageOffset.Y) + h, 0, h);
            const irr::core::rect<s32> source{s32(sx0), s32(sy0), s32(sx1), s32(sy1)};
            const int64_t shiftX = sx0 - ImageOffset.X, shiftY = sy0 - ImageOffset.Y;
            // An offset of the full size or more in either direction leaves an empty source, and
            // nothing is drawn.
            if (sx1 > sx0 && sy1 > sy0)
                driver->draw2DImage(Texture,
                                    irr::core::position2di(clampToS32(inner.UpperLeftCorner.X + dx + shiftX),
                                                           clampToS32(inner.UpperLeftCorner.Y + dy + shiftY)),
                                    source, &clip, Color, UseAlphaChannel);
        }
    } else if (skin) {
        // Without a texture or a driver a dark rectangle marks the element's place.
        skin->draw2DRectangle(this, skin->getColor(irr::gui::EGDC_3D_DARK_SHADOW), AbsoluteRect,
                              &AbsoluteClippingRect);
    }
    IGUIElement::draw();
}

void CImageElement::serializeAttributes(irr::io::IAttributes* out, irr::io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    // The texture's file name as text: a description read back loads it
    // through the checked reader (a texture-typed attribute would be loaded
    // by the engine's own image loaders as the description is read).
    out->addString("Texture", Texture ? Texture->getName().getPath().c_str() : "");
    // The pan offset is not among the values written.
    out->addBool("UseAlphaChannel", UseAlphaChannel);
    out->addColor("Color", Color);
    out->addBool("ScaleImage", ScaleImage);
}

void CImageElement::deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options)
{
    ORV_READ_ELEMENT_ATTRIBUTES(in);
    // Stays null when the name is empty, nothing matches it or there is no driver; setImage below
    // then clears the current picture.
    irr::video::ITexture* texture = nullptr;
    const irr::core::stringc name = in->getAttributeAsString("Texture");
    irr::video::IVideoDriver* driver = Environment ? Environment->getVideoDriver() : nullptr;
    if (driver && !name.empty()) {
        CFileMatcher matcher;
        matcher.search(name.c_str());
        const std::string resolved = matcher.getFirst();
        if (!resolved.empty()) {
            // A texture the driver already holds under the resolved name is reused; the file is
            // read only when there is none.
            texture = driver->findTexture(resolved.c_str());
            if (!texture)
                texture = makeTextureFromFile(driver, resolved, resolved);
        }
    }
    setImage(texture);
    setUseAlphaChannel(in->getAttributeAsBool("UseAlphaChannel"));
    setColor(in->getAttributeAsColor("Color"));
    setScaleImage(in->getAttributeAsBool("ScaleImage"));
}

// ---------------------------------------------------------------------------

CCaptionElement::CCaptionElement(irr::gui::IGUIFont* font, const wchar_t* text, irr::gui::IGUIEnvironment* environment,
                                 const irr::core::rect<s32>& rectangle, irr::gui::IGUIElement* parent, s32 id)
    : IGUIElement(irr::gui::EGUIET_ELEMENT, environment, parent, id, rectangle), Font(font)
{
    Text = text ? text : L"";
    const s32 w = rectangle.getWidth(), h = rectangle.getHeight();
    if (environment) {
        ScrollBar = environment->addScrollBar(false, irr::core::rect<s32>(w - 24, 0, w, h), this, -1);
        Frame = environment->addStaticText(L"", irr::core::rect<s32>(0, 0, w - 24, h), true, true, this, -1, false);
        TextBox =
            environment->addStaticText(L"", irr::core::rect<s32>(0, 10, w - 24, h - 10), false, true, this, -1, false);
        // Has to come before setText, whose measurements depend on the font. With no font given,
        // the skin's default applies, as in lineHeight.
        if (TextBox)
            TextBox->setOverrideFont(Font);
    }
    // Copied so that setText does not assign Text from its own buffer.
    const irr::core::stringw own = Text;
    setText(own.c_str());
    if (ScrollBar && Frame && TextBox) {
        ScrollBar->setRelativePosition(irr::core::rect<s32>(w - 24, 0, w, h));
        Frame->setRelativePosition(irr::core::rect<s32>(0, 0, w - 24, h));
        // Holds only until the next placeText, which OnPostRender calls whenever there is a scroll
        // bar.
        TextBox->setRelativePosition(irr::core::rect<s32>(40, 0, w - 64, h));
    }
}

// Never less than 1, because setText divides by it, even without a font or with one that reports
// no height. The cap is applied while the height is still unsigned, so the cast cannot turn
// negative.
s32 CCaptionElement::lineHeight() const
{
    irr::gui::IGUIFont* font = Font;
    if (!font && Environment && Environment->getSkin())
        font = Environment->getSkin()->getFont(irr::gui::EGDF_DEFAULT);
    const s32 height = font ? s32(std::min<u32>(font->getDimension(L"A").Height, 1u << 16)) : 0;
    return std::max(height, 1);
}

void CCaptionElement::setText(const wchar_t* text)
{
    Text = text ? text : L"";
    if (!TextBox || !Frame)
        return;
    TextBox->setText(Text.c_str());
    // The box borrows the frame's rectangle while the wrapped text is measured, then gets its own
    // back.
    const irr::core::rect<s32> kept = TextBox->getRelativePosition();
    TextBox->setRelativePosition(Frame->getRelativePosition());
    const s32 line = lineHeight();
    const s32 textHeight = TextBox->getTextHeight();
    // A text that fits has no range: it stays at the top (a range below
    // zero would put the scroll bar's position, and the text, below it).
    const s32 range = std::max(textHeight / line - kept.getHeight() / line, 0);
    TextBox->setRelativePosition(kept);
    if (ScrollBar) {
        ScrollBar->setMax(range);
        ScrollBar->setPos(0);
    }
    // Setting the bar's position does not move the text box by itself, and there may be no bar at
    // all.
    placeText(0);
}

// The position counts lines, not pixels: at position 3 with lines of 20 the top edge is 8 - 60 =
// -52. Only the top edge moves; the bottom stays 8 pixels above the element's own.
void CCaptionElement::placeText(s32 position)
{
    if (!TextBox)
        return;
    const s32 w = RelativeRect.getWidth(), h = RelativeRect.getHeight();
    TextBox->setRelativePosition(
        irr::core::rect<s32>(12, clampToS32(8 - int64_t(position) * lineHeight()), w - 30, h - 8));
}

void CCaptionElement::OnPostRender(u32 timeMs)
{
    if (IsVisible)
        IGUIElement::OnPostRender(timeMs);
    // Follows the bar each time this runs, so a position set from code, with no event, also
    // reaches the text.
    if (ScrollBar)
        placeText(ScrollBar->getPos());
}

// The parent sees each event first and its answer is ignored. The event then counts as handled
// whatever it was, so nothing passes on from here.
bool CCaptionElement::OnEvent(const irr::SEvent& event)
{
    if (Parent)
        Parent->OnEvent(event);
    // The caller is compared so that another scroll bar's event does not move this text.
    if (event.EventType == irr::EET_GUI_EVENT && guiEventType(event.GUIEvent) == irr::gui::EGET_SCROLL_BAR_CHANGED &&
        ScrollBar && event.GUIEvent.Caller == ScrollBar)
        placeText(ScrollBar->getPos());
    return true;
}

void CCaptionElement::deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options)
{
    ORV_READ_ELEMENT_ATTRIBUTES(in);
}

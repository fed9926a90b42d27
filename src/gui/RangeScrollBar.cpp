/*
 * Keeps two values on one scale and turns them into thumb positions and back. Each change of a
 * value goes through placeThumb, which clamps it to Min..Max and works out the thumb's pixel
 * offset; draw turns the offsets into rectangles, and mouse handling tests the pointer against the
 * rectangles of the last draw. A drag runs the other way: valueAt turns the pointer into a value,
 * which is set, clamped and reported to the parent if it changed. The values may cross, so neither
 * is always the lower one.
 */
#include "gui/RangeScrollBar.h"

#include "gui/ElementAttributes.h"

#include "gfx/GuiDrawing.h"

#include <IAttributes.h>
#include <IGUISkin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

CRangeScrollBar::CRangeScrollBar(bool horizontal, irr::gui::IGUIEnvironment* environment,
                                 irr::gui::IGUIElement* parent, s32 id, const irr::core::rect<s32>& rectangle,
                                 bool noclip)
    : IGUIScrollBar(environment, parent, id, rectangle), Horizontal(horizontal)
{
    setNotClipped(noclip);
    updateAbsolutePosition();
    setTabStop(true);
    setTabOrder(-1);
    // The range starts as the whole scale, 0 to 100 by the field defaults.
    setValue1(0);
    setValue2(Max);
    ActiveThumb = 0;
}

s32 CRangeScrollBar::length() const
{
    return Horizontal ? RelativeRect.getWidth() : RelativeRect.getHeight();
}

s32 CRangeScrollBar::thickness() const
{
    return Horizontal ? RelativeRect.getHeight() : RelativeRect.getWidth();
}

// Stores the clamped value and returns the thumb's offset along the bar. The centre travels from
// 1.5 thicknesses after the start to 1.5 before the end, hence l - 3t; draw adds the missing
// thickness. With length 200, thickness 20 and scale 0 to 100, value 50 gives 10 + 50 * 1.4 = 80,
// so the centre is drawn at 100.
s32 CRangeScrollBar::placeThumb(s32& value, s32 requested)
{
    if (requested < Min)
        requested = Min;
    if (requested >= Max)
        requested = Max;
    value = requested;
    const f32 l = f32(length()), t = f32(thickness());
    // A scale of one value has its thumbs at the start (no division by zero).
    const f32 span = f32(int64_t(Max) - int64_t(Min));
    const f32 along = span != 0.0f ? f32(int64_t(requested) - int64_t(Min)) * ((l - 3.0f * t) / span) : 0.0f;
    ThumbWidth = thickness() / 2;
    return guidraw::toPixel(t * 0.5f + along);
}

void CRangeScrollBar::setValue1(s32 value) { DrawPos1 = placeThumb(Value1, value); }
void CRangeScrollBar::setValue2(s32 value) { DrawPos2 = placeThumb(Value2, value); }

s32 CRangeScrollBar::getNearestThumb(s32 value) const
{
    // Widened to 64 bits, as the distance between two s32 values can overflow s32.
    const int64_t d1 = std::llabs(int64_t(Value1) - value), d2 = std::llabs(int64_t(Value2) - value);
    return d1 < d2 ? 1 : 2;
}

void CRangeScrollBar::setMax(s32 max)
{
    Max = max;
    // The limit set last wins and pulls the other along, so Min never exceeds Max. Both values are
    // then clamped again: lowering Max from 100 to 50 turns 80 into 50, and raising it later does
    // not bring 80 back.
    if (Min > max)
        Min = max;
    setValue1(Value1);
    setValue2(Value2);
}

void CRangeScrollBar::setMin(s32 min)
{
    Min = min;
    if (Max < min)
        Max = min;
    setValue1(Value1);
    setValue2(Value2);
}

void CRangeScrollBar::updateAbsolutePosition()
{
    IGUIElement::updateAbsolutePosition();
    // The offsets and the thumb width depend on the bar's size, so they are worked out again after
    // the base class has updated the rectangles.
    setValue1(Value1);
    setValue2(Value2);
}

// The inverse of placeThumb and draw: with length 200, thickness 20 and scale 0 to 100, a pointer
// 100 pixels in gives (100 - 30) / 140 * 100 = 50. The result may lie outside the scale; setValue1
// and setValue2 clamp it.
s32 CRangeScrollBar::valueAt(irr::core::position2di pointer) const
{
    const f32 d = Horizontal ? f32(int64_t(pointer.X) - AbsoluteRect.UpperLeftCorner.X)
                             : f32(int64_t(pointer.Y) - AbsoluteRect.UpperLeftCorner.Y);
    const f32 t = f32(thickness()), l = f32(length());
    // A bar no longer than three thicknesses, or a scale of one value, has
    // no room to move in: the division gives infinity or NaN, read as the
    // nearest end (NaN as the scale's start).
    const f32 along = f32(int64_t(Max) - int64_t(Min)) * ((d - 1.5f * t) / (l - 3.0f * t));
    const int64_t v = int64_t(Min) + guidraw::toPixel(along);
    if (v > std::numeric_limits<s32>::max())
        return std::numeric_limits<s32>::max();
    if (v < std::numeric_limits<s32>::min())
        return std::numeric_limits<s32>::min();
    return s32(v);
}

int CRangeScrollBar::grabTest(irr::core::position2di p) const
{
    // Where the thumbs overlap, the first one wins.
    if (Thumb1Rect.isPointInside(p))
        return 1;
    if (Thumb2Rect.isPointInside(p))
        return 2;
    return 0;
}

void CRangeScrollBar::sendToParent(s32 type)
{
    if (!Parent)
        return;
    irr::SEvent event;
    event.EventType = irr::EET_GUI_EVENT;
    event.GUIEvent.Caller = this;
    event.GUIEvent.Element = nullptr;
    setGuiEventType(event.GUIEvent, type);
    Parent->OnEvent(event);
}

bool CRangeScrollBar::OnEvent(const irr::SEvent& event)
{
    if (!isEnabled())
        return IGUIElement::OnEvent(event);
    if (event.EventType == irr::EET_GUI_EVENT) {
        if (guiEventType(event.GUIEvent) == irr::gui::EGET_ELEMENT_FOCUS_LOST && event.GUIEvent.Caller == this) {
            Dragging = false;
            ActiveThumb = 0;
        }
        return IGUIElement::OnEvent(event);
    }
    if (event.EventType != irr::EET_MOUSE_INPUT_EVENT)
        return IGUIElement::OnEvent(event);
    const irr::core::position2di p(event.MouseInput.X, event.MouseInput.Y);
    const bool inside = isPointInside(p);
    switch (event.MouseInput.Event) {
    case irr::EMIE_LMOUSE_PRESSED_DOWN: {
        if (!inside)
            return IGUIElement::OnEvent(event);
        // A press beside the thumbs also starts a drag, with none grabbed yet; the pointer can
        // pick one up on its way. The press itself changes no value.
        Dragging = true;
        if (const int thumb = grabTest(p)) {
            ThumbGrabbed = true;
            ActiveThumb = thumb;
        } else {
            ThumbGrabbed = false;
        }
        if (Environment)
            Environment->setFocus(this);
        return true;
    }
    case irr::EMIE_MOUSE_MOVED: {
        // Ends a drag whose button release never reached the bar.
        if (!event.MouseInput.isLeftPressed())
            Dragging = false;
        if (!Dragging)
            return IGUIElement::OnEvent(event);
        const s32 v = valueAt(p);
        const s32 before1 = Value1, before2 = Value2;
        // A grabbed thumb follows the pointer even outside the bar, stopping at the end of the
        // scale.
        if (ThumbGrabbed) {
            if (ActiveThumb == 1)
                setValue1(v);
            else
                setValue2(v);
        } else if (const int thumb = inside ? grabTest(p) : 0) {
            ThumbGrabbed = true;
            ActiveThumb = thumb;
            if (thumb == 1)
                setValue1(v);
            else
                setValue2(v);
        } else {
            return inside;
        }
        if ((ActiveThumb == 1 || ActiveThumb == 2) && Parent) {
            // Compared after clamping, so pulling a thumb further past the end sends nothing.
            const bool changed = ActiveThumb == 1 ? Value1 != before1 : Value2 != before2;
            if (changed) {
                ValueChanged = true;
                sendToParent(irr::gui::EGET_SCROLL_BAR_CHANGED);
            }
        }
        return inside;
    }
    case irr::EMIE_LMOUSE_LEFT_UP:
        if (ValueChanged) {
            // Cleared before the parent is told, so that an event coming back in from its handler
            // cannot report the same drag twice.
            ValueChanged = false;
            sendToParent(EGET_RANGE_BAR_RELEASED);
            ActiveThumb = 0;
        }
        return IGUIElement::OnEvent(event);
    default:
        return IGUIElement::OnEvent(event);
    }
}

void CRangeScrollBar::draw()
{
    if (!IsVisible || !Environment)
        return;
    irr::gui::IGUISkin* skin = Environment->getSkin();
    if (!skin)
        return;
    const irr::core::rect<s32>& a = AbsoluteRect;
    // With a scale of one value these stay the whole bar, so a press anywhere on it grabs thumb 1.
    Thumb1Rect = Thumb2Rect = RangeRect = a;
    const s32 x1 = a.UpperLeftCorner.X, y1 = a.UpperLeftCorner.Y, x2 = a.LowerRightCorner.X,
              y2 = a.LowerRightCorner.Y;
    const s32 h = y2 - y1;
    const s32 half = guidraw::toPixel(f32(h) * 0.5f);
    const irr::video::SColor colour = skin->getColor(irr::gui::EGDC_SCROLLBAR);
    if (Horizontal)
        skin->draw2DRectangle(this, colour, irr::core::rect<s32>(x1 + h, y1 + half - 4, x2 - h, y2 - half + 4),
                              &AbsoluteClippingRect);
    // (A vertical bar draws no track.)
    if (std::fabs(f32(int64_t(Max) - int64_t(Min))) > 0.000001f) {
        const s32 w = ThumbWidth;
        const s32 t = thickness();
        // Puts the thumb's middle at one thickness plus its offset.
        const s32 base = (Horizontal ? x1 : y1) + t - w / 2;
        auto thumb = [&](s32 pos) {
            return Horizontal ? irr::core::rect<s32>(base + pos, y1, base + pos + w, y2)
                              : irr::core::rect<s32>(x1, base + pos, x2, base + pos + w);
        };
        Thumb1Rect = thumb(DrawPos1);
        Thumb2Rect = thumb(DrawPos2);
        if (Horizontal) {
            // With both thumbs at one place, the strict comparisons pick Thumb2Rect for both
            // sides.
            const irr::core::rect<s32>& left =
                Thumb1Rect.UpperLeftCorner.X < Thumb2Rect.UpperLeftCorner.X ? Thumb1Rect : Thumb2Rect;
            const irr::core::rect<s32>& right =
                Thumb1Rect.UpperLeftCorner.X > Thumb2Rect.UpperLeftCorner.X ? Thumb1Rect : Thumb2Rect;
            RangeRect = irr::core::rect<s32>(left.LowerRightCorner.X - 8, y1 + w / 2, right.UpperLeftCorner.X + 8,
                                             y2 - w / 2);
        } else {
            const irr::core::rect<s32>& upper =
                Thumb1Rect.UpperLeftCorner.Y < Thumb2Rect.UpperLeftCorner.Y ? Thumb1Rect : Thumb2Rect;
            const irr::core::rect<s32>& lower =
                Thumb1Rect.UpperLeftCorner.Y > Thumb2Rect.UpperLeftCorner.Y ? Thumb1Rect : Thumb2Rect;
            RangeRect = irr::core::rect<s32>(x1 + w / 2, upper.LowerRightCorner.Y - 8, x2 - w / 2,
                                             lower.UpperLeftCorner.Y + 8);
        }
        // The range reaches 8 pixels into each thumb, so it is drawn first and the thumbs cover
        // its ends.
        skin->draw2DRectangle(this, colour, RangeRect, &AbsoluteClippingRect);
        skin->draw3DButtonPaneStandard(this, Thumb1Rect, &AbsoluteClippingRect);
        skin->draw3DButtonPaneStandard(this, Thumb2Rect, &AbsoluteClippingRect);
    }
    IGUIElement::draw();
}

// The base class would pass this call on to child elements; here it stops.
void CRangeScrollBar::OnPostRender(u32) {}

void CRangeScrollBar::serializeAttributes(irr::io::IAttributes* out, irr::io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addBool("Horizontal", Horizontal);
    out->addInt("Value1", Value1);
    out->addInt("Value2", Value2);
    out->addInt("Min", Min);
    out->addInt("Max", Max);
    out->addInt("SmallStep", SmallStep);
    out->addInt("LargeStep", LargeStep);
}

void CRangeScrollBar::deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options)
{
    ORV_READ_ELEMENT_ATTRIBUTES(in);
    // Order matters: the direction decides which side is the length, and the limits must be in
    // place before the values. Read first, a value of 500 for a scale up to 1000 would be cut to
    // the old maximum, such as 100.
    Horizontal = in->getAttributeAsBool("Horizontal");
    setMin(in->getAttributeAsInt("Min"));
    setMax(in->getAttributeAsInt("Max"));
    setValue1(in->getAttributeAsInt("Value1"));
    setValue2(in->getAttributeAsInt("Value2"));
    // A step of zero or less becomes 10 here, and 50 for the large step.
    setSmallStep(in->getAttributeAsInt("SmallStep"));
    setLargeStep(in->getAttributeAsInt("LargeStep"));
}

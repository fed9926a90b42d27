#pragma once
// A scroll bar with two thumbs that selects a range inside a numeric scale.
// Only dragging a thumb changes a value; there are no arrows, no keyboard or
// wheel steps. While a thumb is dragged the parent hears the scroll-bar
// changed event on every change, and once the left button goes up after a
// change, the range-bar released event (once per drag).
#include "gfx/GuiHeaders.h"

#include <IGUIScrollBar.h>

#include "app/CoreTypes.h"
#include "gfx/GuiEventType.h"
#include "gui/GuiElementFactory.h"

// The GUI event type the bar sends when a drag that changed a value ends
// (beyond the engine's own GUI event types: read it with guiEventType).
inline constexpr s32 EGET_RANGE_BAR_RELEASED = 32;

class CRangeScrollBar : public irr::gui::IGUIScrollBar
{
public:
    CRangeScrollBar(bool horizontal, irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent, s32 id,
                    const irr::core::rect<s32>& rectangle, bool noclip = false);

    bool OnEvent(const irr::SEvent& event) override;
    void updateAbsolutePosition() override;
    void draw() override;
    void OnPostRender(u32 timeMs) override;
    const irr::c8* getTypeName() const override { return kRangeScrollBarTypeName; }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = 0) const override;
    void deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options = 0) override;

    void setMax(s32 max) override;
    s32 getMax() const override { return Max; }
    void setMin(s32 min) override;
    s32 getMin() const override { return Min; }
    s32 getSmallStep() const override { return SmallStep; }
    void setSmallStep(s32 step) override { SmallStep = step > 0 ? step : 10; }
    s32 getLargeStep() const override { return LargeStep; }
    void setLargeStep(s32 step) override { LargeStep = step > 0 ? step : 50; }
    // The bar has no single position.
    s32 getPos() const override { return 0; }
    void setPos(s32) override {}

    s32 getValue1() const { return Value1; }
    s32 getValue2() const { return Value2; }
    s32 getLowerValue() const { return Value1 < Value2 ? Value1 : Value2; }
    s32 getUpperValue() const { return Value1 < Value2 ? Value2 : Value1; }
    void setValue1(s32 value);
    void setValue2(s32 value);
    // 1 when value 1 is strictly nearer, else 2.
    s32 getNearestThumb(s32 value) const;

    const irr::core::rect<s32>& thumbRect(int thumb) const { return thumb == 1 ? Thumb1Rect : Thumb2Rect; }
    const irr::core::rect<s32>& rangeRect() const { return RangeRect; }
    s32 drawPosition(int thumb) const { return thumb == 1 ? DrawPos1 : DrawPos2; }
    bool isDragging() const { return Dragging; }

private:
    s32 length() const;
    s32 thickness() const;
    s32 placeThumb(s32& value, s32 requested);
    s32 valueAt(irr::core::position2di pointer) const;
    int grabTest(irr::core::position2di pointer) const;
    void sendToParent(s32 type);

    bool Horizontal;
    s32 Value1 = 0, Value2 = 0;
    s32 Min = 0, Max = 100;
    s32 SmallStep = 10, LargeStep = 50;
    s32 DrawPos1 = 0, DrawPos2 = 0;
    s32 ThumbWidth = 0;
    irr::core::rect<s32> Thumb1Rect{0, 0, 0, 0}, Thumb2Rect{0, 0, 0, 0}, RangeRect{0, 0, 0, 0};
    bool Dragging = false;
    bool ThumbGrabbed = false;
    s32 ActiveThumb = 0;
    bool ValueChanged = false;
};

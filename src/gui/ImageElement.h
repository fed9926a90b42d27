#pragma once
// Two GUI elements of the menus:
// - CImageElement shows one texture in a frame: an image that fits is
//   centred, a larger one shows a window of it that the user drags with the
//   left button.
// - CCaptionElement is a scrolling text view: a bordered frame, a
//   word-wrapped text and a vertical scroll bar that moves it by whole lines.
#include "gfx/GuiHeaders.h"

#include <IGUIImage.h>

#include "app/CoreTypes.h"
#include "gui/GuiElementFactory.h"

namespace irr::gui { class IGUIFont; class IGUIScrollBar; class IGUIStaticText; }

class CImageElement : public irr::gui::IGUIImage
{
public:
    CImageElement(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent, s32 id,
                  const irr::core::rect<s32>& rectangle);
    ~CImageElement() override;

    bool OnEvent(const irr::SEvent& event) override;
    void draw() override;
    const irr::c8* getTypeName() const override { return kImageElementTypeName; }
    void serializeAttributes(irr::io::IAttributes* out,
                             irr::io::SAttributeReadWriteOptions* options = 0) const override;
    // The "Texture" attribute names a file: it is found through the file
    // index and read by the checked image reader.
    void deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options = 0) override;

    void setImage(irr::video::ITexture* image) override;
    irr::video::ITexture* getImage() const override { return Texture; }
    void setColor(irr::video::SColor color) override { Color = color; }
    irr::video::SColor getColor() const override { return Color; }
    void setScaleImage(bool scale) override { ScaleImage = scale; }
    bool isImageScaled() const override { return ScaleImage; }
    void setUseAlphaChannel(bool use) override { UseAlphaChannel = use; }
    bool isAlphaChannelUsed() const override { return UseAlphaChannel; }

    void setImageOffset(irr::core::position2di offset) { ImageOffset = offset; }
    void setImageOffset(s32 x, s32 y) { ImageOffset = irr::core::position2di(x, y); }
    irr::core::position2di getImageOffset() const { return ImageOffset; }
    bool isDragging() const { return Dragging; }

private:
    irr::video::ITexture* Texture = nullptr;
    irr::video::SColor Color{0xFFFFFFFF};
    bool UseAlphaChannel = false;
    bool ScaleImage = false;
    irr::core::position2di ImageOffset{0, 0};
    irr::core::position2di LastMousePos{0, 0};
    bool Dragging = false;
    bool WiderThanElement = false;
    bool TallerThanElement = false;
};

class CCaptionElement : public irr::gui::IGUIElement
{
public:
    CCaptionElement(irr::gui::IGUIFont* font, const wchar_t* text, irr::gui::IGUIEnvironment* environment,
                    const irr::core::rect<s32>& rectangle, irr::gui::IGUIElement* parent, s32 id);

    void setText(const wchar_t* text) override;
    void placeText(s32 position);
    void OnPostRender(u32 timeMs) override;
    const irr::c8* getTypeName() const override { return kCaptionElementTypeName; }
    bool OnEvent(const irr::SEvent& event) override;
    // An alignment the description lacks keeps the element's own.
    void deserializeAttributes(irr::io::IAttributes* in, irr::io::SAttributeReadWriteOptions* options = 0) override;

    irr::gui::IGUIScrollBar* getScrollBar() const { return ScrollBar; }
    irr::gui::IGUIStaticText* getTextBox() const { return TextBox; }
    irr::gui::IGUIStaticText* getFrame() const { return Frame; }
    // The height of a line (at least 1).
    s32 lineHeight() const;

private:
    irr::gui::IGUIScrollBar* ScrollBar = nullptr;
    irr::gui::IGUIStaticText* Frame = nullptr;
    irr::gui::IGUIStaticText* TextBox = nullptr;
    irr::gui::IGUIFont* Font = nullptr;
};

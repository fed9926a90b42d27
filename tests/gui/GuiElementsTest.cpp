// The program's own GUI elements on the software renderer: made through the
// GUI environment's element factory, driven by mouse and key events posted
// through the device over a few frames, and drawn by the frame's drawing pass.
#include "gfx/NoXmlReader.h"
#include <gtest/gtest.h>

#include <IAttributes.h>
#include <IFileSystem.h>
#include <IReadFile.h>
#include <IWriteFile.h>
#include <IGUIFont.h>
#include <IGUIScrollBar.h>
#include <IGUIStaticText.h>
#include <IGUITabControl.h>
#include <IImage.h>
#include <ITexture.h>
#include <IVideoDriver.h>
#include <IrrlichtDevice.h>

#include <algorithm>
#include <string>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "data/ImageReader.h"
#include "game/GuiDrawingWiring.h"
#include "gfx/DrawingPass.h"
#include "gfx/Graphics.h"
#include "gfx/GuiDrawing.h"
#include "gfx/GuiEventType.h"
#include "gfx/render2d/DriverTexture.h"
#include "gfx/render2d/Render2D.h"
#include "gui/GuiElementFactory.h"
#include "gui/GuiSkin.h"
#include "gui/ImageElement.h"
#include "gui/ImageGridElement.h"
#include "gui/ListBoxElement.h"
#include "gui/RangeScrollBar.h"
#include "script/ScriptTestHost.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace {

using irr::core::rect;

// A parent that keeps the events its children send it.
class Recorder : public irr::gui::IGUIElement
{
public:
    // The base constructor hangs the element under the root, which takes a reference of its own.
    Recorder(irr::gui::IGUIEnvironment* environment, const rect<s32>& r)
        : IGUIElement(irr::gui::EGUIET_ELEMENT, environment, environment->getRootGUIElement(), -1, r)
    {
    }
    // Sorts what arrives into three lists, so that a test can count one sort without the noise of
    // the others. An element that does not use an event hands it to its parent, which is how it
    // gets here. The base class's answer is returned unchanged, so recording does not alter
    // whether the event counts as handled.
    bool OnEvent(const irr::SEvent& event) override
    {
        if (event.EventType == irr::EET_GUI_EVENT)
            gui.push_back(guiEventType(event.GUIEvent));
        else if (event.EventType == kImageGridEventKind)
            grid.push_back({s32(event.UserEvent.UserData1), s32(event.UserEvent.UserData2)});
        else
            others.push_back(s32(event.EventType));
        // Passed on as a window passes it (to the environment's receiver).
        return IGUIElement::OnEvent(event);
    }
    // Event numbers in order of arrival, repeats included. Tests clear the list before a step
    // whose events they count.
    std::vector<s32> gui;
    // The two user values of a grid event; the second is the picked cell.
    std::vector<std::pair<s32, s32>> grid;
    // Kinds of the remaining events, such as keys and mouse input. One key press adds two entries,
    // for down and up.
    std::vector<s32> others;
};

class GuiElements : public scripttest::ScriptHostTest
{
protected:
    // The hooks are installed before the graphics object starts, and the elements are made after
    // it, because they need its environment. A failed ASSERT here ends the set-up and keeps the
    // test body from running with null pointers.
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        installGuiDrawingHooks();
        // The directory lies beside the test's root, not in it. The call is harmless when the
        // directory exists already.
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->v_showfps = 0;
        graphics->gameState = 0;
        environment = graphics->getGUIEnvironment();
        ASSERT_NE(environment, nullptr);
        // The recorder covers the whole 160 x 120 screen from its corner, so a child's relative
        // rectangle equals its screen position. The tests use the same numbers for placing
        // elements, posting mouse events and reading pixels.
        recorder = new Recorder(environment, rect<s32>(0, 0, 160, 120));
        recorder->drop(); // the root holds it
    }
    // Undoes the set-up in reverse order: the graphics object goes while the hooks are still
    // installed, then the hooks are replaced by empty ones. The environment and recorder pointers
    // must not be used after the reset.
    void TearDown() override
    {
        graphics.reset();
        setGuiDrawingHooks(GuiDrawingHooks());
        ScriptHostTest::TearDown();
    }
    // Sends the event through the device, so the engine picks the element under the pointer and
    // moves the focus as it would for real input. Positions are screen positions. The button mask
    // says which buttons are held, so the moves of a drag have to pass it too. The braces zero the
    // event, which leaves shift and control up.
    void post(irr::EMOUSE_INPUT_EVENT kind, s32 x, s32 y, u32 buttons = 0, f32 wheel = 0)
    {
        irr::SEvent event{};
        event.EventType = irr::EET_MOUSE_INPUT_EVENT;
        event.MouseInput.Event = kind;
        event.MouseInput.X = x;
        event.MouseInput.Y = y;
        event.MouseInput.Wheel = wheel;
        event.MouseInput.ButtonStates = buttons;
        software.device()->postEventFromUser(event);
    }
    // Key events go to the element that has the focus, so a test sets the focus or clicks the
    // element first.
    void key(irr::EKEY_CODE code, bool down, wchar_t character = 0)
    {
        irr::SEvent event{};
        event.EventType = irr::EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = code;
        event.KeyInput.PressedDown = down;
        event.KeyInput.Char = character;
        software.device()->postEventFromUser(event);
    }
    // Down and up carry the same character, and a parent that receives both records two events.
    void press(irr::EKEY_CODE code, wchar_t character = 0)
    {
        key(code, true, character);
        key(code, false, character);
    }
    // Draws one frame over the background 0xFF203040, the colour the pixel checks expect where
    // nothing was drawn. Some elements work out their layout while drawing, so tests also call
    // this between events. With shot set, the caller gets a picture it must drop; otherwise the
    // answer is null.
    irr::video::IImage* frame(bool shot = false)
    {
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        EXPECT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF203040)));
        render2d::beginFrame();
        runDrawingPass(*graphics, *driver);
        return shot ? driver->createScreenShot() : nullptr;
    }
    // Makes an opaque test picture in which neighbouring pixels differ, so a shifted or wrongly
    // scaled source rectangle shows. Red grows by 16 per column and green by 16 per row, with blue
    // fixed at 0x80. Both wrap after 16 steps: column 17 has the red of column 1, 0x10.
    irr::video::ITexture* texture(const char* name, u32 width, u32 height)
    {
        ArgbImage image;
        image.width = width;
        image.height = height;
        image.pixels.resize(size_t(width) * height);
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                image.pixels[size_t(y) * width + x] = 0xFF000000u | ((x * 16) & 0xFF) << 16 | ((y * 16) & 0xFF) << 8 | 0x80;
        return makeTextureFromImage(graphics->getVideoDriver(), image, name);
    }

    // Declared before the graphics object, so it is destroyed after it.
    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<CGraphics> graphics;
    irr::gui::IGUIEnvironment* environment = nullptr;
    Recorder* recorder = nullptr;
};

constexpr s32 kChanged = irr::gui::EGET_SCROLL_BAR_CHANGED;
// The number recorded when the drag of a thumb ends. It is compared with what guiEventType
// answers, as kChanged is.
constexpr s32 kReleased = 32;

// Several of the elements share an engine type: the image grid and the caption view are both plain
// elements. The type name is what tells them apart, so the factory is asked by name and both
// answers are checked.
TEST_F(GuiElements, TheFactoryMakesEveryElementByItsTypeName)
{
    const struct
    {
        const char* name;
        irr::gui::EGUI_ELEMENT_TYPE type;
    } cases[] = {
        {"rangeScrollBar", irr::gui::EGUIET_SCROLL_BAR}, {"listBoxElement", irr::gui::EGUIET_LIST_BOX},
        {"imageGrid", irr::gui::EGUIET_ELEMENT},          {"imageElement", irr::gui::EGUIET_IMAGE},
        {"captionElement", irr::gui::EGUIET_ELEMENT},
    };
    for (const auto& c : cases) {
        irr::gui::IGUIElement* element = environment->addGUIElement(c.name, recorder);
        ASSERT_NE(element, nullptr) << c.name;
        EXPECT_EQ(element->getType(), c.type) << c.name;
        EXPECT_STREQ(element->getTypeName(), c.name);
        EXPECT_EQ(element->getParent(), recorder);
    }
    // A name that no registered factory knows gives null, not a plain element.
    EXPECT_EQ(environment->addGUIElement("noSuchElement", recorder), nullptr);
    // A layout's placeholder is replaced in place: same parent, id and rectangle.
    irr::gui::IGUIElement* placeholder = environment->addStaticText(L"", rect<s32>(5, 6, 70, 80), false, false, recorder, 10003);
    // The callback receives the placeholder's parent, rectangle and id and only has to make the
    // new element from them. The old pointer is not touched afterwards.
    irr::gui::IGUIElement* made = replacePlaceholderElement(placeholder, [&](irr::gui::IGUIElement* parent, const rect<s32>& r, s32 id) {
        return addListBoxElement(environment, parent, r, id);
    });
    ASSERT_NE(made, nullptr);
    // The lookup answers the first child with the id, and the placeholder was added earlier. Had
    // it been left in place, it would be found here instead of the new element.
    EXPECT_EQ(recorder->getElementFromId(10003), made);
    EXPECT_EQ(made->getRelativePosition(), rect<s32>(5, 6, 70, 80));
    EXPECT_EQ(made->getType(), irr::gui::EGUIET_LIST_BOX);
    // A second start on the same environment registers nothing twice.
    const u32 factories = environment->getRegisteredGUIElementFactoryCount();
    installGuiElements(software.device());
    EXPECT_EQ(environment->getRegisteredGUIElementFactoryCount(), factories);
    EXPECT_EQ(CCustomElement::getDevice(), software.device());
}

// Builds a page with a range bar, a list and an image, saves it to memory, removes it and loads it
// back. The loaded elements are new objects, so they are found again by id and cast to their
// classes; a cast that gives null means that the factory made something else.
TEST_F(GuiElements, ALayoutSavedWithTheElementsLoadsThemBackThroughTheFactory)
{
    // A window's page of the engine's own kind holds them.
    irr::gui::IGUIElement* page = environment->addTab(rect<s32>(0, 0, 160, 120), recorder, 500);
    CRangeScrollBar* bar = addRangeScrollBar(environment, page, rect<s32>(10, 10, 110, 30), 10032);
    // Both values differ from a new bar's 0 and 100, so finding 25 and 60 after loading proves
    // that they came from the layout.
    bar->setValue1(25);
    bar->setValue2(60);
    CListBoxElement* list = addListBoxElement(environment, page, rect<s32>(4, 40, 120, 100), 10003);
    list->addItem(L"first");
    list->addItem(L"second");
    list->setItemOverrideColor(1, irr::gui::EGUI_LBC_TEXT, irr::video::SColor(0xFF102030));
    ArgbImage small;
    small.width = small.height = 4;
    small.pixels.assign(16, 0xFF0000FFu);
    std::vector<u8> png;
    std::string error;
    ASSERT_TRUE(encodePngImage(small, true, png, error)) << error;
    write("GUI/map.png", std::string(png.begin(), png.end()));
    CImageElement* preview = addImageElement(environment, page, rect<s32>(100, 40, 150, 90), 10008);
    irr::io::IAttributes* named = software.device()->getFileSystem()->createEmptyAttributes();
    // Fills in the keys that the base element reads, taken from the recorder. Rectangle and id are
    // then overwritten, or the image would take over the recorder's full size and its id of -1,
    // and the lookup by 10008 would fail.
    recorder->serializeAttributes(named);
    named->setAttribute("Rect", rect<s32>(100, 40, 150, 90));
    named->setAttribute("Id", 10008);
    // This key is not in the set yet, so it is added with its type instead of being set.
    named->addString("Texture", "GUI/map.png");
    named->addColor("Color", irr::video::SColor(0xFFFFFFFF));
    preview->deserializeAttributes(named);
    named->drop();
    ASSERT_NE(preview->getImage(), nullptr);
    irr::io::IFileSystem* files = software.device()->getFileSystem();
    // The false in the call below leaves the buffer with the caller, so the vector must outlive
    // the write file. 64 KiB is the most the layout can take.
    std::vector<char> memory(64 * 1024, 0);
    irr::io::IWriteFile* out = files->createMemoryWriteFile(memory.data(), s32(memory.size()), "layout.xml", false);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(environment->saveGUI(out, page));
    // The position after saving is the number of bytes written. It has to be read before the drop
    // frees the file.
    const long written = out->getPos();
    out->drop();
    std::string layout(memory.data(), size_t(written));
    std::string text; // (written in wide characters)
    // Dropping the zero bytes turns the wide text into plain characters that can be searched. This
    // copy serves the searches alone; loading uses the untouched bytes in layout.
    for (char c : layout)
        if (c)
            text += c;
    EXPECT_NE(text.find("rangeScrollBar"), std::string::npos) << text;
    EXPECT_NE(text.find("listBoxElement"), std::string::npos);
    // Without this the old elements would still answer to their ids, and the checks below would
    // pass without anything having been loaded.
    page->remove();

    // The reader works on the string's own memory, so layout must stay alive and unchanged until
    // the file is dropped.
    irr::io::IReadFile* in = files->createMemoryReadFile(layout.data(), s32(layout.size()), "layout.xml", false);
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(environment->loadGUI(in, recorder));
    in->drop();
    // The second argument makes the search go below the direct children: the loaded elements sit
    // inside the page, not directly under the recorder.
    auto* loadedBar = dynamic_cast<CRangeScrollBar*>(recorder->getElementFromId(10032, true));
    ASSERT_NE(loadedBar, nullptr);
    EXPECT_EQ(loadedBar->getValue1(), 25);
    EXPECT_EQ(loadedBar->getValue2(), 60);
    auto* loadedList = dynamic_cast<CListBoxElement*>(recorder->getElementFromId(10003, true));
    ASSERT_NE(loadedList, nullptr);
    ASSERT_EQ(loadedList->getItemCount(), 2u);
    EXPECT_STREQ(loadedList->getListItem(1), L"second");
    EXPECT_TRUE(loadedList->hasItemOverrideColor(1, irr::gui::EGUI_LBC_TEXT));
    EXPECT_EQ(loadedList->getItemOverrideColor(1, irr::gui::EGUI_LBC_TEXT), irr::video::SColor(0xFF102030));
    // The image is named as text and read again by the checked reader.
    auto* loadedPreview = dynamic_cast<CImageElement*>(recorder->getElementFromId(10008, true));
    ASSERT_NE(loadedPreview, nullptr);
    ASSERT_NE(loadedPreview->getImage(), nullptr);
    EXPECT_EQ(loadedPreview->getImage()->getOriginalSize(), irr::core::dimension2du(4, 4));
    // The engine writes an attribute's type as the tag, so a lower-case "texture" would mean that
    // the image was saved as a texture attribute. The key itself is spelled with a capital and
    // does not match.
    EXPECT_EQ(text.find("texture"), std::string::npos);
    frame();
}

TEST_F(GuiElements, ALayoutWithoutAlignmentsGivesEveryElementAValidOne)
{
    // Each of our element types described without its alignments, and once
    // with words the engine does not know: each keeps its own alignment
    // (upper left) and the rest of its description is read.
    const char* const types[] = {kRangeScrollBarTypeName, kListBoxElementTypeName, kImageGridTypeName,
                                 kImageElementTypeName, kCaptionElementTypeName};
    std::string layout = "<?xml version=\"1.0\"?>\n<irr_gui>\n";
    // Counted up before use: five types in two variants take the ids 7001 to 7010, odd ones
    // without alignments and even ones with unknown words.
    s32 id = 7000;
    for (const char* type : types)
        for (bool bogus : {false, true}) {
            layout += std::string("<element type=\"") + type + "\"><attributes>\n<int name=\"Id\" value=\"" +
                      std::to_string(++id) + "\" />\n<rect name=\"Rect\" value=\"2, 3, 60, 40\" />\n"
                      "<bool name=\"Visible\" value=\"true\" />\n";
            // Three sides are described in three different attribute types, and the right side is
            // left out in this variant too. One bad entry must not stop the others from being
            // read.
            if (bogus)
                layout += "<enum name=\"LeftAlign\" value=\"sideways\" />\n<string name=\"TopAlign\" "
                          "value=\"\" />\n<int name=\"BottomAlign\" value=\"9\" />\n";
            layout += "</attributes></element>\n";
        }
    layout += "</irr_gui>\n";
    irr::io::IFileSystem* files = software.device()->getFileSystem();
    irr::io::IReadFile* in = files->createMemoryReadFile(layout.data(), s32(layout.size()), "layout.xml", false);
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(environment->loadGUI(in, recorder));
    in->drop();
    for (s32 n = 7001; n <= id; ++n) {
        // A missing element means that its description stopped the loading or lost its id, so the
        // number is printed with the failure.
        irr::gui::IGUIElement* element = recorder->getElementFromId(n, true);
        ASSERT_NE(element, nullptr) << n;
        EXPECT_TRUE(element->isVisible()) << n;
        EXPECT_EQ(element->getRelativePosition(), rect<s32>(2, 3, 60, 40)) << n;
        irr::io::IAttributes* out = files->createEmptyAttributes();
        // The element writes its description back out, and the four sides are read from that by
        // name. This also shows that a layout saved again would hold valid words.
        element->serializeAttributes(out);
        for (const char* name : {"LeftAlign", "RightAlign", "TopAlign", "BottomAlign"})
            EXPECT_EQ(out->getAttributeAsEnumeration(name, irr::gui::GUIAlignmentNames), s32(irr::gui::EGUIA_UPPERLEFT))
                << element->getTypeName() << " " << name;
        out->drop();
    }
    frame();
}

TEST_F(GuiElements, RangeBarSettersClampAndItsValuesNeverComeFromNaNOrInfinity)
{
    CRangeScrollBar* bar = addRangeScrollBar(environment, recorder, rect<s32>(10, 10, 110, 30), 10032);
    EXPECT_EQ(bar->getValue1(), 0);
    EXPECT_EQ(bar->getValue2(), 100);
    EXPECT_EQ(bar->getLowerValue(), 0);
    EXPECT_EQ(bar->getUpperValue(), 100);
    // Each value is clamped to the scale by itself, and the two may cross: 150 becomes 100 for the
    // first and -5 becomes 0 for the second. The lower and upper values are the two in order of
    // size, so callers that want a range must use those.
    bar->setValue1(150);
    bar->setValue2(-5);
    EXPECT_EQ(bar->getValue1(), 100);
    EXPECT_EQ(bar->getValue2(), 0);
    EXPECT_EQ(bar->getLowerValue(), 0);
    EXPECT_EQ(bar->getUpperValue(), 100);
    // A step of zero or less is not taken over; the bar goes on answering 10 and 50.
    bar->setSmallStep(0);
    bar->setLargeStep(-3);
    EXPECT_EQ(bar->getSmallStep(), 10);
    EXPECT_EQ(bar->getLargeStep(), 50);
    // The single position of an ordinary scroll bar has no meaning here: setting it changes
    // nothing and it reads as 0.
    bar->setPos(40);
    EXPECT_EQ(bar->getPos(), 0);
    bar->setValue1(30);
    bar->setValue2(70);
    // With the thumbs at 30 and 70, 40 is 10 away from the first and 30 from the second. 50 is 20
    // away from both, and a tie goes to thumb 2. The smallest integer is there because its
    // distance to 30 does not fit in 32 bits.
    const struct
    {
        s32 value, thumb;
    } nearest[] = {{40, 1}, {50, 2}, {60, 2}, {std::numeric_limits<s32>::min(), 1}};
    for (const auto& c : nearest)
        EXPECT_EQ(bar->getNearestThumb(c.value), c.thumb) << c.value;
    // A maximum below the minimum pulls the minimum down with it, and a minimum above the maximum
    // pushes that up, so the scale stays ordered. The values follow: both ends at -10 leave -10 as
    // the one possible value.
    bar->setMax(-10);
    EXPECT_EQ(bar->getMin(), -10);
    EXPECT_EQ(bar->getMax(), -10);
    EXPECT_EQ(bar->getValue1(), -10);
    bar->setMin(200);
    EXPECT_EQ(bar->getMax(), 200);
    EXPECT_EQ(bar->getValue2(), 200);

    // Scales and sizes whose thumb placement divides by zero or leaves the
    // float range: every drawn position stays an ordinary number.
    const struct
    {
        s32 min, max, width, height;
    } scales[] = {
        {5, 5, 100, 20},                                                          // one value
        {0, 100, 60, 20},                                                         // no room: L == 3T
        {0, 100, 20, 20},                                                         // shorter than 3T
        {std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max(), 100, 20}, // the widest scale
        {0, 100, 0, 0},                                                           // no size at all
    };
    for (const auto& c : scales) {
        // The maximum is set before the minimum. No maximum in the table lies below a new bar's
        // minimum of 0, so neither call moves the other end and the scale is the one in the row.
        CRangeScrollBar* other = addRangeScrollBar(environment, recorder, rect<s32>(0, 40, c.width, 40 + c.height), -1);
        other->setMax(c.max);
        other->setMin(c.min);
        other->setValue1(c.min);
        other->setValue2(c.max);
        EXPECT_GE(other->getLowerValue(), c.min);
        EXPECT_LE(other->getUpperValue(), c.max);
        // Drawing places the thumbs, which runs the divisions in question, and gives the press
        // below something to grab.
        frame();
        // A drag across it: the values under the pointer stay on the scale.
        const s32 y = 40 + c.height / 2;
        post(irr::EMIE_LMOUSE_PRESSED_DOWN, 1, y, irr::EMBSM_LEFT);
        // The pointer goes far beyond one end and then the other, so the position has to be
        // clamped before it becomes a value.
        post(irr::EMIE_MOUSE_MOVED, c.width + 500, y, irr::EMBSM_LEFT);
        post(irr::EMIE_MOUSE_MOVED, -500, y, irr::EMBSM_LEFT);
        post(irr::EMIE_LMOUSE_LEFT_UP, -500, y);
        post(irr::EMIE_MOUSE_MOVED, -500, y);
        EXPECT_GE(other->getLowerValue(), c.min) << c.width;
        EXPECT_LE(other->getUpperValue(), c.max) << c.width;
        // The next bar takes the same place, so this one must not stay there to catch its events.
        other->remove();
    }
}

TEST_F(GuiElements, DraggingAThumbTellsTheParentOfChangesAndOnceOfTheRelease)
{
    CRangeScrollBar* bar = addRangeScrollBar(environment, recorder, rect<s32>(10, 10, 110, 30), 10032);
    // Never drawn: no thumb rectangles, a press grabs nothing.
    post(irr::EMIE_LMOUSE_PRESSED_DOWN, 40, 20, irr::EMBSM_LEFT);
    post(irr::EMIE_MOUSE_MOVED, 45, 20, irr::EMBSM_LEFT);
    post(irr::EMIE_LMOUSE_LEFT_UP, 45, 20);
    post(irr::EMIE_MOUSE_MOVED, 45, 20);
    EXPECT_EQ(std::count(recorder->gui.begin(), recorder->gui.end(), kChanged), 0);
    EXPECT_EQ(bar->getValue1(), 0);
    // Drawing is what gives the thumbs their rectangles. The same press that grabbed nothing above
    // finds thumb 1 from here on.
    frame();
    // Thumb 1's centre lies 1.5 thicknesses from the start (x 40).
    EXPECT_EQ(bar->thumbRect(1), rect<s32>(35, 10, 45, 30));
    recorder->gui.clear();

    // A press on a thumb and a release without a move send nothing.
    post(irr::EMIE_LMOUSE_PRESSED_DOWN, 40, 20, irr::EMBSM_LEFT);
    // The pointer has not moved since the press. A release event is sent for a drag that changed
    // something, not for a mere click.
    post(irr::EMIE_LMOUSE_LEFT_UP, 40, 20);
    post(irr::EMIE_MOUSE_MOVED, 40, 20);
    EXPECT_EQ(std::count(recorder->gui.begin(), recorder->gui.end(), kChanged), 0);
    EXPECT_EQ(std::count(recorder->gui.begin(), recorder->gui.end(), kReleased), 0);

    // A drag of thumb 1 past thumb 2: changes, then one release.
    recorder->gui.clear();
    post(irr::EMIE_LMOUSE_PRESSED_DOWN, 40, 20, irr::EMBSM_LEFT);
    frame();
    // The thumb centres travel from 1.5 thicknesses after the start to 1.5 before the end. For
    // this bar, 100 long and 20 thick, that is x 40 to 80. At x 60 the thumb has gone 20 of 40
    // pixels, so the value is 50.
    post(irr::EMIE_MOUSE_MOVED, 60, 20, irr::EMBSM_LEFT);
    EXPECT_EQ(bar->getValue1(), 50);
    frame();
    post(irr::EMIE_MOUSE_MOVED, 60, 20, irr::EMBSM_LEFT); // same value: no event
    // Far beyond the end of the bar, so the value stops at 100. With the 50 before it, that makes
    // the two changes counted below.
    post(irr::EMIE_MOUSE_MOVED, 200, 20, irr::EMBSM_LEFT);
    frame();
    post(irr::EMIE_LMOUSE_LEFT_UP, 200, 20);
    // The second release belongs to no drag and must not send another event.
    post(irr::EMIE_LMOUSE_LEFT_UP, 200, 20);
    EXPECT_EQ(bar->getValue1(), 100);
    EXPECT_EQ(bar->getValue2(), 100);
    EXPECT_EQ(std::count(recorder->gui.begin(), recorder->gui.end(), kChanged), 2);
    EXPECT_EQ(std::count(recorder->gui.begin(), recorder->gui.end(), kReleased), 1);
    post(irr::EMIE_MOUSE_MOVED, 30, 20);
    EXPECT_FALSE(bar->isDragging());

    // Keys and the wheel reach the parent unchanged.
    recorder->others.clear();
    // The key goes to the focused element, so without this the bar would not see it. The focus
    // change itself is a GUI event and lands in the other list.
    environment->setFocus(bar);
    press(irr::KEY_LEFT);
    post(irr::EMIE_MOUSE_WHEEL, 60, 20, 0, 1.0f);
    // Key down, key up and the wheel make three.
    EXPECT_EQ(recorder->others.size(), 3u);
    EXPECT_EQ(bar->getValue1(), 100);

    // One value: no thumb is drawn and a press anywhere grabs thumb 1.
    bar->setMax(0);
    // With minimum and maximum both 0 there is nothing to divide the travel by. The whole bar
    // stands in for thumb 1's rectangle.
    frame();
    EXPECT_EQ(bar->thumbRect(1), bar->getAbsolutePosition());
}

TEST_F(GuiElements, ListBoxRowsSelectionAndOverrides)
{
    CListBoxElement* list = addListBoxElement(environment, recorder, rect<s32>(4, 4, 120, 104), 10003);
    // The scroll bar is a sibling of the list under the same parent, not its child, so it is not
    // found among the list's children.
    EXPECT_EQ(list->getScrollBar()->getParent(), recorder);
    EXPECT_EQ(list->addItem(L"a"), 0u);
    EXPECT_EQ(list->addItem(L"b"), 1u);
    // A row that does not exist answers null for its text and -1 for its icon.
    EXPECT_EQ(list->getListItem(2), nullptr);
    EXPECT_EQ(list->getIcon(5), -1);
    list->addItem(L"c");

    // Removing the selected row clears the selection. Removing a row above it moves the index
    // down, from 2 to 1, so that it still names the same text. With nothing selected it stays -1,
    // and a row out of range removes nothing.
    const struct
    {
        s32 selected;
        u32 removed;
        s32 after;
    } removals[] = {{1, 1, -1}, {2, 1, 1}, {-1, 1, -1}, {0, 7, 0}};
    for (const auto& c : removals) {
        list->clear();
        for (const wchar_t* t : {L"a", L"b", L"c"})
            list->addItem(t);
        list->setSelected(c.selected);
        list->removeItem(c.removed);
        EXPECT_EQ(list->getSelected(), c.after) << c.selected << " " << c.removed;
    }
    // Any position answers the list's own id; setting an item out of range changes nothing.
    EXPECT_EQ(list->getItemAt(0, 0), 10003);
    EXPECT_EQ(list->getItemAt(-50, 9999), 10003);
    list->setItem(1, L"bee", 4);
    EXPECT_EQ(std::wstring(list->getListItem(1)), L"bee");
    EXPECT_EQ(list->getIcon(1), 4);
    // A null text is stored as an empty one, so the row stays and its text can still be read.
    list->setItem(1, nullptr, -1);
    EXPECT_EQ(std::wstring(list->getListItem(1)), L"");
    list->setItem(3, L"none", 1);
    EXPECT_EQ(list->getItemCount(), 3u);
    EXPECT_EQ(list->getListItem(3), nullptr);
    // Any index outside the rows means no selection, the count itself included. Selecting by text
    // needs an exact match in case: "C" finds nothing and clears what "c" had selected.
    list->setSelected(-1);
    EXPECT_EQ(list->getSelected(), -1);
    list->setSelected(s32(list->getItemCount()));
    EXPECT_EQ(list->getSelected(), -1);
    list->setSelected(L"c");
    EXPECT_EQ(list->getSelected(), 2);
    list->setSelected(L"C");
    EXPECT_EQ(list->getSelected(), -1);
    // Nothing done to the list so far has told the parent anything. Selecting from code is silent,
    // so a handler may set the selection without calling itself again.
    EXPECT_TRUE(recorder->gui.empty());

    EXPECT_EQ(list->getItemDefaultColor(irr::gui::EGUI_LBC_TEXT), irr::video::SColor(0xFF000000));
    // A colour kind that the list does not know gives opaque white instead of reading past its
    // table.
    EXPECT_EQ(list->getItemDefaultColor(irr::gui::EGUI_LISTBOX_COLOR(5)), irr::video::SColor(0xFFFFFFFF));
    // Without a kind the override goes to the icon colours as well as the text; clearing one kind
    // afterwards takes the kind as an argument.
    list->setItemOverrideColor(0, irr::video::SColor(0xFF112233));
    EXPECT_TRUE(list->hasItemOverrideColor(0, irr::gui::EGUI_LBC_ICON_HIGHLIGHT));
    list->clearItemOverrideColor(0, irr::gui::EGUI_LBC_TEXT);
    EXPECT_FALSE(list->hasItemOverrideColor(0, irr::gui::EGUI_LBC_TEXT));
    EXPECT_EQ(list->getItemOverrideColor(9, irr::gui::EGUI_LBC_TEXT), irr::video::SColor(0xFFFFFFFF));
    // A row's data travels with it when rows are swapped, so after the swap row 0 carries what was
    // set on row 1.
    list->setItemData(1, L"server-1");
    list->swapItems(0, 1);
    EXPECT_STREQ(list->getItemData(0), L"server-1");
    EXPECT_EQ(list->getItemData(9), nullptr);
    // Of the six icons given, getIcon answers the first.
    list->setItemIcons(0, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(list->getIcon(0), 1);
    // There are three rows here. The insertion at 1 makes four, so the next one, asked for at 99,
    // lands at index 4.
    EXPECT_EQ(list->insertItem(1, L"mid", 3), 1);
    EXPECT_STREQ(list->getListItem(1), L"mid");
    EXPECT_EQ(list->insertItem(99, L"end", -1), 4); // past the count: appended

    // Metrics: ten rows of 20 pixels in a list 100 high.
    list->clear();
    list->setItemHeight(20);
    for (int i = 0; i < 10; ++i)
        list->addItem(L"row");
    irr::gui::IGUIScrollBar* scroll = list->getScrollBar();
    // The rows take 10 x 20 = 200 pixels and the list shows 100, which leaves 100 to scroll. A
    // small step is one row and a large one two.
    EXPECT_EQ(scroll->getMax(), 100);
    EXPECT_EQ(scroll->getSmallStep(), 20);
    EXPECT_EQ(scroll->getLargeStep(), 40);
    list->clear();
    for (int i = 0; i < 3; ++i)
        list->addItem(L"row");
    // Three rows take 60 of the 100 pixels. The difference would be -40, but the range stops at 0.
    EXPECT_EQ(scroll->getMax(), 0);
    EXPECT_EQ(list->getItemHeight(), 20);

    // Attributes: one row, no overrides.
    list->clear();
    list->addItem(L"only");
    irr::io::IAttributes* attributes = software.device()->getFileSystem()->createEmptyAttributes();
    list->serializeAttributes(attributes);
    EXPECT_EQ(attributes->getAttributeAsInt("ItemCount"), 1);
    EXPECT_EQ(attributes->getAttributeAsStringW("text0"), irr::core::stringw(L"only"));
    // The four flags are written even when they are false. A colour is written only along with a
    // true flag, so a reader must look at the flag first.
    for (const char* use : {"UseColText0", "UseColTextHl0", "UseColIcon0", "UseColIconHl0"}) {
        EXPECT_TRUE(attributes->existsAttribute(use)) << use;
        EXPECT_FALSE(attributes->getAttributeAsBool(use));
    }
    EXPECT_FALSE(attributes->existsAttribute("ColText0"));
    // A description that claims far more rows than it could hold is cut.
    attributes->setAttribute("ItemCount", 2000000000);
    list->deserializeAttributes(attributes);
    // The limit bounds the memory that a damaged layout can ask for. The one row that is really
    // described still comes first with its text.
    EXPECT_EQ(list->getItemCount(), kMaxListBoxAttributeItems);
    EXPECT_STREQ(list->getListItem(0), L"only");
    attributes->drop();
}

TEST_F(GuiElements, ListBoxMouseAndKeysOverPostedEvents)
{
    CListBoxElement* list = addListBoxElement(environment, recorder, rect<s32>(4, 4, 120, 104), 10003);
    for (const wchar_t* t : {L"alpha", L"Beta", L"bravo", L"delta", L"echo"})
        list->addItem(t);
    // Five rows of 20 fill the height of 100 exactly, so nothing scrolls. A press 25 pixels below
    // the top falls in row 25 / 20 = 1.
    list->setItemHeight(20);
    frame();
    // Two presses on the same row: two changed events.
    post(irr::EMIE_LMOUSE_PRESSED_DOWN, 30, 4 + 25, irr::EMBSM_LEFT);
    post(irr::EMIE_LMOUSE_LEFT_UP, 30, 4 + 25);
    post(irr::EMIE_LMOUSE_PRESSED_DOWN, 30, 4 + 25, irr::EMBSM_LEFT);
    post(irr::EMIE_LMOUSE_LEFT_UP, 30, 4 + 25);
    EXPECT_EQ(list->getSelected(), 1);
    EXPECT_EQ(std::count(recorder->gui.begin(), recorder->gui.end(), s32(irr::gui::EGET_LISTBOX_CHANGED)), 2);
    // The click gave the list the focus. The key presses below depend on it, so the test stops
    // here if it is missing.
    ASSERT_TRUE(environment->hasFocus(list));

    // Typing b: Beta, then bravo, then around to Beta.
    list->setSelected(-1);
    // The search ignores case and begins after the selected row. Repeating the letter moves on to
    // the next match; the letters are not joined into "bb", which no row begins with.
    press(irr::KEY_KEY_B, L'b');
    EXPECT_EQ(list->getSelected(), 1);
    press(irr::KEY_KEY_B, L'b');
    EXPECT_EQ(list->getSelected(), 2);
    press(irr::KEY_KEY_B, L'b');
    EXPECT_EQ(list->getSelected(), 1);

    // Navigation keys; the last row stays with no event.
    recorder->gui.clear();
    // From row 1 to row 4 is one change. The step down after it has nowhere to go, so a single
    // event is recorded for both keys.
    press(irr::KEY_END);
    EXPECT_EQ(list->getSelected(), 4);
    press(irr::KEY_DOWN);
    EXPECT_EQ(list->getSelected(), 4);
    EXPECT_EQ(recorder->gui, std::vector<s32>{irr::gui::EGET_LISTBOX_CHANGED});
    press(irr::KEY_HOME);
    EXPECT_EQ(list->getSelected(), 0);
    // 100 / 20 = 5 rows from row 0 would lead to index 5, so the move stops at the last row, 4.
    press(irr::KEY_NEXT); // a page of five rows
    EXPECT_EQ(list->getSelected(), 4);
    press(irr::KEY_PRIOR);
    EXPECT_EQ(list->getSelected(), 0);
    recorder->gui.clear();
    // Return confirms the present row: it has its own event, sends no changed event and leaves the
    // selection alone.
    press(irr::KEY_RETURN);
    EXPECT_EQ(recorder->gui, std::vector<s32>{irr::gui::EGET_LISTBOX_SELECTED_AGAIN});
    EXPECT_EQ(list->getSelected(), 0);

    // Rows of no height: a page is one row (no division by zero).
    list->setItemHeight(0);
    frame();
    press(irr::KEY_NEXT);
    EXPECT_EQ(list->getSelected(), 1);
    press(irr::KEY_PRIOR);
    EXPECT_EQ(list->getSelected(), 0);
    // With no row height a position cannot be turned into a row, and the selection stays where it
    // was.
    post(irr::EMIE_LMOUSE_PRESSED_DOWN, 30, 90, irr::EMBSM_LEFT);
    post(irr::EMIE_LMOUSE_LEFT_UP, 30, 90);
    EXPECT_EQ(list->getSelected(), 0);
    post(irr::EMIE_MOUSE_WHEEL, 30, 50, 0, std::numeric_limits<f32>::infinity());

    // An empty list: up leaves nothing selected.
    list->clear();
    press(irr::KEY_UP);
    EXPECT_EQ(list->getSelected(), -1);
}

TEST_F(GuiElements, ImageGridPicksCellsAndTellsItsCreator)
{
    irr::video::ITexture* heads = texture("heads", 64, 16);
    CCustomElement* grid = addImageGrid(recorder, rect<s32>(8, 8, 150, 80), 4, 2, 32, 32, 13120);
    grid->setSpacing(2);
    s32 head = 0;
    // Stands in for the window that owns a grid; the flag shows whether a click was reported to
    // it.
    struct Owner : CImageGridOwner
    {
        void setChanged() override { changed = true; }
        bool changed = false;
    } owner;
    // The grid keeps bare pointers to the number and to the owner, so both must live as long as
    // clicks can reach it. A click writes the base plus the cell: cell 4 gives 256 + 4 = 260.
    grid->SelectionTarget = &head;
    grid->SelectionBase = 256;
    grid->Owner = &owner;
    // Five images for eight slots leave cells 5 to 7 empty. The texture holds four pictures of 16
    // pixels, so the fifth image wraps round to the first.
    for (int i = 0; i < 5; ++i)
        grid->addImage(heads, rect<s32>(i * 16 % 64, 0, i * 16 % 64 + 16, 16), L"heads");

    // Cells start at 8 and repeat every 32 + 2 = 34 pixels. x 41 gives 33 / 34 = 0, x 43 gives 35
    // / 34 = 1. The last click would be column 141 / 34 = 4, one too many: without a check of the
    // columns, 0 x 4 + 4 would pick the first cell of the second row.
    const struct
    {
        s32 x, y;
        s32 cell; // -1: nothing changes
    } clicks[] = {
        {9, 9, 0},     {41, 9, 0},    // the gap right of cell 0 is cell 0's
        {43, 9, 1},    {9, 41, 0},    // the gap below too
        {9, 43, 4},    {43, 43, -1},  // an empty slot
        {7, 20, -1},   {20, 7, -1},   // left of and above the grid
        {149, 20, -1},                // beyond the columns
    };
    for (const auto& c : clicks) {
        recorder->grid.clear();
        owner.changed = false;
        // The number and the selection get known values before each click, so a miss can be told
        // from a click that writes the same thing again.
        head = -7;
        grid->setSelected(3);
        post(irr::EMIE_LMOUSE_PRESSED_DOWN, c.x, c.y, irr::EMBSM_LEFT);
        post(irr::EMIE_LMOUSE_LEFT_UP, c.x, c.y);
        if (c.cell < 0) {
            EXPECT_EQ(grid->getSelected(), 3u) << c.x << "," << c.y;
            EXPECT_EQ(head, -7);
            EXPECT_TRUE(recorder->grid.empty());
        } else {
            EXPECT_EQ(grid->getSelected(), u32(c.cell)) << c.x << "," << c.y;
            EXPECT_EQ(head, 256 + c.cell);
            EXPECT_TRUE(owner.changed);
            ASSERT_EQ(recorder->grid.size(), 1u);
            EXPECT_EQ(recorder->grid[0], std::make_pair(23, c.cell));
        }
    }
    // The images have indices 0 to 4. Index 5 is refused although the grid has a slot for it, and
    // the 3 set before the last, missed click stays.
    grid->setSelected(5);
    EXPECT_EQ(grid->getSelected(), 3u);
    irr::SEvent keyEvent{};
    keyEvent.EventType = irr::EET_KEY_INPUT_EVENT;
    recorder->others.clear();
    // Called directly to see the answer: the grid does not handle keys and, unlike the range bar,
    // does not pass them to its parent either.
    EXPECT_FALSE(grid->OnEvent(keyEvent));
    EXPECT_TRUE(recorder->others.empty());

    // Sizes that leave no slots: no division by zero, no cell.
    const struct
    {
        u32 columns, rows, width, height;
        s32 spacing;
    } odd[] = {{0, 0, 32, 32, 0}, {4, 2, 0, 0, 0}, {4, 2, 8, 8, -8}, {4, 2, 8, 8, -100}};
    // The distance from cell to cell is the size plus the spacing: 0 for the second and third row,
    // 8 - 100 = -92 for the last. Column and row counts of 0 are raised to 1. The click lies one
    // pixel inside the grid and is answered as handled even though there is no cell to pick.
    for (const auto& c : odd) {
        CCustomElement* other = addImageGrid(recorder, rect<s32>(8, 90, 150, 118), c.columns, c.rows, c.width,
                                             c.height, -1);
        other->setSpacing(c.spacing);
        other->addImage(heads, rect<s32>(0, 0, 16, 16), L"x");
        EXPECT_GE(other->Columns, 1u);
        EXPECT_GE(other->Rows, 1u);
        irr::SEvent click{};
        click.EventType = irr::EET_MOUSE_INPUT_EVENT;
        click.MouseInput.Event = irr::EMIE_LMOUSE_PRESSED_DOWN;
        click.MouseInput.X = 9;
        click.MouseInput.Y = 91;
        EXPECT_TRUE(other->OnEvent(click));
        frame();
        other->remove();
    }
}

TEST_F(GuiElements, ImageElementPansAnOversizedImageWithinItsEdges)
{
    CImageElement* image = addImageElement(environment, recorder, rect<s32>(10, 10, 74, 58), 10008);
    EXPECT_EQ(image->getColor(), irr::video::SColor(0xFFFFFFFF));
    image->setImage(texture("map", 128, 32)); // wider, not taller
    image->setImageOffset(irr::core::position2di(40, 0));
    // The element is 64 wide and the image 128, so the offset runs from 0 to 64. Each drag starts
    // at x 40 with the offset left by the one before: 40 + 20 = 60, then 60 - 160 stops at 0, then
    // 0 + 540 stops at 64. The image is 32 high in a view of 48, so there is nothing to pan
    // vertically.
    const struct
    {
        s32 toX, toY;
        s32 offsetX;
    } drags[] = {{20, 20, 60}, {200, 40, 0}, {-500, -500, 64}};
    for (const auto& d : drags) {
        post(irr::EMIE_LMOUSE_PRESSED_DOWN, 40, 30, irr::EMBSM_LEFT);
        post(irr::EMIE_MOUSE_MOVED, d.toX, d.toY, irr::EMBSM_LEFT);
        post(irr::EMIE_LMOUSE_LEFT_UP, d.toX, d.toY);
        EXPECT_EQ(image->getImageOffset().X, d.offsetX) << d.toX;
        EXPECT_EQ(image->getImageOffset().Y, 0); // cannot pan vertically
        EXPECT_FALSE(image->isDragging());
    }
    // A press outside starts no drag but is answered.
    irr::SEvent outside{};
    outside.EventType = irr::EET_MOUSE_INPUT_EVENT;
    outside.MouseInput.Event = irr::EMIE_LMOUSE_PRESSED_DOWN;
    outside.MouseInput.X = 150;
    outside.MouseInput.Y = 100;
    // Called directly because a posted press at this place would go to another element.
    EXPECT_TRUE(image->OnEvent(outside));
    EXPECT_FALSE(image->isDragging());
    // Disabled: everything goes to the parent.
    image->setEnabled(false);
    recorder->others.clear();
    post(irr::EMIE_LMOUSE_PRESSED_DOWN, 40, 30, irr::EMBSM_LEFT);
    EXPECT_FALSE(image->isDragging());
    // Enabled again for the description below, which would otherwise be read into a disabled
    // element.
    image->setEnabled(true);

    // A texture named in a GUI description is read by the checked reader;
    // a missing colour is transparent black.
    ArgbImage small;
    small.width = small.height = 4;
    small.pixels.assign(16, 0xFF00FF00u);
    std::vector<u8> png;
    std::string error;
    ASSERT_TRUE(encodePngImage(small, true, png, error)) << error;
    write("GUI/preview.png", std::string(png.begin(), png.end()));
    // The name promises an image but the content is plain text, so the failure comes from
    // decoding, not from a missing file.
    write("GUI/broken.png", "not an image");
    irr::io::IAttributes* attributes = software.device()->getFileSystem()->createEmptyAttributes();
    recorder->serializeAttributes(attributes); // the element's own keys
    attributes->addString("Texture", "GUI/preview.png");
    image->deserializeAttributes(attributes);
    ASSERT_NE(image->getImage(), nullptr);
    EXPECT_EQ(image->getImage()->getOriginalSize(), irr::core::dimension2du(4, 4));
    EXPECT_EQ(image->getColor(), irr::video::SColor(0));
    attributes->setAttribute("Texture", "GUI/broken.png");
    image->deserializeAttributes(attributes);
    // A texture that cannot be read takes the old image away; the element does not go on showing
    // the one before.
    EXPECT_EQ(image->getImage(), nullptr);
    attributes->drop();
}

TEST_F(GuiElements, CaptionViewScrollsByLinesAndReportsEveryEventHandled)
{
    irr::gui::IGUIFont* font = environment->getBuiltInFont();
    // Forty words cannot fit in a view of 100 x 60, so the text wraps into more lines than it can
    // show and there is something to scroll.
    std::wstring text;
    for (int i = 0; i < 40; ++i)
        text += L"word ";
    CCaptionElement* view = addCaptionElement(environment, font, text.c_str(), recorder, rect<s32>(0, 0, 100, 60), 7);
    EXPECT_STREQ(view->getText(), text.c_str());
    irr::gui::IGUIScrollBar* scroll = view->getScrollBar();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->getMax(), 0);
    EXPECT_EQ(view->getTextBox()->getRelativePosition().UpperLeftCorner, irr::core::position2di(40, 0));
    // A new view has its text box at (40, 0). Setting the text moves it to its place inside the
    // frame; for the second view below, drawing a frame does so.
    view->setText(text.c_str());
    EXPECT_EQ(view->getTextBox()->getRelativePosition(), rect<s32>(12, 8, 70, 52));
    scroll->setPos(2);
    frame();
    const s32 line = view->lineHeight();
    EXPECT_EQ(view->getTextBox()->getRelativePosition().UpperLeftCorner.Y, 8 - 2 * line);
    recorder->others.clear();
    irr::SEvent anything{};
    anything.EventType = irr::EET_KEY_INPUT_EVENT;
    // The event reaches the parent and is still answered as handled, so a caller cannot conclude
    // from the answer that the view used it.
    EXPECT_TRUE(view->OnEvent(anything));
    EXPECT_EQ(recorder->others.size(), 1u);

    // A text that fits: a range of zero or less. No font: lines of one pixel at least.
    CCaptionElement* plain = addCaptionElement(environment, nullptr, L"short", recorder, rect<s32>(0, 0, 100, 60), 8);
    EXPECT_EQ(plain->getScrollBar()->getMax(), 0);
    EXPECT_EQ(plain->getScrollBar()->getPos(), 0);
    frame();
    EXPECT_EQ(plain->getTextBox()->getRelativePosition().UpperLeftCorner, irr::core::position2di(12, 8));
    EXPECT_GE(plain->lineHeight(), 1);
}

TEST_F(GuiElements, SkinnedListRowsAreTintedAndTheButtonImageDecidesThePressedPane)
{
    ArgbImage white;
    white.width = white.height = 8;
    white.pixels.assign(64, 0xFFFFFFFFu);
    std::vector<u8> png;
    std::string error;
    ASSERT_TRUE(encodePngImage(white, true, png, error)) << error;
    write("GUI/white.png", std::string(png.begin(), png.end()));
    // One white image serves pane, button and window, so any other colour in the picture comes
    // from a tint or from the background. There is deliberately no image for the pressed button.
    write("GUI/skin.cfg", "Pane.SrcBorder = 2, 2, 2, 2\nPane.Texture = GUI/white.png\n"
                          "Button.SrcBorder = 2, 2, 2, 2\nButton.Texture = GUI/white.png\n"
                          "Window.SrcBorder = 20, 3, 5, 4\nWindow.Texture = GUI/white.png\n");
    ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", environment->getBuiltInFont())) << console->joined();
    CGUISkin* skin = getCurrentGUISkin();
    ASSERT_NE(skin, nullptr);

    CListBoxElement* list = addListBoxElement(environment, recorder, rect<s32>(4, 4, 120, 104), 10003);
    list->setItemHeight(20);
    list->addItem(L"plain");
    list->addItem(L"marked");
    // Text and icon get different colours to show which one tints the pane: red is the icon's,
    // while green would be the text's.
    list->setItemOverrideColor(1, irr::gui::EGUI_LBC_TEXT, irr::video::SColor(0xFF00FF00));
    list->setItemOverrideColor(1, irr::gui::EGUI_LBC_ICON, irr::video::SColor(0xFFFF0000));
    frame();
    irr::video::IImage* shot = frame(true);
    ASSERT_NE(shot, nullptr);
    // Row 0's pane is the plain image, row 1's tinted by its icon colour.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 15, 14), 0xFFFFFFFF)) << std::hex << orvtest::pixelAt(*shot, 15, 14);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 15, 34), 0xFFFF0000)) << std::hex << orvtest::pixelAt(*shot, 15, 34);
    shot->drop();

    // With a button image and no pressed one, a pressed button draws nothing.
    list->remove();
    // Calls the skin from within draw(), so the panes are painted in the drawing pass with a scene
    // open. The rectangles that the window call gives back are kept for checking after the frame.
    struct Panes : irr::gui::IGUIElement
    {
        Panes(irr::gui::IGUIEnvironment* environment, CGUISkin* skin)
            : IGUIElement(irr::gui::EGUIET_ELEMENT, environment, environment->getRootGUIElement(), -1,
                          rect<s32>(0, 0, 100, 60)),
              skin(skin)
        {
        }
        void draw() override
        {
            skin->draw3DButtonPanePressed(this, rect<s32>(10, 10, 40, 40));
            skin->draw3DButtonPaneStandard(this, rect<s32>(60, 10, 90, 40));
            window = skin->draw3DWindowBackground(this, true, 0, rect<s32>(0, 60, 100, 140), nullptr, &client);
        }
        CGUISkin* skin;
        rect<s32> window, client;
    };
    Panes* panes = new Panes(environment, skin);
    panes->drop();
    shot = frame(true);
    ASSERT_NE(shot, nullptr);
    // The middle of the pressed button still has the background colour; the standard one beside it
    // is white.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 25, 25), 0xFF203040)) << std::hex << orvtest::pixelAt(*shot, 25, 25);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, 75, 25), 0xFFFFFFFF)) << std::hex << orvtest::pixelAt(*shot, 75, 25);
    shot->drop();
    // A window image leaves the client area below its title row (borders
    // top 20, left 3, bottom 5, right 4).
    EXPECT_EQ(panes->window, rect<s32>(0 + 3 + 7, 60 + 6, 100 - 4 - 7, 60 + 20 + 12));
    EXPECT_EQ(panes->client, panes->window);
}

TEST_F(GuiElements, GoldenGivenColoursReplaceTheStylesOwnAndProgressBarsFillTheirFraction)
{
    // The ASSERT inside returns from the lambda, not from the test, so the lambda must return
    // nothing. After a failure the test goes on and fails again where the image is needed.
    auto solidPng = [&](const std::string& path, u32 colour) {
        ArgbImage image;
        image.width = image.height = 8;
        image.pixels.assign(64, colour);
        std::vector<u8> png;
        std::string error;
        ASSERT_TRUE(encodePngImage(image, true, png, error)) << error;
        write(path, std::string(png.begin(), png.end()));
    };
    solidPng("GUI/white.png", 0xFFFFFFFFu);
    solidPng("GUI/blue.png", 0xFF0000FFu);
    solidPng("GUI/green.png", 0xFF00FF00u);
    // Colours in the skin file are alpha first. White times this grey draws 0xFF808080. A given
    // colour has to replace the grey: multiplied with it, red would come out as 0xFF800000. The
    // filled bar's green serves the same purpose, as the bars are drawn in red.
    write("GUI/skin.cfg", "Pane.Texture = GUI/white.png\nPane.Color = 255, 128, 128, 128\n"
                          "GamePane.Texture = GUI/white.png\nGamePane.Color = 255, 128, 128, 128\n"
                          "ProgressBar.Texture = GUI/blue.png\nProgressBarFilled.Texture = GUI/white.png\n"
                          "ProgressBarFilled.Color = 255, 0, 255, 0\n"
                          "GameRectangle.Texture = GUI/blue.png\nGameProgressBar.Texture = GUI/green.png\n");
    ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", environment->getBuiltInFont())) << console->joined();
    CGUISkin* skin = getCurrentGUISkin();
    ASSERT_NE(skin, nullptr);
    struct Bars : irr::gui::IGUIElement
    {
        Bars(irr::gui::IGUIEnvironment* environment, CGUISkin* skin)
            : IGUIElement(irr::gui::EGUIET_ELEMENT, environment, environment->getRootGUIElement(), -1,
                          rect<s32>(0, 0, 160, 120)),
              skin(skin)
        {
        }
        void draw() override
        {
            // A red tint over the grey pane draws red; without one, grey.
            skin->draw3DMenuPaneTinted(this, rect<s32>(0, 0, 20, 10), nullptr, 0xFFFF0000);
            skin->draw3DMenuPane(this, rect<s32>(20, 0, 40, 10));
            guidraw::drawStyleInColour(GuiSkinStyle::GamePane, rect<s32>(40, 0, 60, 10), 0xFFFF0000);
            guidraw::drawStyle(GuiSkinStyle::GamePane, rect<s32>(60, 0, 80, 10));
            // A 100 x 20 bar: 0.5 fills 50 pixels, 0.3 30, 1.7 the whole
            // bar, 0 and NaN nothing. (A fill narrower than the bar is high
            // is drawn in the next test.)
            skin->drawProgressBar(this, rect<s32>(0, 20, 100, 40), nullptr, 0xFFFF0000, 0.5f);
            skin->drawProgressBar(this, rect<s32>(0, 45, 100, 65), nullptr, 0xFFFF0000, 0.3f);
            skin->drawGameProgressBar(rect<s32>(0, 70, 100, 90), 1.7f);
            skin->drawGameProgressBar(rect<s32>(0, 95, 100, 115), 0.0f);
            skin->drawProgressBar(this, rect<s32>(110, 20, 150, 40), nullptr, 0xFFFF0000, std::nanf(""));
        }
        CGUISkin* skin;
    };
    Bars* bars = new Bars(environment, skin);
    bars->drop();
    frame();
    irr::video::IImage* shot = frame(true);
    ASSERT_NE(shot, nullptr);
    // Right and bottom edges do not belong to a rectangle, so a fill of 50 pixels covers x 0 to 49
    // and x 50 shows the blue bar behind it. The full bar ends at 99, and x 100 is background.
    const struct
    {
        s32 x, y;
        u32 colour;
    } expected[] = {
        {10, 5, 0xFFFF0000},  {30, 5, 0xFF808080},  {50, 5, 0xFFFF0000},  {70, 5, 0xFF808080},
        {25, 30, 0xFFFF0000}, {75, 30, 0xFF0000FF}, {28, 55, 0xFFFF0000},  {32, 55, 0xFF0000FF},
        {95, 80, 0xFF00FF00}, {5, 80, 0xFF00FF00},  {5, 105, 0xFF0000FF}, {120, 30, 0xFF0000FF},
        // Either side of each fill's end: 50 and 30 pixels, not one more.
        {49, 30, 0xFFFF0000}, {50, 30, 0xFF0000FF}, {29, 55, 0xFFFF0000}, {30, 55, 0xFF0000FF},
        {99, 80, 0xFF00FF00}, {100, 80, 0xFF203040}, {0, 105, 0xFF0000FF},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, e.x, e.y), e.colour))
            << e.x << "," << e.y << ": " << std::hex << orvtest::pixelAt(*shot, e.x, e.y);
    // The points above say exactly what is wrong when they fail; the stored picture covers the
    // rest of the frame.
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*shot, "skin-colours-progress-bars");
    EXPECT_TRUE(golden.matched) << golden.report;
    shot->drop();
}

// A fill narrower than its bar is high is drawn as wide as high and cut to
// its true width by its clip rectangle; a bar given a clip is cut to it,
// fill and all. The cut takes the source's part, never squeezes it.
TEST_F(GuiElements, GoldenProgressBarFillsNarrowerThanTheirHeightAreClippedToTheirWidth)
{
    // Writes an image 8 pixels high whose colour depends on the column alone, which is enough to
    // see which part of its width is drawn.
    auto png = [&](const std::string& path, u32 width, const std::function<u32(u32 x)>& colour) {
        ArgbImage image;
        image.width = width;
        image.height = 8;
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < width; ++x)
                image.pixels.push_back(colour(x));
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
        write(path, std::string(bytes.begin(), bytes.end()));
    };
    png("GUI/blue.png", 8, [](u32) { return 0xFF0000FFu; });
    png("GUI/white.png", 8, [](u32) { return 0xFFFFFFFFu; });
    png("GUI/green.png", 8, [](u32) { return 0xFF00FF00u; });
    // Left half yellow, right half magenta.
    png("GUI/halves.png", 16, [](u32 x) { return x < 8 ? 0xFFFFFF00u : 0xFFFF00FFu; });
    write("GUI/skin.cfg", "ProgressBar.Texture = GUI/blue.png\nProgressBarFilled.Texture = GUI/white.png\n"
                          "GameRectangle.Texture = GUI/blue.png\nGameProgressBar.Texture = GUI/green.png\n"
                          "Pane.Texture = GUI/halves.png\n");
    ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", environment->getBuiltInFont())) << console->joined();
    CGUISkin* skin = getCurrentGUISkin();
    ASSERT_NE(skin, nullptr);
    struct Bars : irr::gui::IGUIElement
    {
        Bars(irr::gui::IGUIEnvironment* environment, CGUISkin* skin)
            : IGUIElement(irr::gui::EGUIET_ELEMENT, environment, environment->getRootGUIElement(), -1,
                          rect<s32>(0, 0, 160, 120)),
              skin(skin)
        {
        }
        void draw() override
        {
            // 100 x 20 bars: 0.1 fills 10 pixels, 0.05 5 (both narrower
            // than the bar is high).
            skin->drawProgressBar(this, rect<s32>(0, 0, 100, 20), nullptr, 0xFFFF0000, 0.1f);
            skin->drawGameProgressBar(rect<s32>(0, 25, 100, 45), 0.05f);
            // A full bar whose clip ends halfway.
            const rect<s32> half(0, 50, 50, 70);
            // The clip applies to the bar as well as to its fill: right of x 50 the background
            // shows, not the blue bar.
            skin->drawProgressBar(this, rect<s32>(0, 50, 100, 70), &half, 0xFFFF0000, 1.0f);
            // A pane of the two-coloured texture, 40 wide (yellow 110 to 129,
            // magenta 130 to 149), cut at 125: yellow only.
            const rect<s32> cut(110, 0, 125, 120);
            // The 40 pixels show the whole texture, 20 for each colour. Squeezing it into the 15
            // visible pixels would turn it magenta from about x 117, so yellow at 123 and 124
            // proves that the source was cut along with the target.
            skin->drawStyle(GuiSkinStyle::Pane, rect<s32>(110, 0, 150, 20), 0xFFFFFFFFu, &cut);
        }
        CGUISkin* skin;
    };
    Bars* bars = new Bars(environment, skin);
    bars->drop();
    frame();
    irr::video::IImage* shot = frame(true);
    ASSERT_NE(shot, nullptr);
    const u32 background = 0xFF203040;
    const struct
    {
        s32 x, y;
        u32 colour;
    } expected[] = {
        {5, 10, 0xFFFF0000}, {15, 10, 0xFF0000FF}, {2, 35, 0xFF00FF00}, {8, 35, 0xFF0000FF},
        {25, 60, 0xFFFF0000}, {75, 60, background}, {112, 10, 0xFFFFFF00}, {123, 10, 0xFFFFFF00},
        {128, 10, background}, {145, 10, background},
        // Either side of each fill's end: 10, 5 and 50 pixels, not one more.
        {9, 10, 0xFFFF0000}, {10, 10, 0xFF0000FF}, {4, 35, 0xFF00FF00}, {5, 35, 0xFF0000FF},
        {49, 60, 0xFFFF0000}, {50, 60, background}, {124, 10, 0xFFFFFF00}, {125, 10, background},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*shot, e.x, e.y), e.colour))
            << e.x << "," << e.y << ": " << std::hex << orvtest::pixelAt(*shot, e.x, e.y);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*shot, "progress-bar-narrow-fills-clipped");
    EXPECT_TRUE(golden.matched) << golden.report;
    shot->drop();
}

TEST_F(GuiElements, EveryLoadReplacesTheSkinInsteadOfWrappingIt)
{
    write("GUI/skin.cfg", "Pane.Color = 255, 1, 2, 3\n");
    irr::gui::IGUISkin* own = environment->getSkin();
    // The environment starts with a skin of the engine's own, which is the one that should be
    // found under the loaded skin at the end.
    ASSERT_EQ(dynamic_cast<CGUISkin*>(own), nullptr);
    ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", environment->getBuiltInFont())) << console->joined();
    // Counted after the first load, when the loaded skin already holds its reference. The 19999
    // loads that follow must leave the number as it is: a rise would mean that replaced skins are
    // still alive and holding on.
    const s32 ownReferences = own->getReferenceCount();
    // Rules scripts may call the loader every frame.
    for (int i = 1; i < 20000; ++i)
        ASSERT_TRUE(CGUISkin::LoadSkin("GUI/skin.cfg", environment->getBuiltInFont())) << i;
    // Fetched after the loop, because a pointer to an earlier skin does not outlast its
    // replacement. If loads were stacked, getWrapped would give another loaded skin here, and a
    // colour lookup would pass through thousands of layers.
    CGUISkin* skin = getCurrentGUISkin();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(environment->getSkin(), skin);
    // One loaded skin over the environment's own.
    EXPECT_EQ(skin->getWrapped(), own);
    EXPECT_EQ(own->getReferenceCount(), ownReferences);
    // The skin the program holds and the environment's.
    EXPECT_EQ(skin->getReferenceCount(), 2);
    EXPECT_EQ(skin->getColor(irr::gui::EGDC_3D_FACE), own->getColor(irr::gui::EGDC_3D_FACE));
    frame();
}

TEST_F(GuiElements, GoldenElementsFrame)
{
    // The four elements are placed so that none covers another in the 160 x 120 frame. No skin
    // file is loaded, so they draw with the environment's own skin.
    CRangeScrollBar* bar = addRangeScrollBar(environment, recorder, rect<s32>(4, 4, 104, 20), 1);
    bar->setValue1(20);
    bar->setValue2(70);
    CListBoxElement* list = addListBoxElement(environment, recorder, rect<s32>(4, 26, 90, 80), 2);
    list->setItemHeight(16);
    for (const wchar_t* t : {L"one", L"two", L"three"})
        list->addItem(t);
    // Row 1 shows the selection, row 2 an override colour and row 0 neither, so one list covers
    // the three looks.
    list->setSelected(1);
    list->setItemOverrideColor(2, irr::gui::EGUI_LBC_TEXT, irr::video::SColor(0xFFFF2020));
    irr::video::ITexture* cells = texture("cells", 32, 8);
    CCustomElement* grid = addImageGrid(recorder, rect<s32>(110, 8, 156, 60), 2, 2, 16, 16, 3);
    grid->setSpacing(4);
    // Three images in four slots, with the second selected: the picture holds a selected cell,
    // plain ones and an empty slot.
    for (int i = 0; i < 3; ++i)
        grid->addImage(cells, rect<s32>(i * 8, 0, i * 8 + 8, 8), L"cell");
    grid->setSelected(1);
    CImageElement* image = addImageElement(environment, recorder, rect<s32>(100, 70, 156, 116), 4);
    // 24 x 24 in an element of 56 x 46, the opposite of the oversized image in the panning test.
    image->setImage(texture("picture", 24, 24));
    frame();
    irr::video::IImage* shot = frame(true);
    ASSERT_NE(shot, nullptr);
    // The name picks the stored picture. A change to a position, text or colour above changes the
    // frame, which then no longer matches it.
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*shot, "gui-elements");
    EXPECT_TRUE(golden.matched) << golden.report;
    shot->drop();
}

} // namespace

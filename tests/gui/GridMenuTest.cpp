// Grid menus and grid buttons: placement (stacking, spans, rows filled up),
// the grid on the screen, hover and clicks, what deletion leaves behind
// (cells, stacks, hover state, references, handles scripts keep), the
// script interface on a client and on a server, a golden frame of a small
// menu on the software renderer, and the help text box (tokens, layout,
// the same text again).
#include <gtest/gtest.h>

#include <IGUIFont.h>
#include <IImage.h>
#include <IVideoDriver.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/DeferredDelete.h"
#include "data/ImageReader.h"
#include "effects/Controls.h"
#include "game/GuiDrawingWiring.h"
#include "gfx/DrawingPass.h"
#include "gfx/GuiDrawing.h"
#include "gfx/Graphics.h"
#include "gfx/render2d/Render2D.h"
#include "gui/GridMenu.h"
#include "gui/HelpText.h"
#include "gui/Hud.h"
#include "script/ScriptTestHost.h"
#include "support/StreamValues.h"
#include "support/GoldenFrame.h"
#include "support/SoftwareDevice.h"

namespace {

class GridMenuTest : public scripttest::ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        FlushDeferredDeletes(true);
        gridMetrics() = GridMetrics{};
        installGuiDrawingHooks();
    }
    void TearDown() override
    {
        hud.reset();
        FlushDeferredDeletes(true);
        graphics.reset();
        setGuiDrawingHooks(GuiDrawingHooks());
        gridMetrics() = GridMetrics{};
        ScriptHostTest::TearDown();
    }
    CGridMenu* menu(core::vector2di slots, core::vector2di centre = {100, 100}, const std::string& name = "Menu")
    {
        return new CGridMenu(hud.get(), nullptr, slots, centre, name);
    }
    static CGridButton* plain(CGridMenu* m, core::vector2di slots = {1, 1}, const std::string& caption = "x")
    {
        return m->addButton(nullptr, 0, core::vector2di(0, 0), caption, gridEngineCommand(1), slots, nullptr, true);
    }
    // An item's button: stack limit, caption and the item's net id first in
    // its parameters.
    static CGridButton* item(CGridMenu* m, const std::string& caption, s32 limit, u16 netId, s32 number = 1)
    {
        CBitStream params;
        params.write_u16(netId);
        return m->addNewButton(new CGridButton(m, nullptr, nullptr, 0, core::vector2di(8, 8), caption,
                                               gridEngineCommand(241), core::vector2di(1, 1), limit, number, &params));
    }
    static std::vector<u16> ids(CGridButton* b) { return orvtest::u16Values(b->parameters); }
    void startDevice()
    {
        std::filesystem::create_directories(root / "../Logs");
        graphics = software.startGraphics();
        ASSERT_NE(graphics, nullptr);
        graphics->v_showfps = 0;
        graphics->gameState = 0;
        // The GUI font is the device's built-in one.
        graphics->fonts[CGraphics::GuiFont] = graphics->getFont("irrlicht");
        graphics->fontHalfHeights[CGraphics::GuiFont] = 4;
        hud.reset();
        hud = std::make_unique<CHUD>(graphics.get());
    }
    irr::video::IImage* frame()
    {
        irr::video::IVideoDriver* driver = graphics->getVideoDriver();
        EXPECT_TRUE(driver->beginScene(true, true, irr::video::SColor(0xFF203040)));
        render2d::beginFrame();
        runDrawingPass(*graphics, *driver);
        return driver->createScreenShot();
    }
    void writePng(const std::string& path, const ArgbImage& image)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(encodePngImage(image, true, bytes, error)) << error;
        write(path, std::string(bytes.begin(), bytes.end()));
    }

    orvtest::SoftwareDevice software{160, 120};
    std::unique_ptr<CGraphics> graphics;
    std::unique_ptr<CHUD> hud = std::make_unique<CHUD>(nullptr);
};

TEST_F(GridMenuTest, PlacementStacksSpansAndRoom)
{
    CGridMenu* two = menu({2, 1});
    EXPECT_EQ(two->rect, irr::core::rect<s32>(52, 76, 148, 124)) << "two cells of 24 x 2 around the centre";
    ASSERT_EQ(hud->menus.size(), 1u);
    EXPECT_NE(plain(two), nullptr);
    EXPECT_NE(plain(two), nullptr);
    EXPECT_EQ(plain(two), nullptr) << "a third 1 x 1 button finds no room";
    EXPECT_EQ(two->buttons.size(), 2u);
    EXPECT_TRUE(two->buttons[0]->hovered) << "a new button counts as hovered until the first update";

    // Items of one kind stack: the stacked ones are listed, hidden, and their
    // net ids ride on the stack's top.
    CGridMenu* bag = menu({4, 1});
    CGridButton* first = item(bag, "Wood", 3, 11);
    CGridButton* second = item(bag, "Wood", 3, 12);
    CGridButton* third = item(bag, "Wood", 3, 13);
    CGridButton* fourth = item(bag, "Wood", 3, 14);
    CGridButton* other = item(bag, "Stone", 3, 15);
    ASSERT_TRUE(first && second && third && fourth && other);
    EXPECT_TRUE(second->hidden);
    EXPECT_TRUE(third->hidden);
    EXPECT_FALSE(fourth->hidden) << "a stack holds its limit, then the next cell is taken";
    EXPECT_EQ(bag->buttons.size(), 5u);
    EXPECT_EQ(ids(first), (std::vector<u16>{11, 12, 13}));
    EXPECT_EQ(bag->cellAt(1, 0), fourth);
    EXPECT_EQ(bag->cellAt(2, 0), other);

    // No slot width: listed, in no cell, drawn at the screen's corner.
    CGridButton* none = plain(bag, {0, 1});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(bag->buttonPosition(none), core::vector2di(0, 0));
    EXPECT_EQ(bag->cellAt(3, 0), nullptr);

    // A 2 x 2 button takes the first block that is free.
    CGridMenu* grid = menu({3, 2});
    plain(grid);
    CGridButton* big = plain(grid, {2, 2});
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(grid->cellAt(1, 0), big);
    EXPECT_EQ(grid->cellAt(2, 1), big);
    EXPECT_EQ(grid->buttonPosition(big), core::vector2di(grid->rect.UpperLeftCorner.X + 48, grid->rect.UpperLeftCorner.Y));
    EXPECT_EQ(plain(grid, {2, 1}), nullptr);
    EXPECT_EQ(grid->buttons.size(), 2u);

    // Script ids wrap in eight bits; no id is 18, id 0 is 19.
    EXPECT_EQ(gridEngineCommand(241), 4);
    EXPECT_EQ(gridEngineCommand(255), 18);
    EXPECT_EQ(gridEngineCommand(0), 19);
}

// The rest of the first row with a free cell fills with empty buttons,
// spilling into the next row past occupied cells.
TEST_F(GridMenuTest, FillUpRowSpillsPastOccupiedCells)
{
    CGridMenu* m = menu({4, 2});
    CGridButton* a = plain(m);
    CGridButton* b = plain(m);
    CGridButton* c = plain(m);
    EXPECT_TRUE(m->RemoveButton(b));
    EXPECT_FALSE(m->RemoveButton(b));
    EXPECT_EQ(m->cellAt(1, 0), nullptr) << "a removed button leaves its cells";
    m->FillUpRow();
    ASSERT_EQ(m->buttons.size(), 5u);
    EXPECT_EQ(m->cellAt(0, 0), a);
    EXPECT_EQ(m->cellAt(2, 0), c);
    for (auto [col, row] : {std::pair{1, 0}, {3, 0}, {0, 1}}) {
        CGridButton* filled = m->cellAt(col, row);
        ASSERT_NE(filled, nullptr) << col << "," << row;
        EXPECT_EQ(filled->command, kGridNoCommandForm);
        EXPECT_FALSE(filled->clickable);
    }
    EXPECT_EQ(m->cellAt(1, 1), nullptr);
    // The removed button is still the menu's: freed with it, placed again if asked.
    EXPECT_EQ(m->PlaceButton(b), b);
    EXPECT_EQ(m->PlaceButton(b), nullptr) << "a listed button is not placed twice";
}

// A deleted button leaves the list, its cells, the stack it is in and the
// HUD's hover state; a deleted stack top leaves its stacked buttons listed.
// A handle kept past the deletion pass still reads the button.
TEST_F(GridMenuTest, DeletedButtonsLeaveCellsStacksAndHover)
{
    CGridMenu* m = menu({2, 1});
    CGridButton* top = item(m, "Wood", 3, 1);
    CGridButton* under = item(m, "Wood", 3, 2);
    CGridButton* last = item(m, "Wood", 3, 3);
    ASSERT_EQ(top->stacked.size(), 2u);
    top->addRef(); // a script keeps it
    hud->hoveredGridButton = top;
    EXPECT_TRUE(m->DeleteButton(under));
    EXPECT_EQ(top->stacked, std::vector<CGridButton*>{last});
    EXPECT_TRUE(m->DeleteButton(top));
    EXPECT_EQ(hud->hoveredGridButton, nullptr);
    EXPECT_EQ(m->cellAt(0, 0), nullptr);
    EXPECT_EQ(m->buttons, std::vector<CGridButton*>{last});
    FlushDeferredDeletes(true);
    EXPECT_TRUE(top->dropped);
    EXPECT_EQ(top->getMenu(), nullptr);
    EXPECT_TRUE(top->stacked.empty());
    EXPECT_EQ(top->number, 1);
    top->release();
    // The freed cell takes a new button.
    CGridButton* again = plain(m);
    EXPECT_EQ(m->cellAt(0, 0), again);
    m->ClearButtons();
    EXPECT_TRUE(m->buttons.empty());
    EXPECT_EQ(m->cellAt(0, 0), nullptr);
    EXPECT_EQ(pendingDeferredDeletes(), 2u);
}

// A menu handed over by its HUD clears the pointers registered with it at
// the deletion pass; a handle kept on it (or on one of its buttons) reads
// it afterwards, and it takes no buttons, sends nothing and clicks nothing.
// The HUD going first leaves nothing that points back at it.
TEST_F(GridMenuTest, ClosedMenusClearReferencesAndKeptHandlesStaySafe)
{
    CGridMenu* m = menu({2, 1});
    CGridButton* b = plain(m);
    m->addRef();
    b->addRef();
    CGridMenu* keeper = m;
    m->AddReference(&keeper);
    m->modal = true;
    hud->ClearMenus(false);
    EXPECT_EQ(hud->menus.size(), 1u) << "a modal menu stays";
    hud->ClearMenus(true);
    EXPECT_TRUE(hud->menus.empty());
    EXPECT_EQ(keeper, m) << "until the deletion pass";
    FlushDeferredDeletes(true);
    EXPECT_EQ(keeper, nullptr);
    EXPECT_TRUE(m->isDropped());
    EXPECT_EQ(m->hud, nullptr);
    EXPECT_TRUE(m->buttons.empty());
    EXPECT_EQ(b->getMenu(), nullptr);
    EXPECT_EQ(plain(m), nullptr);
    CGridButton* clicked = b;
    EXPECT_FALSE(m->Click(0, &clicked));
    EXPECT_EQ(clicked, nullptr);
    m->Update();
    m->Render();
    FlushDeferredDeletes(true);
    EXPECT_EQ(m->name, "Menu");
    b->release();
    m->release();

    CGridMenu* open = menu({1, 1});
    plain(open);
    hud.reset();
    EXPECT_EQ(open->hud, nullptr);
    FlushDeferredDeletes(true);
}

// Hover follows the HUD's cursor cell by cell (one scale step inside each
// edge); a click acts on the first hovered, clickable, enabled button and
// selects it; without one the default command is sent and the menu stays.
TEST_F(GridMenuTest, HoverAndClick)
{
    CControls controls;
    hud->controls = &controls;
    CGridMenu* m = menu({2, 1}); // cells at x 52 and 100, y 76, 48 wide
    CGridButton* a = plain(m);
    CGridButton* b = plain(m);
    a->selectOneOnClick = true;
    b->selected = 1;
    struct Case
    {
        core::vector2di mouse;
        bool a, b;
    };
    for (const Case& c : std::vector<Case>{{{54, 78}, true, false},
                                           {{53, 78}, false, false},
                                           {{98, 122}, true, false},
                                           {{99, 100}, false, false},
                                           {{102, 100}, false, true},
                                           {{146, 122}, false, true}}) {
        controls.mouseScreenPos = c.mouse;
        m->Update();
        EXPECT_EQ(a->hovered, c.a) << c.mouse.X << "," << c.mouse.Y;
        EXPECT_EQ(b->hovered, c.b) << c.mouse.X << "," << c.mouse.Y;
    }
    EXPECT_EQ(hud->hoveredGridButton, b) << "kept while nothing is hovered";
    EXPECT_TRUE(m->containsPoint(148, 124));
    EXPECT_FALSE(m->containsPoint(149, 100));

    controls.mouseScreenPos = core::vector2di(60, 90);
    m->Update();
    CGridButton* clicked = nullptr;
    EXPECT_TRUE(m->Click(0, &clicked));
    EXPECT_EQ(clicked, a);
    EXPECT_TRUE(m->kill) << "deleteAfterClick";
    EXPECT_EQ(a->selected, 1);
    EXPECT_EQ(b->selected, 0);
    EXPECT_TRUE(a->clickedFlash);

    m->kill = false;
    a->enabled = false;
    CBitStream params;
    params.write_u16(7);
    m->SetDefaultCommand(gridEngineCommand(5), params);
    m->SetDefaultCommand(gridEngineCommand(5), params);
    EXPECT_EQ(m->defaultCommand, 24);
    EXPECT_EQ(m->defaultParameters.getBitsUsed(), 32u) << "a second call appends";
    EXPECT_FALSE(m->Click(0, &clicked));
    EXPECT_EQ(clicked, nullptr);
    EXPECT_FALSE(m->kill);
    hud->controls = nullptr;
}

TEST_F(GridMenuTest, MetricsRefuseValuesThatAreNotSizes)
{
    SetGridMenusSize(std::numeric_limits<f32>::quiet_NaN(), -1.0f, -5);
    EXPECT_EQ(gridMetrics().cellSize, 24);
    EXPECT_EQ(gridMetrics().scale, 2.0f);
    EXPECT_EQ(gridMetrics().captionHeight, 0);
    SetGridMenusSize(1e30f, std::numeric_limits<f32>::infinity(), 1 << 30);
    EXPECT_LE(gridMetrics().cellSize, 1024);
    EXPECT_EQ(gridMetrics().scale, 2.0f);
    SetGridMenusSize(16.9f, 1.0f, 14);
    EXPECT_EQ(gridMetrics().cellSize, 16);
    // Grids a script asks for beyond 64 slots a side are cut.
    CGridMenu* huge = menu({1 << 30, -4});
    EXPECT_EQ(huge->columns, 64);
    EXPECT_EQ(huge->rows, 0);
    EXPECT_EQ(plain(huge), nullptr) << "no rows: no room";
}

// The script interface on a client: every handle a script keeps reads its
// object after the menu closed and the deletion pass ran; on a server
// nothing opens.
TEST_F(GridMenuTest, ScriptHandlesOutliveTheirMenusAndServersOpenNone)
{
    setServer(false);
    const std::string script = R"as(
CGridMenu@ kept;
CGridButton@ keptButton;
void open()
{
    @kept = CreateGridMenu(Vec2f(100, 100), null, Vec2f(2, 1), "Things");
    check(kept !is null, 1);
    if (kept is null) return;
    check(getGridMenuByName("Things") is kept, 2);
    check(getGridMenuByName("Nothing") is null, 3);
    @keptButton = kept.AddTextButton("Hi", Vec2f(1, 1));
    check(keptButton !is null, 4);
    keptButton.SetNumber(3);
    keptButton.hoverText = "help";
    check(kept.AddEmptyButton() !is null, 5);
    check(kept.AddEmptyButton() is null, 6);
    check(kept.getButtonsCount() == 2, 7);
    check(kept.getButtonOfIndex(2) is null && kept.getButtonOfIndex(-1) is null, 8);
    check(kept.getButtonOfIndex(0) is keptButton, 9);
    check(!keptButton.clickable && keptButton.isEnabled(), 10);
}
void after()
{
    check(kept.getName() == "Things", 20);
    check(kept.getButtonsCount() == 0, 21);
    check(kept.AddEmptyButton() is null, 22);
    check(keptButton.getNumber() == 3 && keptButton.hoverText == "help", 23);
    check(getGridMenuByName("Things") is null, 24);
    kept.DeleteButton(keptButton);
    @kept = null;
    @keptButton = null;
}
void server()
{
    check(CreateGridMenu(Vec2f(100, 100), null, Vec2f(2, 1), "Things") is null, 30);
    check(getGridMenuByName("Things") is null, 31);
}
)as";
    write("Scripts/grid.as", std::string(kCheckPrelude) + script);
    start();
    CScriptFile* file = manager().FindOrCreateScript("grid.as");
    ASSERT_FALSE(file->broken) << console->joined();
    file->CallByDecl("void open()");
    EXPECT_TRUE(scripttest::recorded().empty()) << console->joined();
    ASSERT_EQ(hud->menus.size(), 1u);
    hud->ClearMenus(true);
    FlushDeferredDeletes(true);
    file->CallByDecl("void after()");
    FlushDeferredDeletes(true);
    setServer(true);
    file->CallByDecl("void server()");
    EXPECT_TRUE(scripttest::recorded().empty()) << console->joined();
}

// A small menu on the software renderer: icon buttons with their shadow (a
// disabled one shows only the shadow), a caption button, a number, empty
// cells filled up, and the caption bar under the grid (golden). Menus keep
// to the screen.
TEST_F(GridMenuTest, GoldenSmallMenuAndScreenEdges)
{
    constexpr u32 kIcon = 0xFF30D050, kOther = 0xFFD05030;
    ArgbImage icons;
    icons.width = 16;
    icons.height = 8;
    icons.pixels.assign(16 * 8, 0);
    for (u32 y = 1; y < 7; ++y)
        for (u32 x = 1; x < 7; ++x) {
            icons.pixels[y * 16 + x] = kOther;
            icons.pixels[y * 16 + 8 + x] = kIcon;
        }
    writePng("GUI/GridIcons.png", icons);
    // A skin of plain framed panes, one colour per style.
    const std::pair<const char*, u32> styles[] = {{"GameSunkenPane", 0xFF101820},
                                                  {"GameButton", 0xFF506070},
                                                  {"GameButtonPressed", 0xFF303840},
                                                  {"GameButtonHover", 0xFF8090A0},
                                                  {"GameWindow", 0xFFC0B080}};
    std::string skin;
    for (const auto& [style, colour] : styles) {
        ArgbImage pane;
        pane.width = pane.height = 8;
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x)
                pane.pixels.push_back(x < 1 || y < 1 || x >= 7 || y >= 7 ? 0xFF000000 : colour);
        writePng(std::string("GUI/") + style + ".png", pane);
        skin += std::string(style) + ".SrcBorder = 1, 1, 1, 1\n" + style + ".Texture = GUI/" + style + ".png\n";
    }
    write("GUI/gridskin.cfg", skin);
    startDevice();
    ASSERT_TRUE(guidraw::loadSkin("GUI/gridskin.cfg"));
    SetGridMenusSize(16, 1, 14);

    CGridMenu* edge = menu({4, 4}, {150, 110});
    EXPECT_EQ(edge->rect, irr::core::rect<s32>(96, 42, 160, 106)) << "right edge at the screen's, caption bar's bottom too";
    CGridMenu* big = menu({20, 2}, {80, 60});
    EXPECT_EQ(big->rect.LowerRightCorner.X, 160);
    EXPECT_EQ(big->rect.UpperLeftCorner.X, -160) << "larger than the screen: the top-left goes off it";
    CGridMenu* corner = menu({2, 2}, {3, 3});
    EXPECT_EQ(corner->rect, irr::core::rect<s32>(0, 0, 32, 32));
    hud->ClearMenus(true);
    FlushDeferredDeletes(true);

    CGridMenu* m = menu({3, 2}, {80, 50}, "Grid");
    EXPECT_EQ(m->rect, irr::core::rect<s32>(56, 34, 104, 66));
    irr::video::ITexture* texture = graphics->LoadTexture("GUI/GridIcons.png", 0);
    ASSERT_NE(texture, nullptr);
    CGridButton* icon = m->addButton(texture, 1, core::vector2di(8, 8), "Leaf", gridEngineCommand(2), {1, 1}, nullptr, true);
    CGridButton* off = m->addButton(texture, 0, core::vector2di(8, 8), "Off", gridEngineCommand(3), {1, 1}, nullptr, true);
    CGridButton* text = m->addButton(nullptr, 0, core::vector2di(0, 0), "Hi", gridEngineCommand(4), {1, 1}, nullptr, true);
    CGridButton* zeroFrame = m->addButton(texture, 0, core::vector2di(0, 0), "Z", gridEngineCommand(5), {1, 1}, nullptr, true);
    ASSERT_TRUE(icon && off && text && zeroFrame);
    off->enabled = false;
    text->number = 5;
    icon->selected = 1;
    m->FillUpRow();
    EXPECT_EQ(m->buttons.size(), 6u);
    frame()->drop(); // the first update: nothing hovered
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "grid-menu");
    EXPECT_TRUE(golden.matched) << golden.report;
    // The enabled icon's frame 1 at its place; the disabled one shows only
    // the shadow, not its frame's colour.
    const core::vector2di at = icon->screenPosition;
    EXPECT_EQ(at, core::vector2di(56, 34));
    // ox = x + 0 + 16 - 8, oy = 16 + y - 8 - 2: the frame's inside from (+1, +1).
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, u32(at.X + 8 + 3), u32(at.Y + 6 + 3)), kIcon, 8))
        << std::hex << orvtest::pixelAt(*image, u32(at.X + 8 + 3), u32(at.Y + 6 + 3));
    // The selected icon's mark: a frame one pixel wide from (+1, +1), white
    // at alpha 0xc0 over the pane, not opaque white; its top and left bars
    // lie on the pane's inside, whose colour shows at (+3, +3).
    const u32 pane = orvtest::pixelAt(*image, u32(at.X + 3), u32(at.Y + 3));
    EXPECT_TRUE(orvtest::sameColour(pane, 0xFF506070, 2)) << std::hex << pane;
    const auto overPane = [pane](u32 alpha) {
        u32 out = 0xFF000000;
        for (int shift = 0; shift <= 16; shift += 8) {
            const u32 under = pane >> shift & 0xFF;
            out |= (under + ((255 - under) * alpha + 127) / 255) << shift;
        }
        return out;
    };
    for (const core::vector2di& p : {core::vector2di(at.X + 3, at.Y + 1), core::vector2di(at.X + 1, at.Y + 4)}) {
        const u32 mark = orvtest::pixelAt(*image, u32(p.X), u32(p.Y));
        EXPECT_TRUE(orvtest::sameColour(mark, overPane(0xc0), 2))
            << p.X << "," << p.Y << ": " << std::hex << mark << " for " << overPane(0xc0);
    }
    const core::vector2di offAt = off->screenPosition;
    EXPECT_FALSE(orvtest::sameColour(orvtest::pixelAt(*image, u32(offAt.X + 8 + 3), u32(offAt.Y + 6 + 3)), kOther, 30));
    // The shadow (the icon's opaque texels in black at alpha 0x78, two pixels
    // right and down) darkens the pane under it, not opaque black.
    const u32 offPane = orvtest::pixelAt(*image, u32(offAt.X + 3), u32(offAt.Y + 3));
    u32 shaded = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8)
        shaded |= (((offPane >> shift & 0xFF) * (255 - 0x78) + 127) / 255) << shift;
    const u32 shadow = orvtest::pixelAt(*image, u32(offAt.X + 8 + 4), u32(offAt.Y + 6 + 4));
    EXPECT_TRUE(orvtest::sameColour(shadow, shaded, 2)) << std::hex << shadow << " for " << shaded << " over " << offPane;
    EXPECT_GT(m->captionRect.getHeight(), 0);
    EXPECT_EQ(m->captionRect.UpperLeftCorner.Y, 66);
    image->drop();
}

TEST(HelpTextTokens, KeysBracketedOtherPairsRemovedLoneMarksKept)
{
    const CControls* controls = CControls::localControls(0);
    const std::string key = controls ? controls->getActionKeyKeyName(8) : std::string("UNKNOWN");
    struct Case
    {
        const wchar_t* in;
        std::wstring out;
    };
    const std::wstring bracketed = L"[" + std::wstring(key.begin(), key.end()) + L"]";
    for (const Case& c : std::vector<Case>{{L"Press #KEY8# to use", L"Press " + bracketed + L" to use"},
                                           {L"#KEY8#", bracketed},
                                           {L"Room #2 is open", L"Room #2 is open"},
                                           {L"#x# y", L" y"},
                                           {L"#KEY99#z", L"z"},
                                           {L"a#b#c#d", L"ac#d"},
                                           {L"", L""}}) {
        const core::stringw out = replaceHelpTextTokens(core::stringw(c.in));
        EXPECT_EQ(std::wstring(out.c_str()), c.out) << std::string(core::stringc(c.in).c_str());
    }
}

// The box lays the text out in the GUI font: line breaks, the last
// character in the last line, a single character shows nothing; the same
// text again keeps the layout and only lowers the slide counter. Without a
// drawing driver nothing changes.
TEST_F(GridMenuTest, HelpTextLayoutAndRepeats)
{
    CHelpText none(nullptr);
    EXPECT_FALSE(none.SetText(L"Hello there"));
    EXPECT_TRUE(none.lines.empty());

    startDevice();
    CHelpText box(graphics.get());
    EXPECT_EQ(box.priority, 100);
    EXPECT_TRUE(box.SetText(L"a\r\nb"));
    EXPECT_EQ(box.lines, (std::vector<core::stringw>{L"a ", L"b"}));
    EXPECT_EQ(box.displayTime, 4 + 120);
    EXPECT_EQ(box.halfLineStep, 4 + 3);
    EXPECT_TRUE(box.SetText(L"ab\n"));
    EXPECT_EQ(box.lines, (std::vector<core::stringw>{L"ab ", L""}));
    EXPECT_TRUE(box.SetText(L"x"));
    EXPECT_TRUE(box.lines.empty()) << "a single character shows no box";

    // A text wider than a third of the screen wraps there.
    const wchar_t* longText = L"one two three four five six seven eight nine ten";
    EXPECT_TRUE(box.SetText(longText));
    EXPECT_LE(box.width, u32(160 / 3));
    EXPECT_GT(box.lines.size(), 2u);
    const std::vector<core::stringw> laid = box.lines;
    box.slideCounter = 1000;
    EXPECT_FALSE(box.SetText(longText));
    EXPECT_EQ(box.lines, laid);
    EXPECT_EQ(box.slideCounter, box.displayTime / 3);
    // It slides down a step a frame until it stays.
    box.slideCounter = 0;
    frame()->drop();
    frame()->drop();
    EXPECT_GE(box.slideCounter, 1);
    // A text beyond the buffer is cut.
    const std::wstring huge(20000, L'w');
    EXPECT_TRUE(box.SetText(huge.c_str()));
    EXPECT_EQ(box.text.size(), kHelpTextBuffer - 1);
}

// The help box in view (golden): the skin's window at the top centre over its
// shadow 4 px down and right (black at alpha 0x3c), the text in 0xff384c38.
TEST_F(GridMenuTest, GoldenHelpTextAtTheTopCentre)
{
    startDevice();
    CHelpText box(graphics.get());
    ASSERT_TRUE(box.SetText(L"Press to use"));
    ASSERT_EQ(box.lines.size(), 1u);
    box.slideCounter = box.displayTime; // slid all the way down
    irr::video::IImage* image = frame();
    ASSERT_NE(image, nullptr);
    const orvtest::GoldenResult golden = orvtest::compareWithGolden(*image, "help-text");
    EXPECT_TRUE(golden.matched) << golden.report;

    const s32 left = graphics->getScreenWidth() / 2 - s32(box.width) / 2 - 10;
    const s32 right = left + s32(box.width) + 10;
    const s32 bottom = s32(box.height) + 2 * box.halfLineStep - 14;
    // Below the frame's right end, inside the shadow: the background
    // (0xFF203040) darkened by the shadow's alpha.
    const auto shade = [](u32 c) { return c * (255 - 0x3c) / 255; };
    const u32 shadow = 0xFF000000 | shade(0x20) << 16 | shade(0x30) << 8 | shade(0x40);
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, u32(right + 2), u32(bottom + 2)), shadow, 3))
        << std::hex << orvtest::pixelAt(*image, u32(right + 2), u32(bottom + 2));
    // Beyond the shadow the background is untouched.
    EXPECT_TRUE(orvtest::sameColour(orvtest::pixelAt(*image, u32(right + 6), u32(bottom + 6)), 0xFF203040, 2));
    // The text's colour in the line's rectangle (from top + 5, moved 2 px
    // right and down by the text drawing, one line step high) and nowhere
    // else.
    const s32 lineTop = 5 + 2;
    u32 inLine = 0, elsewhere = 0;
    for (u32 y = 0; y < image->getDimension().Height; ++y)
        for (u32 x = 0; x < image->getDimension().Width; ++x)
            if (orvtest::sameColour(orvtest::pixelAt(*image, x, y), 0xFF384C38, 2)) {
                const bool inside = s32(x) >= left + 2 && s32(x) < right + 2 && s32(y) >= lineTop &&
                                    s32(y) < lineTop + 2 * box.halfLineStep;
                ++(inside ? inLine : elsewhere);
            }
    EXPECT_GT(inLine, 10u);
    EXPECT_EQ(elsewhere, 0u);
    image->drop();
}

} // namespace

namespace {

// What scripts add to a menu call after call stays bounded: buttons, key
// commands and the default command's parameters.
TEST_F(GridMenuTest, WhatScriptsAddStaysBounded)
{
    CGridMenu* m = menu({1, 1});
    size_t placed = 0;
    for (int i = 0; i < 1100; ++i)
        placed += plain(m, {0, 0}) != nullptr;
    EXPECT_EQ(placed, 1024u) << "buttons covering no cell are listed up to a bound";
    CBitStream params;
    params.write_u32(1);
    for (int i = 0; i < 300; ++i)
        m->AddKeyCommand(i, gridEngineCommand(1), params);
    EXPECT_EQ(m->keyCommands.size(), 256u);
    CBitStream big;
    for (int i = 0; i < 1000; ++i)
        big.write_u32(u32(i));
    for (int i = 0; i < 40; ++i)
        m->SetDefaultCommand(gridEngineCommand(2), big);
    EXPECT_LE(m->defaultParameters.getBytesUsed(), 1u << 16);
    EXPECT_LE(linesWith("SetDefaultCommand: the parameters would grow beyond 64 KiB"), 20u)
        << "reported a bounded number of times";
}

} // namespace

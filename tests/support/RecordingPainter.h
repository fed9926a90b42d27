#pragma once
// A world painter that draws nothing and counts what it is asked to draw:
// lines, filled rectangles and texts. Its screen is 160 x 120, the game
// screen is shown and the player list is not, unless a test says otherwise.
#include <string>
#include <vector>

#include "app/WorldPainter.h"

namespace orvtest {

struct RecordingPainter : CWorldPainter
{
    int lines = 0, rects = 0;
    std::vector<std::string> texts;
    bool showingGame = true;
    void setLineMaterial() override {}
    void worldLine(Vec2f, Vec2f, SColor) override { ++lines; }
    void worldLineAt(Vec2f, Vec2f, f32, SColor) override { ++lines; }
    Vec2f toScreen(Vec2f world) override { return world; }
    void fillRect(s32, s32, s32, s32, SColor) override { ++rects; }
    void line(Vec2f, Vec2f, SColor) override { ++lines; }
    void arrowLine(Vec2f, Vec2f, SColor) override { ++lines; }
    bool pane(s32, s32, s32, s32, SColor) override { return false; }
    void guiText(const std::string& text, Vec2f, SColor) override { texts.push_back(text); }
    void text(const core::stringw& text, s32, s32, s32, s32, SColor, bool, bool, const std::string&, int) override
    {
        texts.emplace_back(text.c_str(), text.c_str() + text.size());
    }
    void fontText(const core::stringw&, s32, s32, s32, s32, SColor, bool, bool, const std::string&) override {}
    s32 fontHalfHeight(const std::string&) override { return 0; }
    void icon(const std::string&, s32, Vec2f, Vec2f, f32, s32) override {}
    s32 screenWidth() override { return 160; }
    s32 screenHeight() override { return 120; }
    Vec2f mouseScreen() override { return Vec2f(0, 0); }
    bool mouseWorld(Vec2f&) override { return false; }
    f32 interpolationFactor() override { return 0; }
    bool inGame() override { return showingGame; }
    bool playerListShowing() override { return false; }
    std::string translate(const std::string& text) override { return text; }
    bool modded() override { return false; }
    std::string contactInfo() override { return {}; }
    void joinedServer(std::string&, std::string&) override {}
    bool adminColour(CPlayer&) override { return false; }
    void clear()
    {
        lines = rects = 0;
        texts.clear();
    }
};

} // namespace orvtest

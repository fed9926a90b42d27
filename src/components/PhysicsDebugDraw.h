#pragma once
// The physics world's debug drawing: the outlines of the bodies' shapes and
// the joints as lines in pixels (40 per metre), each in one opaque colour.
// The lines go to the sink when one is set, else to the frame's world
// painter; without either (the null video driver) nothing is drawn.
#include <box2d/b2_draw.h>

#include "app/CoreTypes.h"

class CPhysicsDebugDraw : public b2Draw
{
public:
    // Draws one line from (x1, y1, 0) to (x2, y2, 0).
    using LineSink = void (*)(Vec2f from, Vec2f to, SColor colour);

    void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform&) override {}
    void DrawPoint(const b2Vec2&, float, const b2Color&) override {}

    // The opaque colour of a library colour (components times 255, truncated).
    static SColor colourOf(const b2Color& color);

    LineSink sink = nullptr;

private:
    void line(Vec2f from, Vec2f to, const b2Color& color);
};

// The one drawer of the process, with the shape and joint flags set.
CPhysicsDebugDraw& physicsDebugDraw();

// The sprite and its layers on a server without a video driver: animation
// timing, the gib tables, reading the sprite's settings from a config stream
// (lists with and without their end marker), depth and world rotation, and
// the counted layers and animations that script handles keep alive.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ComponentWorld.h"
#include "components/Animation.h"
#include "components/Gibs.h"
#include "components/Sprite.h"
#include "components/SpriteLayer.h"
#include "console/RateBoundedLine.h"
#include "data/BitStream.h"
#include "data/HashedStringTable.h"
#include "data/NameHash.h"

namespace {

using componenttest::ComponentWorld;

// A sprite's settings as the blob config stream carries them.
struct SpriteStream
{
    // The builder methods append to this stream in the order the sprite's constructor reads, so
    // the order of the calls is the format: head, the gib list's marker and entries, then the
    // animation list's marker and entries. Writing leaves the position at the end, so
    // SpriteWorld::sprite rewinds it before the read.
    CBitStream stream;
    SpriteStream& name(const std::string& text)
    {
        // Only the 32-bit hash travels in the stream. The text goes into the shared table so that
        // a reader can turn the hash back into a name.
        getHashedStringTable().add(NameHash(text), text);
        stream.write_u32(NameHash(text));
        return *this;
    }
    // Script count 0, texture, frame size and offset.
    SpriteStream& head(s32 width = 16, s32 height = 8, Vec2f offset = Vec2f(0, 0))
    {
        stream.write_u16(0);
        name("Sprite.png");
        stream.write_s32(width);
        stream.write_s32(height);
        stream.write_f32(offset.X);
        stream.write_f32(offset.Y);
        return *this;
    }
    // An animation is its name, a u16 time, a u8 loop flag, a u16 frame count and then that many
    // u16 frames. The count is cut to 16 bits, so a list must stay within 65535 frames to match
    // what is written after it.
    SpriteStream& animation(const std::string& animationName, u16 time, bool loop, const std::vector<u16>& frames)
    {
        name(animationName);
        stream.write_u16(time);
        stream.write_u8(loop ? 1 : 0);
        stream.write_u16(static_cast<u16>(frames.size()));
        for (u16 f : frames)
            stream.write_u16(f);
        return *this;
    }
};

// A layer that has had its first texture load.
struct Layer
{
    // Holds the one reference that the new layer starts with. The destructor gives it back with
    // Release rather than delete, so a layer with another handle would live on. A copied Layer
    // would release the same reference twice, so keep one Layer for each layer.
    CSpriteLayer* layer = new CSpriteLayer();
    Layer() { layer->ReloadSprite("Layer.png", 16, 8); }
    ~Layer() { layer->Release(); }
    CSpriteLayer* operator->() { return layer; }
};

// With time 3 the index moves on updates 3, 6 and 9. Frame 4 therefore shows for two updates at
// the start, while 5 and 6 show for three. isFrame(5) and isFrameIndex(1) are true on update 3
// alone, the one that moves onto the frame, and false on 4 and 5 although getFrame still gives 5.
TEST(SpriteAnimation, EachFrameStaysForItsTimeAndTheFirstUpdateOfAFrameIsTheOneIsFrameSees)
{
    Layer l;
    Animation* a = l->addAnimation("walk", 3, true);
    for (u16 f : {4, 5, 6})
        a->AddFrame(f);
    // The first animation added becomes the current one without a call to SetAnimation.
    ASSERT_EQ(l->currentAnimation(), a);
    struct Step
    {
        u16 index;
        u16 frame;
        bool isFrame5;
        bool isIndex1;
    };
    // After updates 1, 2, ... 10.
    const Step expected[] = {
        {0, 4, false, false}, {0, 4, false, false}, {1, 5, true, true},   {1, 5, false, false},
        {1, 5, false, false}, {2, 6, false, false}, {2, 6, false, false}, {2, 6, false, false},
        {0, 4, false, false}, {0, 4, false, false},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        l->Update();
        EXPECT_EQ(l->getFrameIndex(), expected[i].index) << "update " << i + 1;
        EXPECT_EQ(l->getFrame(), expected[i].frame) << "update " << i + 1;
        EXPECT_EQ(l->isFrame(5), expected[i].isFrame5) << "update " << i + 1;
        EXPECT_EQ(l->isFrameIndex(1), expected[i].isIndex1) << "update " << i + 1;
        // Update also hands the sheet frame to the quad, so what is drawn keeps step with
        // getFrame.
        EXPECT_EQ(l->quad.frame, expected[i].frame) << "update " << i + 1;
    }
}

TEST(SpriteAnimation, NextFrameIndexAndEndedByDirectionAndLoop)
{
    struct Case
    {
        bool backward;
        bool loop;
        u16 index;
        u16 next;
    };
    // Three frames give indices 0 to 2. Away from the end of its direction an animation steps by
    // one; at the end it stays when it does not loop and wraps when it does. Forward from 2 gives
    // 2 or 0, backward from 0 gives 0 or 2.
    const Case cases[] = {
        {false, false, 2, 2}, {false, true, 2, 0}, {false, false, 0, 1},
        {true, false, 0, 0},  {true, true, 0, 2},  {true, false, 2, 1},
    };
    for (const Case& c : cases) {
        Layer l;
        Animation* a = l->addAnimation("a", 1, c.loop);
        for (u16 f : {4, 5, 6})
            a->AddFrame(f);
        a->backward = c.backward;
        // The animation's frame field is a position in its list, not a frame of the sheet: index 2
        // here stands for sheet frame 6. Setting it directly puts each case at its index without
        // running updates.
        a->frame = c.index;
        EXPECT_EQ(l->getNextFrameIndex(), c.next) << c.backward << c.loop << c.index;
    }

    // The layer in the block below owns this animation, so the pointer is good only until that
    // block ends.
    Animation* timeZero = nullptr;
    {
        Layer l;
        timeZero = l->addAnimation("still", 0, false);
        for (u16 f : {4, 5, 6})
            timeZero->AddFrame(f);
        // ended() goes by position: false at index 0, true at the last index, 2. A time of 0 does
        // not change that.
        EXPECT_FALSE(timeZero->ended());
        timeZero->frame = 2;
        EXPECT_TRUE(timeZero->ended());
        EXPECT_TRUE(l->isAnimationEnded());
        // Time 0 never advances.
        l->Update();
        EXPECT_EQ(timeZero->frame, 2);
        EXPECT_EQ(timeZero->timer, 0);
    }
    Layer bare;
    // Without a current animation nothing has ended, yet isAnimation answers true for a name the
    // layer does not hold. A true answer is therefore no proof that an animation is playing.
    EXPECT_FALSE(bare->isAnimationEnded());
    EXPECT_TRUE(bare->isAnimation("not in the table"));
}

TEST(SpriteAnimation, AnAnimationWithoutFramesFallsBackToTheSheetFrame)
{
    Layer l;
    Animation* once = l->addAnimation("once", 1, false);
    // This sets the layer's own sheet frame, which getFrame gives back while the current animation
    // has no frames to offer.
    l->SetFrame(3);
    l->Update();
    // The last index of an empty list, 0 - 1, is 65535 in 16 bits. Code that uses the index must
    // check it against the frame count first. The looping animation below wraps to 0 instead,
    // which is no valid index of an empty list either.
    EXPECT_EQ(once->frame, 65535);
    EXPECT_EQ(l->getFrame(), 3);
    EXPECT_FALSE(once->ended());

    Layer looping;
    Animation* again = looping->addAnimation("again", 1, true);
    looping->Update();
    EXPECT_EQ(again->frame, 0);
}

TEST(SpriteAnimation, FrameRatioAndIndexEdges)
{
    Layer l;
    Animation* a = l->addAnimation("a", 1, true);
    for (u16 f : {1, 2, 3, 4})
        a->AddFrame(f);
    struct Case
    {
        f32 ratio;
        u16 index;
    };
    // The result always has to land in 0 to 3: 0.5 gives 2, a ratio of 1.0 gives the last index
    // rather than one past it, and -0.5 gives 0. NAN and 1e30 need handling before the conversion,
    // because turning a float that does not fit into an integer is undefined in C++.
    for (const Case& c : {Case{1.0f, 3}, Case{-0.5f, 0}, Case{0.5f, 2}, Case{NAN, 0}, Case{1e30f, 3}}) {
        // No case expects index 1, so a call that left the index alone would fail in each of them.
        a->frame = 1;
        a->setFrameFromRatio(c.ratio);
        EXPECT_EQ(a->frame, c.index) << c.ratio;
    }
    // Out-of-range input is absorbed: index 7 becomes the last, 3; frame -1 reads as 0, which is
    // not in the list; and 9 is neither an index nor a frame here, so removing it leaves all four.
    a->SetFrameIndex(7);
    EXPECT_EQ(a->frame, 3);
    EXPECT_EQ(a->getFrame(-1), 0);
    a->RemoveFrame(9);
    EXPECT_EQ(a->getFramesCount(), 4);
}

TEST(SpriteAnimation, AddAnimationOnATakenNameReturnsTheAnimationAlreadyThere)
{
    const long long before = Animation::liveCount();
    {
        Layer l;
        Animation* first = l->addAnimation("run", 2, false);
        // The time and loop of the second call are dropped, not merged in. A caller that wants
        // them must set them on the animation it gets back.
        Animation* second = l->addAnimation("run", 9, true);
        EXPECT_EQ(first, second);
        EXPECT_EQ(second->time, 2);
        EXPECT_FALSE(second->loop);
        EXPECT_EQ(Animation::liveCount(), before + 1);
        // SetAnimation with the current one keeps its index and timer.
        first->frame = 0;
        first->timer = 1;
        l->SetAnimation(first);
        EXPECT_EQ(first->timer, 1);
    }
    EXPECT_EQ(Animation::liveCount(), before);
}

TEST(SpriteAnimation, AHeldAnimationOutlivesItsLayer)
{
    const long long before = Animation::liveCount();
    CSpriteLayer* layer = new CSpriteLayer();
    Animation* kept = layer->addAnimation("kept", 1, true);
    // The animation now has two references, the layer's and this one. Releasing the layer drops
    // the first, so the live count stays one above the start until kept->Release().
    kept->AddRef(); // a script's handle
    layer->Release();
    EXPECT_EQ(Animation::liveCount(), before + 1);
    // A held animation must work without its layer, so its methods may not reach back to the layer
    // that made it.
    kept->AddFrame(3);
    EXPECT_EQ(kept->getFramesCount(), 1);
    kept->Release();
    EXPECT_EQ(Animation::liveCount(), before);
}

TEST(SpriteLayerTest, OffsetFacingAndReloadWithoutAVideoDriver)
{
    // This one lives on the stack and ends with its scope, so it must not be given to Release.
    CSpriteLayer fresh;
    EXPECT_TRUE(fresh.isVisible());
    EXPECT_EQ(fresh.getColor().color, 0xFFFFFFFFu);

    Layer l;
    // The load reports false because there is no texture, but the frame size and file name are
    // taken over all the same. Server code can rely on those two, while the texture's width stays
    // 0 and its name empty.
    EXPECT_FALSE(l->ReloadSprite("Existing.png", 32, 16));
    EXPECT_EQ(l->getFrameWidth(), 32);
    EXPECT_EQ(l->getFrameHeight(), 16);
    EXPECT_EQ(l->getTextureWidth(), 0);
    EXPECT_EQ(l->getFilename(), "Existing.png");
    EXPECT_EQ(l->getTextureName(), "");

    // Facing right, the quad's centre is the offset with X negated: (4, 2) becomes (-4, 2). Facing
    // left mirrors X back to 4 and leaves Y alone.
    l->SetOffset(Vec2f(4, 2));
    l->ResetTransform();
    EXPECT_FLOAT_EQ(l->quad.centreX, -4.0f);
    EXPECT_FLOAT_EQ(l->quad.centreY, 2.0f);
    l->SetFacingLeft(true);
    // The repeated call must change nothing. If each call flipped the quad, the second would bring
    // X back to -4.
    l->SetFacingLeft(true);
    EXPECT_FLOAT_EQ(l->quad.centreX, 4.0f);
    // The reset rebuilds the quad from the offset and the current facing, so X stays 4 instead of
    // returning to the right-facing -4.
    l->ResetTransform();
    EXPECT_FLOAT_EQ(l->quad.centreX, 4.0f);
    EXPECT_FLOAT_EQ(l->quad.centreY, 2.0f);
    l->SetColor(SColor(0xFF102030));
    EXPECT_EQ(l->getColor().color, 0xFF102030u);
}

TEST(SpriteGibs, KindsByNameInTableOrder)
{
    struct Case
    {
        const char* name;
        GibKind kind;
    };
    // The kind is found inside the name, and when a name holds two, the table's order decides.
    // "entity_predefined" gives entity and "static_particle_entity" gives staticParticle, so the
    // static particle is tried before entity, and entity before predefined. Reordering the table
    // changes what such names mean.
    const Case cases[] = {
        {"gib_static_particle", GibKind::staticParticle},
        {"animated_particle_1", GibKind::animatedParticle},
        {"entity", GibKind::entity},
        {"predefined", GibKind::predefined},
        {"entity_predefined", GibKind::entity},
        {"static_particle_entity", GibKind::staticParticle},
        {"nothing", GibKind::none},
        {"", GibKind::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gibKindOfName(c.name), c.kind) << c.name;
}

TEST(SpriteGibs, PredefinedMaterials)
{
    struct Case
    {
        const char* material;
        u8 style;
        const char* sound;
        f32 gravity;
        u8 emit;
        bool known;
    };
    // "stone_and_wood" takes wood's values, not stone's. An unlisted material such as "glass" gets
    // the same values as dirt with known false, so the result can be used either way and the flag
    // tells the caller to report it.
    const Case cases[] = {
        {"dirt", 0, "", 1.0f, 255, true},          {"wood", 1, "", 1.5f, 255, true},
        {"stone", 2, "/rock_hit", 2.0f, 255, true}, {"rock", 2, "/rock_hit", 2.0f, 255, true},
        {"tech", 3, "", 1.0f, 255, true},          {"flesh", 4, "/BodyGibFall", 1.0f, 15, true},
        {"bone", 5, "/bone_fall", 1.0f, 255, true}, {"zombie", 6, "/BodyGibFall", 1.0f, 15, true},
        {"plant", 7, "", 0.5f, 255, true},         {"charcoal", 8, "", 1.0f, 255, true},
        {"stone_and_wood", 1, "", 1.5f, 255, true}, {"glass", 0, "", 1.0f, 255, false},
    };
    for (const Case& c : cases) {
        const GibMaterial m = gibMaterial(c.material);
        EXPECT_EQ(m.style, c.style) << c.material;
        EXPECT_EQ(std::string(m.sound), c.sound) << c.material;
        EXPECT_FLOAT_EQ(m.gravity, c.gravity) << c.material;
        EXPECT_EQ(m.emitEffect, c.emit) << c.material;
        EXPECT_EQ(m.known, c.known) << c.material;
    }
}

TEST(SpriteGibs, AnUnknownMaterialReadForEveryBlobPrintsABoundedLine)
{
    orvtest::CapturingConsole console;
    // The console is a local that the global pointer now refers to, so the pointer is cleared
    // again before the test can return.
    setConsole(&console);
    const u32 plasma = getHashedStringTable().add("plasma");
    for (int i = 0; i < 10000; ++i) {
        CBitStream config;
        config.write_u32(plasma);
        config.write_u8(3);  // count
        config.write_u16(0); // no frames
        config.write_u32(0); // spare
        config.write_f32(0); // offset
        config.write_f32(0);
        config.ResetBitIndex();
        GibRecord record;
        // An unknown material is no read failure. The fields after it are still read, as the count
        // of 3 shows.
        EXPECT_TRUE(record.Read(config, "predefined"));
        EXPECT_EQ(record.count, 3);
    }
    setConsole(nullptr);
    const std::vector<std::string> texts = console.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "unknown gib type plasma");
    EXPECT_LE(texts.size(), 2u) << console.allText().substr(0, 400);
}

TEST(SpriteGibs, SpawningDrawsVelocitiesAroundTheBlobsAndCountsByRecordOrCaller)
{
    GibRecord record;
    record.kind = GibKind::staticParticle;
    record.count = 3;
    std::vector<Vec2f> velocities;
    // The hook is shared by the whole process and this lambda refers to a local vector, so the
    // default hooks must be put back before the test ends.
    gibParticles().makeGibParticle = [&](const std::string&, Vec2f, Vec2f v, u8, u8, Vec2f, f32, u8,
                                         const std::string&) { velocities.push_back(v); };
    // A count of -1 from the caller means the record's own count, here 3. The blob's velocity is
    // zero, so what is checked below is the random spread alone: from -2 up to, but not including,
    // 2 on each axis.
    record.Spawn(-1, Vec2f(0, 0), Vec2f(0, 0), 1.0f);
    EXPECT_EQ(velocities.size(), 3u);
    for (Vec2f v : velocities) {
        EXPECT_GE(v.X, -2.0f);
        EXPECT_LT(v.X, 2.0f);
        EXPECT_GE(v.Y, -2.0f);
        EXPECT_LT(v.Y, 2.0f);
    }
    record.count = 0;
    // With a record count of 0 the -1 yields no particles, so the three from the first call remain
    // the total.
    record.Spawn(-1, Vec2f(0, 0), Vec2f(0, 0), 1.0f);
    EXPECT_EQ(velocities.size(), 3u);
    gibParticles() = GibParticles{};
}

struct SpriteWorld : ComponentWorld
{
    CSprite* sprite(SpriteStream& config)
    {
        // The blob stands at (40, 40), the place that the depth test later finds in the sprite's
        // matrix. A failed spawn gives null, which the tests check before they use the sprite.
        CBlob* blob = spawn(runner, Vec2f(40, 40));
        config.stream.ResetBitIndex();
        return blob ? new CSprite(config.stream, blob) : nullptr;
    }
};

TEST_F(SpriteWorld, APredefinedGibReadsItsMaterialAndANameWithoutKindReadsNothing)
{
    SpriteStream s;
    s.head().name("*start*").name("gib_predefined").name("wood");
    // After the material come a u8 count, a u16 number of frames, the frames, a spare u32 and the
    // offset as two floats. Gib frames are one byte each, unlike the u16 frames of an animation.
    s.stream.write_u8(3);
    s.stream.write_u16(2);
    s.stream.write_u8(1);
    s.stream.write_u8(2);
    s.stream.write_u32(0);
    s.stream.write_f32(1.0f);
    s.stream.write_f32(-1.0f);
    // "plain" names no kind, so no fields follow it and the reader takes the next name at once. It
    // still adds a record, of kind none. The last "none" stands where the animation list would
    // start and means there is no list.
    s.name("plain").name("*end*").name("none");
    CSprite* sp = sprite(s);
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(sp->gibs.size(), 2u);
    const GibRecord& wood = sp->gibs[0];
    EXPECT_EQ(wood.kind, GibKind::predefined);
    EXPECT_EQ(wood.style, 1);
    EXPECT_FLOAT_EQ(wood.gravity, 1.5f);
    EXPECT_EQ(wood.sound, "");
    // The texture and the 8 by 8 frame size are not in the stream; a predefined gib brings them
    // along, as it does the style and gravity of its material.
    EXPECT_EQ(wood.texture, "Entities/Effects/Sprites/GenericGibs.png");
    EXPECT_EQ(wood.frameWidth, 8u);
    EXPECT_EQ(wood.frameHeight, 8u);
    EXPECT_EQ(wood.count, 3);
    EXPECT_EQ(wood.frames, (std::vector<u8>{1, 2}));
    EXPECT_EQ(wood.offset, Vec2f(1.0f, -1.0f));
    EXPECT_EQ(sp->gibs[1].kind, GibKind::none);
    EXPECT_EQ(sp->currentAnimation(), nullptr);
}

TEST_F(SpriteWorld, ListsEndAtTheirMarkerOrAtTheEndOfTheStream)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*build)(SpriteStream&);
        size_t gibs;
        int animations;
        bool warned;
    };
    const Case cases[] = {
        {"start then end is empty",
         [](SpriteStream& s) { s.head().name("*start*").name("*end*").name("*start*").name("*end*"); }, 0, 0, false},
        {"a gibs marker that is not start means no gibs",
         [](SpriteStream& s) { s.head().name("none").name("*start*").animation("a", 1, true, {1}).name("*end*"); },
         0, 1, false},
        {"gib list without end",
         [](SpriteStream& s) { s.head().name("*start*").name("plain").name("other"); }, 2, 0, true},
        {"animation list without end",
         [](SpriteStream& s) {
             s.head().name("x").name("*start*").animation("a", 1, true, {1, 2}).animation("b", 2, false, {3});
         },
         0, 2, true},
        {"stream ends inside the frames",
         [](SpriteStream& s) {
             s.head().name("x").name("*start*").name("c");
             s.stream.write_u16(1);
             s.stream.write_u8(1);
             // The count promises 60000 frames, but only one follows. Reading has to stop with the
             // stream, and the animation begun stays in the table.
             s.stream.write_u16(60000);
             s.stream.write_u16(7);
         },
         0, 1, true},
        {"empty stream", [](SpriteStream&) {}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SpriteStream s;
        c.build(s);
        // A warning left by an earlier case would otherwise satisfy a later one that expects its
        // own.
        console.printed.clear();
        CSprite* sp = sprite(s);
        ASSERT_NE(sp, nullptr) << c.what;
        EXPECT_EQ(sp->gibs.size(), c.gibs) << c.what;
        int animations = 0;
        for (const char* n : {"a", "b", "c"})
            animations += sp->getAnimation(n) ? 1 : 0;
        EXPECT_EQ(animations, c.animations) << c.what;
        EXPECT_EQ(console.saw("without its *end*"), c.warned) << c.what;
    }
}

TEST_F(SpriteWorld, TheFirstConfiguredAnimationIsCurrentAndTheFirstOfEqualNamesStays)
{
    SpriteStream s;
    s.head().name("x").name("*start*");
    // The second "walk", with time 9, is read but not kept. "walk" is current and getFrame gives
    // its first frame, 4, before any update has run.
    s.animation("walk", 3, true, {4, 5, 6}).animation("jump", 1, false, {1}).animation("walk", 9, false, {9});
    s.name("*end*");
    CSprite* sp = sprite(s);
    ASSERT_NE(sp, nullptr);
    ASSERT_NE(sp->currentAnimation(), nullptr);
    EXPECT_EQ(sp->currentAnimation()->name, "walk");
    EXPECT_EQ(sp->getAnimation("walk")->time, 3);
    EXPECT_EQ(sp->getFrame(), 4);
    EXPECT_EQ(sp->consts.frameWidth, 16);
    EXPECT_EQ(sp->getFrameWidth(), 16);
}

TEST_F(SpriteWorld, LayersSitAboveTheSpriteAndFollowItsDepth)
{
    SpriteStream s;
    // Two markers that are not *start* give a sprite with neither gibs nor animations.
    s.head().name("x").name("x");
    CSprite* sp = sprite(s);
    ASSERT_NE(sp, nullptr);
    CSpriteLayer* layer = sp->addSpriteLayer("arm", "Arm.png", 8, 8);
    sp->UpdateTranslation();
    for (const SpriteVertex& v : sp->quad.vertices)
        EXPECT_FLOAT_EQ(v.z, 0.0f);
    for (const SpriteVertex& v : layer->quad.vertices)
        EXPECT_FLOAT_EQ(v.z, 0.1f);
    // The layer keeps its distance of 0.1 above the sprite: depth 5 puts its corners at 5.1, and
    // parentZ holds the sprite's 5.
    sp->SetZ(5.0f);
    sp->UpdateTranslation();
    for (const SpriteVertex& v : sp->quad.vertices)
        EXPECT_FLOAT_EQ(v.z, 5.0f);
    for (const SpriteVertex& v : layer->quad.vertices)
        EXPECT_FLOAT_EQ(v.z, 5.1f);
    EXPECT_FLOAT_EQ(layer->parentZ, 5.0f);
    // The sprite's matrix carries the blob's place and the depth.
    EXPECT_FLOAT_EQ(sp->quad.matrix.m[12], 40.0f);
    EXPECT_FLOAT_EQ(sp->quad.matrix.m[13], 40.0f);
    EXPECT_FLOAT_EQ(sp->quad.matrix.m[14], 5.0f);
}

TEST_F(SpriteWorld, RotateAllByReplacesTheRecordedRotationWhileTheMatrixAddsUp)
{
    SpriteStream s;
    s.head().name("x").name("x");
    CSprite* sp = sprite(s);
    ASSERT_NE(sp, nullptr);
    sp->RotateAllBy(30.0f, Vec2f(0, 0));
    sp->RotateAllBy(15.0f, Vec2f(0, 0));
    // The recorded angle is that of the last call alone, 15 and not 45. Whoever needs the full
    // turn must take it from the matrix.
    EXPECT_FLOAT_EQ(sp->getWorldRotation(), 15.0f);
    // The first column holds cos 45 and sin 45.
    EXPECT_NEAR(sp->worldMatrix.m[0], 0.70710677f, 1e-5);
    EXPECT_NEAR(sp->worldMatrix.m[1], 0.70710677f, 1e-5);

    // Around a point: world x T(-around) x R x T(+around) takes the origin
    // to (10, 0), turns it to (0, 10) and moves it to (-10, 10).
    sp->ResetWorldTransform();
    sp->RotateAllBy(90.0f, Vec2f(10, 0));
    EXPECT_NEAR(sp->worldMatrix.m[12], -10.0f, 1e-4);
    EXPECT_NEAR(sp->worldMatrix.m[13], 10.0f, 1e-4);
    // A point closer than about 0.0316 counts as the origin.
    sp->ResetWorldTransform();
    // 0.03 squared is 0.0009, just under 0.001, whose root is the 0.0316 above. The point is
    // ignored but the turn still happens; taken into account, it would have left about (-0.03,
    // 0.03).
    sp->RotateAllBy(90.0f, Vec2f(0.03f, 0));
    EXPECT_FLOAT_EQ(sp->worldMatrix.m[12], 0.0f);
    EXPECT_FLOAT_EQ(sp->worldMatrix.m[13], 0.0f);
    EXPECT_NEAR(sp->getWorldRotation(), 90.0f, 1e-6);
    // No reset is needed before this call: the record is replaced, so 180 is expected and not 270.
    // The angle is recorded in degrees even when it is given in radians.
    sp->RotateAllByRadians(3.1415927f, Vec2f(0, 0));
    EXPECT_NEAR(sp->getWorldRotation(), 180.0f, 1e-3);
}

TEST_F(SpriteWorld, TurningTheSpriteFlipsTheLayersThatFollowIt)
{
    SpriteStream s;
    s.head().name("x").name("x");
    CSprite* sp = sprite(s);
    ASSERT_NE(sp, nullptr);
    CSpriteLayer* follows = sp->addSpriteLayer("follows", "A.png", 8, 8);
    CSpriteLayer* ignores = sp->addSpriteLayer("ignores", "B.png", 8, 8);
    // Set before the sprite turns, because the sprite passes its facing on to its layers during
    // SetFacingLeft.
    ignores->ignoreParentFacing = true;
    sp->SetFacingLeft(true);
    EXPECT_TRUE(sp->isFacingLeft());
    EXPECT_TRUE(follows->isFacingLeft());
    EXPECT_FALSE(ignores->isFacingLeft());
}

TEST_F(SpriteWorld, ARemovedLayerLivesOnWhileAHandleHoldsIt)
{
    SpriteStream s;
    s.head().name("x").name("x");
    CSprite* sp = sprite(s);
    ASSERT_NE(sp, nullptr);
    // Taken after the sprite is made, since a sprite counts as a live layer itself.
    const long long before = CSpriteLayer::liveCount();
    CSpriteLayer* first = sp->addSpriteLayer("twin", "A.png", 8, 8);
    CSpriteLayer* second = sp->addSpriteLayer("twin", "B.png", 8, 8);
    EXPECT_EQ(sp->getSpriteLayer("twin"), first);
    EXPECT_EQ(sp->getSpriteLayerCount(), 2);
    first->AddRef(); // a script's handle
    // Only the first layer of the name leaves the list; the second moves to index 0. The sprite
    // gives up its reference, but the script's handle keeps the removed layer counted and usable
    // until its Release below.
    EXPECT_TRUE(sp->RemoveSpriteLayer("twin"));
    EXPECT_EQ(sp->getSpriteLayerCount(), 1);
    EXPECT_EQ(sp->getSpriteLayer(0), second);
    EXPECT_EQ(CSpriteLayer::liveCount(), before + 2);
    first->SetRelativeZ(3.0f);
    EXPECT_FLOAT_EQ(first->getRelativeZ(), 3.0f);
    first->Release();
    EXPECT_EQ(CSpriteLayer::liveCount(), before + 1);
    EXPECT_FALSE(sp->RemoveSpriteLayer("twin"));
}

TEST_F(SpriteWorld, WithoutAVideoDriverUpdatesNeitherAnimateNorGibAndTheLightLayerStaysAbsent)
{
    SpriteStream s;
    s.head().name("x").name("*start*").animation("walk", 1, true, {4, 5, 6}).name("*end*");
    CSprite* sp = sprite(s);
    ASSERT_NE(sp, nullptr);
    for (int i = 0; i < 3; ++i)
        sp->Update();
    EXPECT_EQ(sp->getFrameIndex(), 0);
    sp->Gib();
    EXPECT_TRUE(sp->vars.gibbed);
    // The qualified call asks the base class's isActive directly, so an override in the sprite
    // would not be consulted. Gibbing marks the sprite but leaves the component active.
    EXPECT_TRUE(sp->CBlobComponent::isActive());
    // Clears the bound's memory of earlier lines, so that the message expected next is not held
    // back.
    resetRefusalLines();
    EXPECT_EQ(sp->getOrCreateLightLayer("Missing/light.png"), nullptr);
    EXPECT_TRUE(console.saw("Light texture Missing/light.png not found!"));
    // A script switching a light on every tick asks again each time: the
    // line goes out rate-bounded.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(sp->getOrCreateLightLayer("Missing/light.png"), nullptr);
    // Counts over all 51 requests, the single one above included.
    size_t lines = 0;
    for (const std::string& text : console.texts())
        lines += text.find("not found!") != std::string::npos;
    EXPECT_LE(lines, 2u);
}

} // namespace

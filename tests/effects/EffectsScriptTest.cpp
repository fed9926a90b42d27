// Particles and sound as scripts see them: checked particle handles, the
// sound functions' draws from the shared generator, getFileVariation at the
// ends of the int range, emit-effect ids and their clash line, the mixer's
// index checks.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/Random.h"
#include "effects/CustomEmitEffects.h"
#include "effects/Particles.h"
#include "effects/SoundManager.h"
#include "map/MapHostServices.h"
#include "script/ScriptTestHost.h"
#include "support/FieldWrites.h"

using scripttest::recorded;

namespace {

// The 47 declared fields of a particle, at a record.
std::vector<fieldwrites::Field> particleFields(CParticle& p)
{
    // Each entry joins a script type and field name to the address of the C++ field. The type and
    // name go into generated script statements, the address is used to look at memory, so the
    // table is usable only while p exists. A field missing here is simply not tested.
    return {{"u8", "frame", &p.frame},
            {"u8", "framesize", &p.framesize},
            {"u8", "animated", &p.animated},
            {"u8", "style", &p.style},
            {"f32", "framestep", &p.framestep},
            {"f32", "stylestep", &p.stylestep},
            {"Vec2f", "position", &p.position},
            {"Vec2f", "oldposition", &p.oldposition},
            {"Vec2f", "velocity", &p.velocity},
            {"Vec2f", "oldvelocity", &p.oldvelocity},
            {"Vec2f", "initpos", &p.initpos},
            {"Vec2f", "tilepos", &p.tilepos},
            {"Vec2f", "oldtilepos", &p.oldtilepos},
            {"f32", "Z", &p.Z},
            {"f32", "slide", &p.slide},
            {"f32", "damping", &p.damping},
            {"f32", "bounce", &p.bounce},
            {"f32", "mass", &p.mass},
            {"f32", "waterdamping", &p.waterdamping},
            {"Vec2f", "gravity", &p.gravity},
            {"bool", "collides", &p.collides},
            {"bool", "diesoncollide", &p.diesoncollide},
            {"bool", "resting", &p.resting},
            {"bool", "diesonanimate", &p.diesonanimate},
            {"bool", "fastcollision", &p.fastcollision},
            {"bool", "rotates", &p.rotates},
            {"bool", "stretches", &p.stretches},
            {"bool", "freerotation", &p.freerotation},
            {"Vec2f", "rotation", &p.rotation},
            {"u16", "freerotationscale", &p.freerotationscale},
            {"s16", "timeout", &p.timeout},
            {"s16", "alivetime", &p.alivetime},
            {"bool", "outofbounds", &p.outofbounds},
            {"bool", "pickable", &p.pickable},
            {"u8", "deadeffect", &p.deadeffect},
            {"u8", "emiteffect", &p.emiteffect},
            {"f32", "windaffect", &p.windaffect},
            {"f32", "damage", &p.damage},
            {"bool", "standardcollision", &p.standardcollision},
            {"f32", "scale", &p.scale},
            {"f32", "growth", &p.growth},
            {"SColor", "colour", &p.colour},
            {"bool", "fadeout", &p.fadeout},
            {"f32", "width", &p.width},
            {"f32", "height", &p.height},
            {"bool", "lighting", &p.lighting},
            {"SColor", "forcecolor", &p.forcecolor}};
}

class EffectsScript : public scripttest::ScriptHostTest
{
protected:
    // The driver hook and the particle pool are shared by the whole process. Without the reset,
    // later tests would find a video driver and leftover particles.
    void TearDown() override
    {
        mapHostServices().hasVideoDriver = nullptr;
        particlePool().Reset();
        scripttest::ScriptHostTest::TearDown();
    }
    // A failed load is reported here but does not end the test, so callers check the returned
    // pointer themselves. Clearing the record last drops anything recorded during loading.
    CScriptFile* load(const std::string& code)
    {
        write("Scripts/effects.as", code);
        start();
        CScriptFile* file = manager().FindOrCreateScript("effects");
        EXPECT_TRUE(file && !file->broken) << console->joined();
        recorded().clear();
        return file;
    }
};

TEST_F(EffectsScript, SoundCallsReturnNullAndPlayAtAPositionTakesOneStep)
{
    CScriptFile* file = load(R"(
void main()
{
	record(Sound::getMixer() is null ? 1 : 0);
	record(getMixer() is null ? 1 : 0);
	record(Sound::Play("Sounds/a.ogg") is null ? 1 : 0);
	record(Sound::isTooFar(Vec2f(0, 0)) ? 1 : 0);
	Sound::SetCutOff(77.0f);
	Sound::SetListenerPosition(Vec2f(3, 4));
	record(Sound::CreateEchoFilter() is null ? 1 : 0);
	record(Sound::CreateSpeech("x") is null ? 1 : 0);
}
void twoPlays()
{
	Sound::Play("Sounds/a.ogg", Vec2f(1, 2));
	Sound::Play("Sounds/b.ogg", Vec2f(3, 4));
}
)");
    ASSERT_TRUE(file);
    // The script is never handed this object, yet its cut-off and listener calls are read back
    // from it below, so it has to exist before main is called.
    CSoundManager sound;
    file->CallByDecl("void main()");
    // Five null handles, and in fourth place isTooFar, which is asked before the script sets the
    // cut-off distance.
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(sound.cutOffDistance, 77.0f);
    EXPECT_TRUE(sound.listenerOverride);
    // A copy of the shared generator, taken after main so that earlier draws do not count. Stepped
    // twice, it is where the real one must stand after two positioned plays. Comparing all four
    // state words exposes an extra draw as well as a missing one.
    Random expected(engineRandom());
    expected.Next();
    expected.Next();
    file->CallByDecl("void twoPlays()");
    const Random& now = engineRandom();
    EXPECT_EQ(now.x, expected.x);
    EXPECT_EQ(now.y, expected.y);
    EXPECT_EQ(now.z, expected.z);
    EXPECT_EQ(now.w, expected.w);
}

// Every declared field of a particle, written in each form its type allows:
// the record's field changes in place; once the particle has died the same
// writes reach only its own dead record (which stays out of reuse while the
// script holds it), never the slot's next occupant.
TEST_F(EffectsScript, EveryFieldIsWrittenInPlaceAndAKeptHandleNeverReachesTheNextOccupant)
{
    // A video driver, so that ParticleRaw hands a particle out.
    mapHostServices().hasVideoDriver = [] { return true; };
    CParticlePool& pool = particlePool();
    // Only the types and names of the probe's table are used, to build the script text. The
    // addresses of the real record come from a second table once the script holds a particle.
    CParticle probe;
    const std::vector<fieldwrites::Field> declared = particleFields(probe);
    ASSERT_EQ(declared.size(), 47u);
    CScriptFile* file = load(R"(
CParticle@ kept;
void take()
{
	@kept = ParticleRaw();
	record(kept is null ? 0 : 1);
}
void writeAll()
{
)" + fieldwrites::statements("kept", declared) + R"(
}
void more()
{
	kept.framesize = 0;
	record(kept.framesize);
	kept.setRenderStyle(RenderStyle::additive);
	Particle_SetCollideSound(kept, "x.ogg");
	CParticle@ other = kept;
	record(other is kept ? 1 : 0);
}
void drop() { @kept = null; }
)");
    ASSERT_TRUE(file);
    file->CallByDecl("void take()");
    ASSERT_EQ(recorded(), (std::vector<long long>{1}));
    CParticle* p = nullptr;
    // The script keeps its handle to itself, so the record is found by its state: a live slot
    // carries its own position as index, a dead one -1, and a single script reference marks the
    // one taken.
    for (s32 i = 0; i < pool.highwater && !p; ++i)
        if (pool.slot(i)->index == i && pool.slot(i)->scriptRefs == 1)
            p = pool.slot(i);
    ASSERT_NE(p, nullptr);
    {
        const std::vector<fieldwrites::Field> fields = particleFields(*p);
        // The snapshot has to be taken before the script runs, as it is what the written fields
        // are held against afterwards.
        const fieldwrites::Snapshot before(fields);
        ASSERT_TRUE(file->CallByDecl("void writeAll()")) << console->joined();
        before.expectWritten();
    }
    recorded().clear();
    file->CallByDecl("void more()");
    // A frame size of 0 is the script's to write: the update reads it as one row.
    EXPECT_EQ(recorded(), (std::vector<long long>{0, 1}));
    EXPECT_EQ(p->framesize, 0);
    // The script passed the handle to a native function and held it in a second local variable,
    // and the count must still come back to the one global handle.
    EXPECT_EQ(p->scriptRefs, 1u) << "the natives give back the references they were handed";

    // The particle dies; the script keeps its handle.
    pool.Release(p);
    CParticle* next = pool.Allocate();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, p) << "a record a script holds is not handed out again";
    // 33 is a marker in the live particle. If writes through the kept handle reached it, the
    // timeout would change, and so would the fields checked below for the values of a fresh
    // particle.
    next->timeout = 33;
    {
        const std::vector<fieldwrites::Field> fields = particleFields(*p);
        const fieldwrites::Snapshot before(fields);
        ASSERT_TRUE(file->CallByDecl("void writeAll()")) << console->joined();
        before.expectWritten();
    }
    recorded().clear();
    file->CallByDecl("void more()");
    EXPECT_EQ(p->index, -1) << "still dead";
    EXPECT_EQ(next->timeout, 33);
    EXPECT_EQ(next->position, Vec2f(0, 0));
    EXPECT_EQ(next->velocity, Vec2f(0, 0));
    EXPECT_EQ(next->frame, 0);
    EXPECT_EQ(next->colour.color, 0u);
    EXPECT_FALSE(next->collides);
    EXPECT_EQ(next->scriptRefs, 0u);
    // Every particle dies at once: the held record stays held.
    pool.Reset();
    // The count must survive the reset, because the script still gives its reference back later.
    // Had it been set to 0, drop() would take it below zero.
    EXPECT_EQ(p->scriptRefs, 1u);
    ASSERT_TRUE(file->CallByDecl("void writeAll()"));
    // Let go, the slot is free again.
    file->CallByDecl("void drop()");
    EXPECT_EQ(p->scriptRefs, 0u);
    bool reused = false;
    // The freed record need not be the next one handed out, so the pool is drained until it turns
    // up. Capacity bounds the loop, and a null result means the pool is full.
    for (s32 i = 0; i < pool.capacity && !reused; ++i) {
        CParticle* q = pool.Allocate();
        if (!q)
            break;
        reused = q == p;
    }
    EXPECT_TRUE(reused);
}

TEST_F(EffectsScript, FileVariationsAtTheEndsOfTheIntRange)
{
    CScriptFile* file = load(R"(
void main()
{
	string v = getFileVariation("Sounds/dig?.ogg", 1, 3);
	record(v.substr(0, 10) == "Sounds/dig" && v.substr(11) == ".ogg" ? 1 : 0);
	record(v[10] - 48);
	record(getFileVariation("?", 1, 3) == "?" ? 1 : 0);
	record(getFileVariation("?ab", 1, 3) == "?ab" ? 1 : 0);
	record(getFileVariation("a?b?", 7, 2)[3] - 48);
	record(getFileVariation("a?b?", 7, 2)[1]);
	// The whole span of ints: neither overflows, the digit is one byte.
	record(getFileVariation("ab?", -2147483647 - 1, 2147483647).length());
	record(getFileVariation("ab?", 2147483647, -2147483647 - 1).length());
}
)");
    ASSERT_TRUE(file);
    file->CallByDecl("void main()");
    // Stops here if the script broke off early, since the checks below index the list directly.
    ASSERT_EQ(recorded().size(), 8u);
    EXPECT_EQ(recorded()[0], 1);
    // The digit is drawn at random, so only its range can be checked. The script subtracts 48, the
    // character code of 0.
    EXPECT_GE(recorded()[1], 1);
    EXPECT_LE(recorded()[1], 3);
    // A question mark that opens the text is not replaced, whether it stands alone or has text
    // after it.
    EXPECT_EQ(recorded()[2], 1);
    EXPECT_EQ(recorded()[3], 1);
    // Bounds the wrong way round, 7 and 2, give the first of them. Only the last question mark is
    // replaced, so the one at position 1 is still there in the next check.
    EXPECT_EQ(recorded()[4], 7);
    EXPECT_EQ(recorded()[5], '?');
    // A zero byte ends the text there; otherwise the length stays.
    EXPECT_LE(recorded()[6], 3);
    EXPECT_LE(recorded()[7], 3);
    // In C++ the string keeps its three characters even if the drawn byte is zero, because its
    // size is stored and not found by looking for an end mark.
    EXPECT_EQ(getFileVariation("ab?", INT_MAX, INT_MIN).size(), 3u);
}

TEST_F(EffectsScript, EmitEffectIdsAndTheClashLine)
{
    CScriptFile* file = load(R"(
void main()
{
	record(GetCustomEmitEffectID(""));
	SetupCustomEmitEffect("sparkle", "Sparkle.as", "spark", 2, 3, 100);
	record(CustomEmitEffectExists("sparkle") ? 1 : 0);
	record(CustomEmitEffectExists("sparkles") ? 1 : 0);
	record(particles_material);
	record(int(particles_gravity.y * 100));
}
)");
    ASSERT_TRUE(file);
    file->CallByDecl("void main()");
    // 111 is the id of the empty name. The longer name "sparkles" must not count as existing
    // because "sparkle" does. 25 is the vertical gravity of about 0.25 times 100.
    EXPECT_EQ(recorded(), (std::vector<long long>{111, 1, 0, 0, 25}));
    // Two names that share an id.
    std::string a = "clash0", b;
    // Looks for a second name with the same id instead of naming one, so the test does not depend
    // on how ids are computed. b stays empty if no name matches.
    for (int i = 1; b.empty() && i < 100000; ++i) {
        const std::string n = "clash" + std::to_string(i);
        if (CustomEmitEffectID(n) == CustomEmitEffectID(a))
            b = n;
    }
    ASSERT_FALSE(b.empty());
    SetupCustomEmitEffect(a, "A.as", "fa", 1, 0, 10);
    SetupCustomEmitEffect(b, "B.as", "fb", 1, 0, 10);
    EXPECT_NE(console->joined().find("ERROR: id clash in SetupCustomEmitEffect - choose a different name for " + a +
                                     " or " + b),
              std::string::npos)
        << console->joined();
    EXPECT_TRUE(CustomEmitEffectExists(a));
    EXPECT_FALSE(CustomEmitEffectExists(b));
    // The first name keeps the id. Looking up the refused name's id finds the effect of a, whose
    // script function is fa, so an id alone does not prove which name it belongs to.
    EXPECT_EQ(findCustomEmitEffect(CustomEmitEffectID(b))->declaration, "void fa(CParticle@ p)");

    // A thousand names at once (most of them clash with an earlier one): at
    // most one more clash line (the 5-second bound could have passed).
    console->lines.clear();
    for (int i = 0; i < 1000; ++i)
        SetupCustomEmitEffect("flood" + std::to_string(i), "F.as", "f", 1, 0, 10);
    size_t clashes = 0;
    for (const auto& line : console->lines)
        clashes += line.text.find("id clash in SetupCustomEmitEffect") != std::string::npos;
    EXPECT_LE(clashes, 1u) << console->joined();
}

TEST(Mixer, QueueingAndIndexChecks)
{
    CMixer mixer;
    MixerTrack one;
    one.tag = 5;
    mixer.tracks.push_back(&one);
    EXPECT_FALSE(mixer.PlayRandom(9));
    // The value before any track was added; a tag that no track carries leaves it as it is.
    EXPECT_EQ(mixer.getLastAddedTag(), 0xFFFFFFFFu);
    EXPECT_TRUE(mixer.PlayRandom(5));
    EXPECT_EQ(mixer.getLastAddedTag(), 5u);
    EXPECT_TRUE(mixer.isPlaying(5));
    EXPECT_FALSE(mixer.FadeInRandom(5, 1.0f)); // already pending
    // The track is moved from pending to playing by hand, in place of the mixer's own update,
    // which this test does not run.
    mixer.pendingTracks.clear();
    mixer.playingTracks.push_back(&one);
    EXPECT_TRUE(mixer.Stop(5));
    // Stop reports success, yet the track stays on the playing list. StopAll further down is what
    // empties it.
    EXPECT_EQ(mixer.getPlayingCount(), 1);
    EXPECT_EQ(mixer.getPlayingTag(0), 5u);
    // An index outside the list gives tag 0, unlike the last added tag, which starts at
    // 0xFFFFFFFF.
    EXPECT_EQ(mixer.getPlayingTag(-1), 0u);
    EXPECT_EQ(mixer.getPlayingTag(1), 0u);
    EXPECT_EQ(mixer.getPlayingTag(INT_MIN), 0u);
    mixer.StopAll();
    EXPECT_EQ(mixer.getPlayingCount(), 0);
    EXPECT_TRUE(one.queue.empty());
    // Locals are destroyed in reverse order, so the track goes before the mixer. Emptying the list
    // keeps the mixer's destructor from meeting a pointer to it.
    mixer.tracks.clear();
    // The pitch is random, so the upper bound is sampled many times and not proved.
    for (int i = 0; i < 200; ++i)
        EXPECT_LE(RandomSoundPitch(), 1.0201f);
}

} // namespace

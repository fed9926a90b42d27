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

using scripttest::recorded;

namespace {

class EffectsScript : public scripttest::ScriptHostTest
{
protected:
    void TearDown() override
    {
        mapHostServices().hasVideoDriver = nullptr;
        particlePool().Reset();
        scripttest::ScriptHostTest::TearDown();
    }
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
    CSoundManager sound;
    file->CallByDecl("void main()");
    EXPECT_EQ(recorded(), (std::vector<long long>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(sound.cutOffDistance, 77.0f);
    EXPECT_TRUE(sound.listenerOverride);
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

TEST_F(EffectsScript, AParticleHandleKeptPastItsDeathReadsNothingAndWritesNothing)
{
    // A video driver, so that ParticleRaw hands a particle out.
    mapHostServices().hasVideoDriver = [] { return true; };
    CScriptFile* file = load(R"(
CParticle@ kept;
void take()
{
	@kept = ParticleRaw();
	record(kept is null ? 0 : 1);
	kept.position = Vec2f(5, 6);
	kept.framesize = 0;
	record(kept.framesize);
	record(int(kept.position.x));
}
void again()
{
	kept.position = Vec2f(50, 60);
	record(int(kept.position.x));
	record(kept.timeout);
	kept.setRenderStyle(RenderStyle::additive);
	Particle_SetCollideSound(kept, "x.ogg");
}
)");
    ASSERT_TRUE(file);
    file->CallByDecl("void take()");
    ASSERT_EQ(recorded(), (std::vector<long long>{1, 1, 5}));
    CParticlePool& pool = particlePool();
    CParticle* p = nullptr;
    for (s32 i = 0; i < pool.highwater && !p; ++i)
        if (pool.slot(i)->index == i && pool.slot(i)->position == Vec2f(5, 6))
            p = pool.slot(i);
    ASSERT_NE(p, nullptr);
    pool.Release(p);
    CParticle* next = pool.Allocate(); // the same slot, someone else's now
    ASSERT_EQ(next, p);
    next->timeout = 33;
    recorded().clear();
    file->CallByDecl("void again()");
    EXPECT_EQ(recorded(), (std::vector<long long>{0, 0}));
    EXPECT_EQ(next->position, Vec2f(0, 0));
    EXPECT_EQ(next->timeout, 33);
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
    ASSERT_EQ(recorded().size(), 8u);
    EXPECT_EQ(recorded()[0], 1);
    EXPECT_GE(recorded()[1], 1);
    EXPECT_LE(recorded()[1], 3);
    EXPECT_EQ(recorded()[2], 1);
    EXPECT_EQ(recorded()[3], 1);
    EXPECT_EQ(recorded()[4], 7);
    EXPECT_EQ(recorded()[5], '?');
    // A zero byte ends the text there; otherwise the length stays.
    EXPECT_LE(recorded()[6], 3);
    EXPECT_LE(recorded()[7], 3);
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
    EXPECT_EQ(recorded(), (std::vector<long long>{111, 1, 0, 0, 25}));
    // Two names that share an id.
    std::string a = "clash0", b;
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
    EXPECT_EQ(findCustomEmitEffect(CustomEmitEffectID(b))->declaration, "void fa(CParticle@ p)");
}

TEST(Mixer, QueueingAndIndexChecks)
{
    CMixer mixer;
    MixerTrack one;
    one.tag = 5;
    mixer.tracks.push_back(&one);
    EXPECT_FALSE(mixer.PlayRandom(9));
    EXPECT_EQ(mixer.getLastAddedTag(), 0xFFFFFFFFu);
    EXPECT_TRUE(mixer.PlayRandom(5));
    EXPECT_EQ(mixer.getLastAddedTag(), 5u);
    EXPECT_TRUE(mixer.isPlaying(5));
    EXPECT_FALSE(mixer.FadeInRandom(5, 1.0f)); // already pending
    mixer.pendingTracks.clear();
    mixer.playingTracks.push_back(&one);
    EXPECT_TRUE(mixer.Stop(5));
    EXPECT_EQ(mixer.getPlayingCount(), 1);
    EXPECT_EQ(mixer.getPlayingTag(0), 5u);
    EXPECT_EQ(mixer.getPlayingTag(-1), 0u);
    EXPECT_EQ(mixer.getPlayingTag(1), 0u);
    EXPECT_EQ(mixer.getPlayingTag(INT_MIN), 0u);
    mixer.StopAll();
    EXPECT_EQ(mixer.getPlayingCount(), 0);
    EXPECT_TRUE(one.queue.empty());
    mixer.tracks.clear();
    for (int i = 0; i < 200; ++i)
        EXPECT_LE(RandomSoundPitch(), 1.0201f);
}

} // namespace

#pragma once
// The sound manager and the music mixer. This build has no audio output:
// the manager keeps the sound settings and the listener state and answers
// scripts, but plays nothing. Its Start declines, so the scheduler never
// keeps it and its update never runs.
#include <string>
#include <vector>

#include "app/CoreTypes.h"
#include "app/Task.h"

class COverlay;

// One play request of a track.
struct MixerPlayRequest
{
    struct MixerTrack* track = nullptr;
    s32 unused = -1;
    f32 startVolume = 0;
    f32 targetVolume = 0;
    f32 fadeSeconds = 0;
};

struct MixerTrack
{
    u32 tag = 0;
    std::vector<MixerPlayRequest*> queue;
    f32 fadeLevel = 0;
};

class CMixer
{
public:
    ~CMixer();

    void StopAll();
    void ResetMixer();
    bool AddTrack(const std::string& file, u32 tag);
    bool PlayRandom(u32 tag);
    bool FadeInRandom(u32 tag, f32 seconds);
    bool FadeOut(u32 tag, f32 seconds);
    bool Stop(u32 tag);
    bool isPlaying(u32 tag) const;
    void FadeOutAll(f32, f32) {}
    void SetBeatTicks(s32) {}
    s32 getPlayingCount() const { return s32(playingTracks.size()); }
    // The tag of playing track index; 0 for an index outside the list.
    u32 getPlayingTag(s32 index) const;
    u32 getLastAddedTag() const { return lastAddedTag; }

    COverlay* debugOverlay = nullptr;
    std::vector<MixerTrack*> playingTracks;
    std::vector<MixerTrack*> tracks;
    std::vector<MixerTrack*> pendingTracks;
    u32 lastAddedTag = 0xFFFFFFFF;

private:
    MixerTrack* pickRandom(u32 tag);
    bool queue(std::vector<MixerPlayRequest*> requests);
};

class CSoundManager : public CTask
{
public:
    // Registers the nine sound properties.
    CSoundManager();
    // Creates the nine sound properties on the application console.
    void RegisterProperties();
    ~CSoundManager() override;

    bool Start() override { return false; }
    void OnPause() override {}
    void Update() override {}
    void OnResume() override {}
    void Stop() override;

    s32 soundOn = 1;
    bool started = false;
    Vec2f listenerOverridePos;
    bool listenerOverride = false;
    CMixer* mixer = nullptr;
    f32 volume = 0.25f;
    bool effectsOn = true;
    bool swapChannels = false;
    f32 cutOffDistance = 200.0f;
};

// The sound manager while it exists, else null.
CSoundManager* getSoundManager();

// The process-wide sound values.
struct SoundValues
{
    f32 s_musicvolume = 0.25f;
    s16 s_showmixer = 0;
    bool s_gamemusic = true;
    bool s_ambientmusic = false;
    bool s_menumusic = true;
};
SoundValues& soundValues();

// Draws of the engine's shared generator, one step each.
f32 RandomHundredthsInRange(f32 low, f32 high);
f32 RandomSoundPitch();
f32 RandomSoundPitchNarrow();

// A numbered variant of a file name: the last '?' (not the first character)
// becomes a digit from lowRange to hiRange, drawn from the shared generator.
std::string getFileVariation(const std::string& name, s32 lowRange, s32 hiRange);

/*
 * Keeps the sound settings, a mixer's track lists and the random picks used for sound variation.
 * Constructing the manager publishes it through a global pointer and registers its console
 * properties, which write partly into the manager and partly into one static set of values. A play
 * call on the mixer picks a track by tag, wraps it in a request and passes it to a common queue
 * step, which either attaches it to the track or frees it. The random helpers at the end draw from
 * the engine's shared generator, so each call shifts the results of later draws elsewhere.
 */
#include "effects/SoundManager.h"

#include <cmath>
#include <cstdlib>

#include "app/Overlay.h"
#include "app/Random.h"
#include "console/GameProperty.h"

namespace {
CSoundManager* g_soundManager = nullptr;

f32 sharedDraw() { return engineRandom().NextFloat(); }

void freeRequests(std::vector<MixerPlayRequest*>& requests)
{
    for (MixerPlayRequest* r : requests)
        delete r;
    requests.clear();
}

// Matches by tag, not by pointer, so two different tracks with one tag count as the same. Null
// entries are skipped.
bool holds(const std::vector<MixerTrack*>& list, u32 tag)
{
    for (const MixerTrack* t : list)
        if (t && t->tag == tag)
            return true;
    return false;
}
} // namespace

CSoundManager* getSoundManager() { return g_soundManager; }

SoundValues& soundValues()
{
    // Built on the first call and kept until the process ends, so the field addresses given to the
    // properties outlive the manager.
    static SoundValues values;
    return values;
}

CSoundManager::CSoundManager()
{
    // The newest manager takes the global pointer, even if another one exists.
    g_soundManager = this;
    RegisterProperties();
}

void CSoundManager::RegisterProperties()
{
    SoundValues& v = soundValues();
    // soundOn, volume, effectsOn and swapChannels are fields of this object, so their addresses
    // are good only while it lives.
    addGameProperty<CGamePropertyInt32>("s_soundon", &soundOn, 1, "s_soundon [0/1]. Ex. s_soundon 1",
                                        "Determines if the sound engine starts or not. Requires restart to turn sound "
                                        "on/off.");
    addGameProperty<CGamePropertyFloat>("s_volume", &volume, 0.25f, "s_volume [0.0-1.0]. Ex. s_volume 1.0",
                                        "Sets the overall sound volume.");
    addGameProperty<CGamePropertyFloat>("s_musicvolume", &v.s_musicvolume, 0.25f,
                                        "s_musicvolume [0.0-1.0]. Ex. s_musicvolume 1.0", "Sets the music volume.");
    addGameProperty<CGamePropertyBool>("s_effects", &effectsOn, true, "s_effects [0/1]. Ex. s_effects 1",
                                       "Use sound effects or not.");
    addGameProperty<CGamePropertyInt16>("s_showmixer", &v.s_showmixer, s16(0), "s_showmixer [0/1]. Ex. s_showmixer 1",
                                        "Shows the music mixer debug.");
    addGameProperty<CGamePropertyBool>("s_gamemusic", &v.s_gamemusic, true, "s_gamemusic [0/1]. Ex. s_gamemusic 1",
                                       "Plays music in game");
    addGameProperty<CGamePropertyBool>("s_ambientmusic", &v.s_ambientmusic, false,
                                       "s_ambientmusic [0/1]. Ex. s_ambientmusic 1",
                                       "Ambient music while playing game.");
    addGameProperty<CGamePropertyBool>("s_menumusic", &v.s_menumusic, true, "s_menumusic [0/1]. Ex. s_menumusic 1",
                                       "Menu music on or off.");
    addGameProperty<CGamePropertyBool>("s_swapchannels", &swapChannels, false,
                                       "s_swapchannels [0/1]. Ex. s_swapchannels 1", "Swaps audio channels.");
}

CSoundManager::~CSoundManager()
{
    delete mixer;
    mixer = nullptr;
    // A manager constructed later may own the pointer by now; it must not be cleared then.
    if (g_soundManager == this)
        g_soundManager = nullptr;
}

void CSoundManager::Stop()
{
    stopping = true;
    if (mixer) {
        delete mixer->debugOverlay;
        // The mixer's destructor deletes the overlay too, so the pointer must be null before the
        // mixer goes.
        mixer->debugOverlay = nullptr;
        delete mixer;
        // The manager's own destructor deletes the mixer again, which does nothing on null.
        mixer = nullptr;
    }
    started = false;
}

// --- Mixer -------------------------------------------------------------------

CMixer::~CMixer()
{
    StopAll();
    tracks.clear();
    lastAddedTag = 0xFFFFFFFF;
    delete debugOverlay;
}

void CMixer::StopAll()
{
    while (!playingTracks.empty()) {
        MixerTrack* track = playingTracks.front();
        // The entry leaves the list before its requests are freed, so the loop ends even when the
        // entry is null.
        playingTracks.erase(playingTracks.begin());
        if (track) {
            freeRequests(track->queue);
            tracks.push_back(track);
        }
    }
}

void CMixer::ResetMixer()
{
    StopAll();
    // Has to follow StopAll, which puts the stopped tracks back into this list.
    tracks.clear();
    lastAddedTag = 0xFFFFFFFF;
}

bool CMixer::AddTrack(const std::string&, u32) { return false; }

MixerTrack* CMixer::pickRandom(u32 tag)
{
    std::vector<MixerTrack*> found;
    for (MixerTrack* t : tracks)
        if (t && t->tag == tag)
            found.push_back(t);
    if (found.empty())
        return nullptr;
    // Reseeding from the engine's generator ties the pick to that generator rather than to earlier
    // rand calls. With no match the function has already returned and nothing is drawn.
    std::srand(engineRandom().Next());
    return found[size_t(std::rand()) % found.size()];
}

bool CMixer::queue(std::vector<MixerPlayRequest*> requests)
{
    // The empty test has to come before front() is read.
    if (requests.empty() || requests.size() > 200)
        return false;
    MixerTrack* track = requests.front()->track;
    // A null track is how a failed pickRandom arrives here. One tag can wait or play only once; a
    // refused request is freed.
    if (!track || holds(pendingTracks, track->tag) || holds(playingTracks, track->tag)) {
        freeRequests(requests);
        return false;
    }
    for (MixerPlayRequest* r : requests)
        track->queue.push_back(r);
    pendingTracks.push_back(track);
    lastAddedTag = track->tag;
    return true;
}

bool CMixer::PlayRandom(u32 tag)
{
    auto* r = new MixerPlayRequest;
    r->track = pickRandom(tag);
    // Equal start and target volumes, with fadeSeconds left at 0, mean no fade.
    r->startVolume = r->targetVolume = soundValues().s_musicvolume;
    return queue({r});
}

bool CMixer::FadeInRandom(u32 tag, f32 seconds)
{
    auto* r = new MixerPlayRequest;
    r->track = pickRandom(tag);
    r->startVolume = 0.0f;
    r->targetVolume = soundValues().s_musicvolume;
    r->fadeSeconds = seconds;
    return queue({r});
}

bool CMixer::FadeOut(u32 tag, f32) { return holds(playingTracks, tag); }

bool CMixer::Stop(u32 tag) { return holds(playingTracks, tag); }

bool CMixer::isPlaying(u32 tag) const
{
    // A playing track with a negative fade level does not count, though a pending one with the
    // same tag still does.
    for (const MixerTrack* t : playingTracks)
        if (t && t->tag == tag && t->fadeLevel >= 0.0f)
            return true;
    return holds(pendingTracks, tag);
}

u32 CMixer::getPlayingTag(s32 index) const
{
    // Checked both ways: -1 is not a huge unsigned index.
    if (index < 0 || size_t(index) >= playingTracks.size() || !playingTracks[size_t(index)])
        return 0;
    return playingTracks[size_t(index)]->tag;
}

// --- Random helpers ----------------------------------------------------------

f32 RandomHundredthsInRange(f32 low, f32 high)
{
    // The added 1 makes the high end reachable: 1.0 to 1.5 gives 51 steps, and a draw of 0.5 gives
    // step 25, so 1.25.
    s64 n = s64(std::trunc(f64(high - low) * 100.0 + 1.0));
    // A high below low leaves a single step, so the result is low.
    if (!(n >= 1))
        n = 1;
    return low + f32(s64(std::trunc(f64(n) * sharedDraw()))) / 100.0f;
}

// A draw of 0.5 gives step 4 and a pitch of 0.99.
f32 RandomSoundPitch() { return 0.95f + f32(s32(sharedDraw() * 8.0f)) / 100.0f; }

f32 RandomSoundPitchNarrow() { return 0.985f + f32(s32(sharedDraw() * 3.0f)) / 100.0f; }

std::string getFileVariation(const std::string& name, s32 lowRange, s32 hiRange)
{
    std::string copy = name;
    // Also keeps size() - 1 below from wrapping on an empty name.
    if (copy.size() < 2)
        return copy;
    size_t at = std::string::npos;
    for (size_t i = copy.size() - 1; i >= 1; --i)
        if (copy[i] == '?') {
            at = i;
            break;
        }
    if (at == std::string::npos)
        return copy;
    // 64-bit: the span of two extreme ints does not overflow.
    s64 n = s64(hiRange) - s64(lowRange) + 1;
    if (n <= 0)
        n = 1;
    // For "step?.ogg" with 1 to 3, n is 3; a draw of 0.5 adds 1 to '1' and gives "step2.ogg".
    // Values above 9 run on into the characters after '9'.
    const s64 digit = s64('0') + s64(lowRange) + s64(std::trunc(f64(n) * f64(sharedDraw())));
    copy[at] = char(u8(u64(digit) & 0xff));
    // Copying through c_str() ends the name at a zero byte, which a lowRange of -48 can produce.
    return std::string(copy.c_str());
}

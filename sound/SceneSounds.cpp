/*
 * Starts the scene's looped sounds and keeps the two waterfalls in step with the listener's
 * distance. StartSceneSounds opens the output, then loads and plays each sound, leaving the
 * numbers in the caller's SceneSoundNumbers. The caller passes the two waterfall numbers back to
 * SetWaterfallVolumes, which measures the distances and converts them to volumes.
 */
#include "SceneSounds.h"

#include <cmath>
#include <cstdlib>

#include "Sound.h"
#include "datapack/DataPack.h"

namespace {

// Where each waterfall's sound comes from: the top of its fall.
const float kWaterfallTopA[3] = {320.5f, 92.6f, 620.2f};
const float kWaterfallTopB[3] = {314.3f, 112.0f, -588.8f};

// Fetches, loads and starts one looped sound; the fetched bytes are freed at once.
int32_t LoadAndPlay(SoundFileFetch pfnFetch, const char* szName) {
    uint8_t* pBytes = nullptr;
    uint32_t nSize = 0;
    pfnFetch(szName, &pBytes, &nSize);
    int32_t nSound = LoadSample(pBytes, nSize, 0);
    free(pBytes);
    PlaySample(nSound, 1);
    return nSound;
}

}  // namespace

void StartSceneSounds(const SaverSettings& settings, const SaverSceneSettings& scene, SceneSoundNumbers* pNumbers,
                      SoundFileFetch pfnFetch) {
    if (pfnFetch == nullptr) pfnFetch = PackLoadFile;
    // Leaves before InitSound, so with both settings off the audio library is not even bound and
    // the numbers stay as the caller set them.
    if (!settings.Music && !settings.SFX) return;

    InitSound(&g_SoundState, GetDesktopWindow());
    if (g_SoundState.m_nEnabled) SetSoundVolume(&g_SoundState, static_cast<uint8_t>(settings.MusicVolume));

    if (settings.Music) pNumbers->m_nMusic = LoadAndPlay(pfnFetch, "music.ogg");
    if (settings.SFX) {
        if (scene.RainEnable && scene.RainStrenght != 0) pNumbers->m_nRain = LoadAndPlay(pfnFetch, "rain.ogg");
        // One fetch of the waterfall sound serves both copies.
        uint8_t* pBytes = nullptr;
        uint32_t nSize = 0;
        pfnFetch("water_wall.ogg", &pBytes, &nSize);
        pNumbers->m_nWaterA = LoadSample(pBytes, nSize, 0);
        pNumbers->m_nWaterB = LoadSample(pBytes, nSize, 0);
        free(pBytes);
        PlaySample(pNumbers->m_nWaterA, 1);
        // Must follow PlaySample: the volume belongs to the channel, and the sound has none until
        // it is first played.
        SetSampleVolume(pNumbers->m_nWaterA, 0);
        PlaySample(pNumbers->m_nWaterB, 1);
        SetSampleVolume(pNumbers->m_nWaterB, 0);
    }
}

int WaterfallSoundVolume(float fDistance, int32_t nMusicVolume) {
    if (fDistance > 250.0f) return 0;
    if (fDistance < 50.0f) return 100;
    // With a MusicVolume of 80, a distance of 150 gives (200 - 100) * 80 * 0.5 * 0.01 = 40; the
    // cast drops the fraction.
    return static_cast<int>((200.0 - (static_cast<double>(fDistance) - 50.0)) * nMusicVolume * 0.5 * 0.01);
}

void SetWaterfallVolumes(const float vListener[3], int32_t nSoundA, int32_t nSoundB, int32_t nMusicVolume) {
    auto distance = [vListener](const float vTop[3]) {
        float dx = vListener[0] - vTop[0], dy = vListener[1] - vTop[1], dz = vListener[2] - vTop[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    SetSampleVolume(nSoundA, WaterfallSoundVolume(distance(kWaterfallTopA), nMusicVolume));
    SetSampleVolume(nSoundB, WaterfallSoundVolume(distance(kWaterfallTopB), nMusicVolume));
}

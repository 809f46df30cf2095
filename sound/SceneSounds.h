// The park's sounds: music, rain and the two waterfalls, started once the scene is assembled, and
// the waterfall volumes that follow the listener's distance every frame.
#pragma once

#include <cstdint>

#include "settings/Settings.h"

struct SceneSoundNumbers {
    int32_t m_nMusic = -1;  // -1: not loaded
    int32_t m_nRain = -1;
    int32_t m_nWaterA = -1;
    int32_t m_nWaterB = -1;
};

// Fetches a named file of the data pack into a new malloc buffer (the data pack's PackLoadFile).
typedef int (*SoundFileFetch)(const char* szName, uint8_t** ppBytes, uint32_t* pnSize);

// Starts the sound system and the scene's sounds when Music or SFX is on: output at the
// MusicVolume, then music, rain (with rain falling) and the two waterfall copies, in that order,
// each looped, the waterfalls silent until their first distance volume.
void StartSceneSounds(const SaverSettings& settings, const SaverSceneSettings& scene, SceneSoundNumbers* pNumbers,
                      SoundFileFetch pfnFetch = nullptr);

// The volume of a waterfall heard from fDistance: 100 closer than 50, MusicVolume at 50 falling
// linearly to 0 at 250, and 0 beyond.
int WaterfallSoundVolume(float fDistance, int32_t nMusicVolume);

// Sets both waterfall sounds from the listener's distance to the waterfall tops, A at
// (320.5, 92.6, 620.2) and then B at (314.3, 112.0, -588.8); -1 or unloaded sounds are ignored.
void SetWaterfallVolumes(const float vListener[3], int32_t nSoundA, int32_t nSoundB, int32_t nMusicVolume);

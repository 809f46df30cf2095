// The sound system: one output, numbered samples loaded from memory and played looped, a volume
// per sample, and the library's output volume restored at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/win32.h"

struct SoundState {
    int32_t m_nEnabled = 1;      // 0 once the output failed to start (not for missing 3D) and after shutdown
    uint8_t m_nVolume = 100;     // the output volume to apply, 0..100
    uint8_t m_nSavedVolume = 0;  // the output volume found when the output started
};

struct SampleRecord {
    uint32_t m_hSample;   // 0 when loading failed
    bool m_bLoaded;       // m_hSample != 0
    uint32_t m_hChannel;  // 0 until first played
};

extern SoundState g_SoundState;
// The loaded sounds in load order: a sound's number is its index. Records stay for the process.
// Never destroyed: the scene's own destructor may shut the sound down after static destruction
// has begun, so the records must outlive every static object.
extern std::vector<SampleRecord>& g_SampleRecords;

// Binds the audio library and opens its output for the window.
void InitSound(SoundState* pState, HWND hWnd);
// Sets the state's volume and applies it as the library's output volume.
void SetSoundVolume(SoundState* pState, uint8_t nVolume);
// Loads a sound file from memory; returns its number, also when loading failed (-1: no record).
// The caller may free the bytes right afterwards.
int LoadSample(const void* pBytes, DWORD nLength, DWORD dwFlags);
// Starts the sound from the beginning unless it is already playing; bLoop asks for endless repetition.
void PlaySample(int nSound, int bLoop);
// Sets the volume (0..100) of the sound's channel; unknown or unloaded sounds are ignored.
void SetSampleVolume(int nSound, int nVolume);
// Restores the output volume, frees the samples, closes the output and unloads the library.
void ShutdownSound(SoundState* pState);

/*
 * Keeps the output and the numbered samples on top of the bound library. InitSound must come
 * first, since it fills the table that the other functions call through; each call tests its
 * pointer, so a missing entry point skips that step. LoadSample appends a record and returns its
 * index, and PlaySample gives the record the channel that SetSampleVolume later works on.
 * ShutdownSound undoes all this and unloads the library last.
 */
#include "Sound.h"

#include <new>

#include "BassBinding.h"

SoundState g_SoundState;
std::vector<SampleRecord>& g_SampleRecords = *new std::vector<SampleRecord>;

namespace {

// Returns null for a negative number, one past the end or a sound that failed to load. The pointer
// is good only until the next LoadSample, which may move the records.
const SampleRecord* Loaded(int nSound) {
    if (nSound < 0 || static_cast<size_t>(nSound) >= g_SampleRecords.size()) return nullptr;
    const SampleRecord& record = g_SampleRecords[static_cast<size_t>(nSound)];
    return record.m_bLoaded ? &record : nullptr;
}

}  // namespace

void InitSound(SoundState* pState, HWND hWnd) {
    BindBass();
    BOOL bStarted = g_Bass.BASS_Init != nullptr && g_Bass.BASS_Init(1, 44100, BASS_DEVICE_3D, hWnd, nullptr);
    if (bStarted) {
        if (g_Bass.BASS_Start != nullptr) g_Bass.BASS_Start();
        // Read before BASS_SetVolume changes it, because ShutdownSound puts this value back.
        if (g_Bass.BASS_GetVolume != nullptr) pState->m_nSavedVolume = static_cast<uint8_t>(g_Bass.BASS_GetVolume());
        if (pState->m_nEnabled && g_Bass.BASS_SetVolume != nullptr) g_Bass.BASS_SetVolume(pState->m_nVolume);
    } else {
        // Missing 3D support still leaves the sound system on; any other reason turns it off.
        // A library without BASS_Init counts as an output that failed to start.
        int nCode = -1;
        if (g_Bass.BASS_Init != nullptr && g_Bass.BASS_ErrorGetCode != nullptr) nCode = g_Bass.BASS_ErrorGetCode();
        if (nCode != BASS_ERROR_NO3D) pState->m_nEnabled = 0;
    }
    if (g_Bass.BASS_Set3DFactors != nullptr) g_Bass.BASS_Set3DFactors(1.0f, 1.0f, 1.0f);
    if (g_Bass.BASS_Apply3D != nullptr) g_Bass.BASS_Apply3D();
}

void SetSoundVolume(SoundState* pState, uint8_t nVolume) {
    pState->m_nVolume = nVolume;
    if (g_Bass.BASS_SetVolume != nullptr) g_Bass.BASS_SetVolume(nVolume);
}

int LoadSample(const void* pBytes, DWORD nLength, DWORD dwFlags) {
    DWORD hSample =
        g_Bass.BASS_SampleLoad != nullptr ? g_Bass.BASS_SampleLoad(TRUE, pBytes, 0, nLength, 1, dwFlags) : 0;
    try {
        // A failed load gets a record too, with handle 0 and m_bLoaded false, so the numbers keep
        // following the load order.
        g_SampleRecords.push_back(SampleRecord{hSample, hSample != 0, 0});
    } catch (const std::bad_alloc&) {
        // No record for this sound: give no number rather than the previous sound's.
        if (hSample != 0 && g_Bass.BASS_SampleFree != nullptr) g_Bass.BASS_SampleFree(hSample);
        return -1;
    }
    return static_cast<int>(g_SampleRecords.size()) - 1;
}

void PlaySample(int nSound, int bLoop) {
    if (Loaded(nSound) == nullptr) return;
    SampleRecord& record = g_SampleRecords[static_cast<size_t>(nSound)];
    if (g_Bass.BASS_SampleGetChannel == nullptr) return;
    // A playing sound is never restarted.
    if (g_Bass.BASS_ChannelIsActive != nullptr && g_Bass.BASS_ChannelIsActive(record.m_hChannel) != 0) return;
    record.m_hChannel = g_Bass.BASS_SampleGetChannel(record.m_hSample, FALSE);
    if (g_Bass.BASS_ChannelPlay != nullptr) g_Bass.BASS_ChannelPlay(record.m_hChannel, TRUE);
    if (g_Bass.BASS_ChannelSetFlags != nullptr)
        g_Bass.BASS_ChannelSetFlags(record.m_hSample, bLoop ? BASS_SAMPLE_LOOP : 0);
}

void SetSampleVolume(int nSound, int nVolume) {
    const SampleRecord* pRecord = Loaded(nSound);
    if (pRecord == nullptr || g_Bass.BASS_ChannelSetAttributes == nullptr) return;
    g_Bass.BASS_ChannelSetAttributes(pRecord->m_hChannel, -1, nVolume, -1);
}

void ShutdownSound(SoundState* pState) {
    if (pState->m_nEnabled) {
        pState->m_nVolume = pState->m_nSavedVolume;
        if (g_Bass.BASS_SetVolume != nullptr) g_Bass.BASS_SetVolume(pState->m_nVolume);
        for (const SampleRecord& record : g_SampleRecords) {
            if (g_Bass.BASS_SampleStop != nullptr) g_Bass.BASS_SampleStop(record.m_hSample);
            if (g_Bass.BASS_SampleFree != nullptr) g_Bass.BASS_SampleFree(record.m_hSample);
        }
        if (g_Bass.BASS_Stop != nullptr) g_Bass.BASS_Stop();
        if (g_Bass.BASS_Free != nullptr) g_Bass.BASS_Free();
    }
    // Comes after the calls above because it clears the table they go through. It also runs when
    // the sound was off, since InitSound binds the library before it tries the output.
    UnloadBass();
    pState->m_nEnabled = 0;
}

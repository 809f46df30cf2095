// The audio back-end: the entry points the sound system binds by name from the shared library.
// Output at 44100 Hz, in-memory compressed samples with one channel each, looping, channel volumes
// and the library's own output volume, all on the 0..100 scale. 3D calls are accepted and silent.
#pragma once

#include <cstdint>

typedef int AUDIO_BOOL;
typedef uint32_t HSAMPLE;
typedef uint32_t HCHANNEL;

// Init flags.
#define BASS_DEVICE_3D 4
// Sample and channel flags.
#define BASS_SAMPLE_LOOP 4

// Error codes reported by BASS_ErrorGetCode.
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_DEVICE 23

// Channel states reported by BASS_ChannelIsActive.
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1

extern "C" {
AUDIO_BOOL BASS_Init(int device, uint32_t freq, uint32_t flags, void* win, const void* clsid);
int BASS_ErrorGetCode();
AUDIO_BOOL BASS_Start();
AUDIO_BOOL BASS_Stop();
AUDIO_BOOL BASS_Free();
uint32_t BASS_GetVolume();
AUDIO_BOOL BASS_SetVolume(uint32_t volume);
AUDIO_BOOL BASS_Set3DFactors(float distf, float rollf, float doppf);
void BASS_Apply3D();
HSAMPLE BASS_SampleLoad(AUDIO_BOOL mem, const void* file, uint32_t offset, uint32_t length, uint32_t max,
                        uint32_t flags);
HCHANNEL BASS_SampleGetChannel(HSAMPLE handle, AUDIO_BOOL onlynew);
AUDIO_BOOL BASS_SampleStop(HSAMPLE handle);
AUDIO_BOOL BASS_SampleFree(HSAMPLE handle);
uint32_t BASS_ChannelIsActive(uint32_t handle);
AUDIO_BOOL BASS_ChannelPlay(uint32_t handle, AUDIO_BOOL restart);
AUDIO_BOOL BASS_ChannelStop(uint32_t handle);
AUDIO_BOOL BASS_ChannelSetFlags(uint32_t handle, uint32_t flags);
AUDIO_BOOL BASS_ChannelSetAttributes(uint32_t handle, int freq, int volume, int pan);
}

// A stand-in audio library for the sound system's tests: it writes one line per call to the file
// named by FAKE_AUDIO_LOG, starts at the output volume FAKE_AUDIO_VOLUME, and fails BASS_Init with
// the code in FAKE_AUDIO_INIT_ERROR when that is set. Samples whose bytes begin "BAD" fail to load.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

// Turns audio calls into text: each exported function writes its name and any logged arguments
// through Log and answers from a few globals, so a test can compare the log with an expected list.
// A sample handle leads to a channel number, and the set of playing channels ties ChannelPlay,
// ChannelIsActive and SampleStop together. C linkage and default visibility let dlsym find the
// functions by their plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

uint32_t g_nVolume = 100;
int g_nError = 0;
uint32_t g_nNextSample = 0x100;
std::set<uint32_t> g_Playing;

// Runs while the library is being loaded, so the variable must be set before that; unset leaves
// the volume at 100.
__attribute__((constructor)) void ReadSettings() {
    if (const char* sz = getenv("FAKE_AUDIO_VOLUME")) g_nVolume = static_cast<uint32_t>(atoi(sz));
}

// Opens, appends and closes for each line, so a test can read the log between two calls and after
// the library is unloaded.
__attribute__((format(printf, 1, 2))) void Log(const char* szFormat, ...) {
    const char* szPath = getenv("FAKE_AUDIO_LOG");
    if (szPath == nullptr) return;
    FILE* pFile = fopen(szPath, "a");
    if (pFile == nullptr) return;
    va_list args;
    va_start(args, szFormat);
    vfprintf(pFile, szFormat, args);
    va_end(args);
    fputc('\n', pFile);
    fclose(pFile);
}

}  // namespace

FAKE_EXPORT int BASS_Init(int device, uint32_t freq, uint32_t flags, void*, const void* clsid) {
    Log("Init %d %u %u %s", device, freq, flags, clsid == nullptr ? "null" : "class");
    const char* szError = getenv("FAKE_AUDIO_INIT_ERROR");
    if (szError != nullptr && szError[0] != '\0') {
        g_nError = atoi(szError);
        return 0;
    }
    return 1;
}
FAKE_EXPORT int BASS_ErrorGetCode() {
    Log("ErrorGetCode");
    return g_nError;
}
FAKE_EXPORT int BASS_Start() {
    Log("Start");
    return 1;
}
FAKE_EXPORT int BASS_Stop() {
    Log("Stop");
    return 1;
}
FAKE_EXPORT int BASS_Free() {
    Log("Free");
    return 1;
}
FAKE_EXPORT uint32_t BASS_GetVolume() {
    Log("GetVolume");
    return g_nVolume;
}
FAKE_EXPORT int BASS_SetVolume(uint32_t volume) {
    Log("SetVolume %u", volume);
    g_nVolume = volume;
    return 1;
}
FAKE_EXPORT int BASS_Set3DFactors(float distf, float rollf, float doppf) {
    Log("Set3DFactors %g %g %g", distf, rollf, doppf);
    return 1;
}
FAKE_EXPORT void BASS_Apply3D() { Log("Apply3D"); }
FAKE_EXPORT uint32_t BASS_SampleLoad(int mem, const void* file, uint32_t offset, uint32_t length, uint32_t max,
                                     uint32_t flags) {
    // The order matters: null is ruled out first, and the length test keeps memcmp from reading
    // past a shorter buffer. A refused load uses up no handle.
    bool bBad = file == nullptr || length == 0 || (length >= 3 && memcmp(file, "BAD", 3) == 0);
    uint32_t h = bBad ? 0 : g_nNextSample++;
    Log("SampleLoad %d %u %u %u %u -> %u", mem, offset, length, max, flags, h);
    return h;
}
FAKE_EXPORT uint32_t BASS_SampleGetChannel(uint32_t handle, int onlynew) {
    Log("SampleGetChannel %u %d", handle, onlynew);
    // Sample 256 gets channel 4352 on every request; SampleStop adds the same 0x1000 to find the
    // channel it must take out of the playing set.
    return handle + 0x1000;
}
FAKE_EXPORT uint32_t BASS_ChannelIsActive(uint32_t handle) {
    Log("ChannelIsActive %u", handle);
    return g_Playing.count(handle) ? 1 : 0;
}
FAKE_EXPORT int BASS_ChannelPlay(uint32_t handle, int restart) {
    Log("ChannelPlay %u %d", handle, restart);
    g_Playing.insert(handle);
    return 1;
}
FAKE_EXPORT int BASS_ChannelSetFlags(uint32_t handle, uint32_t flags) {
    Log("ChannelSetFlags %u %u", handle, flags);
    return 1;
}
FAKE_EXPORT int BASS_ChannelSetAttributes(uint32_t handle, int freq, int volume, int pan) {
    Log("ChannelSetAttributes %u %d %d %d", handle, freq, volume, pan);
    return 1;
}
FAKE_EXPORT int BASS_SampleStop(uint32_t handle) {
    Log("SampleStop %u", handle);
    g_Playing.erase(handle + 0x1000);
    return 1;
}
FAKE_EXPORT int BASS_SampleFree(uint32_t handle) {
    Log("SampleFree %u", handle);
    return 1;
}

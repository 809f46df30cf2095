// The audio back-end over SDL2_mixer. Every sample owns one mixer channel (the channel number is
// the sample's slot), so a sample plays at most once at a time. Looping is done by starting the
// chunk again from the mixer's end-of-channel callback, which runs inside the mixing pass, so the
// next pass of the sound continues in the same buffer with no gap, and the loop flag may change
// while the sound plays. The output volume is our own gain, applied after mixing.
#include "audio_backend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#define AUDIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxSamples = 256;
constexpr uint32_t kSampleTag = 0x10000000u;
constexpr uint32_t kChannelTag = 0x20000000u;
constexpr uint32_t kTagMask = 0xF0000000u;
constexpr uint32_t kIndexMask = 0x0FFFFFFFu;
constexpr int kGainOne = 65536;

struct Slot {
    std::atomic<Mix_Chunk*> pChunk{nullptr};
    std::atomic<bool> bLoop{false};
    std::atomic<bool> bActive{false};   // started and not yet ended or stopped
    std::atomic<bool> bHalting{false};  // a stop from the caller: the end callback must not restart it
};

Slot g_Slots[kMaxSamples];
int g_nSlotCount = 0;  // slots handed out since BASS_Init; freed slots are not reused
bool g_bInit = false;
bool g_bStarted = false;
std::atomic<bool> g_bClosing{false};
int g_nError = BASS_OK;
uint32_t g_nVolume = 100;
std::atomic<int> g_nGain{kGainOne};

template <typename T>
T Fail(int nCode, T result) {
    g_nError = nCode;
    return result;
}

template <typename T>
T Ok(T result) {
    g_nError = BASS_OK;
    return result;
}

// The slot of a sample or channel handle, or -1.
int SlotOf(uint32_t handle) {
    uint32_t tag = handle & kTagMask;
    if (tag != kSampleTag && tag != kChannelTag) return -1;
    uint32_t index = handle & kIndexMask;
    if (index >= static_cast<uint32_t>(g_nSlotCount)) return -1;
    if (g_Slots[index].pChunk.load() == nullptr) return -1;
    return static_cast<int>(index);
}

void SDLCALL OnChannelFinished(int nChannel) {
    if (nChannel < 0 || nChannel >= kMaxSamples) return;
    Slot& s = g_Slots[nChannel];
    Mix_Chunk* pChunk = s.pChunk.load();
    if (g_bClosing.load() || s.bHalting.load() || pChunk == nullptr) return;
    if (s.bLoop.load() && Mix_PlayChannel(nChannel, pChunk, 0) == nChannel) return;
    s.bActive.store(false);
}

void SDLCALL ApplyOutputGain(void*, Uint8* pStream, int nLength) {
    int nGain = g_nGain.load();
    if (nGain >= kGainOne) return;
    if (nGain <= 0) {
        memset(pStream, 0, static_cast<size_t>(nLength));
        return;
    }
    auto* p = reinterpret_cast<int16_t*>(pStream);
    int n = nLength / 2;
    for (int i = 0; i < n; ++i) p[i] = static_cast<int16_t>((static_cast<int32_t>(p[i]) * nGain) / kGainOne);
}

void HaltSlot(int nSlot) {
    Slot& s = g_Slots[nSlot];
    s.bHalting.store(true);
    Mix_HaltChannel(nSlot);
    s.bActive.store(false);
    s.bHalting.store(false);
}

void CloseOutput() {
    g_bClosing.store(true);
    Mix_HaltChannel(-1);
    Mix_ChannelFinished(nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    for (int i = 0; i < g_nSlotCount; ++i) {
        Mix_Chunk* pChunk = g_Slots[i].pChunk.exchange(nullptr);
        if (pChunk != nullptr) Mix_FreeChunk(pChunk);
        g_Slots[i].bLoop.store(false);
        g_Slots[i].bActive.store(false);
    }
    g_nSlotCount = 0;
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_bInit = false;
    g_bStarted = false;
    g_bClosing.store(false);
}

// While the output device is looked for, the system's sound libraries may print their own
// complaints about missing cards; a saver without sound stays quiet, so they go nowhere.
class QuietStderr {
public:
    QuietStderr() {
        fflush(stderr);
        m_nSaved = dup(2);
        int nNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_nSaved >= 0 && nNull >= 0) dup2(nNull, 2);
        if (nNull >= 0) close(nNull);
    }
    ~QuietStderr() {
        if (m_nSaved < 0) return;
        fflush(stderr);
        dup2(m_nSaved, 2);
        close(m_nSaved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_nSaved = -1;
};

bool OpenOutput(uint32_t freq) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudioDevice(static_cast<int>(freq), AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

// The library may be unloaded while its output is still open: stop the mixing thread first.
__attribute__((destructor)) void CloseOnUnload() {
    if (g_bInit) CloseOutput();
}

}  // namespace

AUDIO_EXPORT AUDIO_BOOL BASS_Init(int device, uint32_t freq, uint32_t, void*, const void*) {
    if (g_bInit) return Fail(BASS_ERROR_ALREADY, 0);
    if (device != -1 && device != 1) return Fail(BASS_ERROR_DEVICE, 0);
    if (freq == 0) freq = 44100;
    if (!OpenOutput(freq)) return Fail(BASS_ERROR_DRIVER, 0);
    Mix_AllocateChannels(kMaxSamples);
    Mix_Volume(-1, MIX_MAX_VOLUME);
    Mix_ChannelFinished(OnChannelFinished);
    Mix_SetPostMix(ApplyOutputGain, nullptr);
    g_nSlotCount = 0;
    g_bInit = true;
    g_bStarted = true;
    return Ok(1);
}

AUDIO_EXPORT int BASS_ErrorGetCode() { return g_nError; }

AUDIO_EXPORT AUDIO_BOOL BASS_Start() {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0);
    g_bStarted = true;
    return Ok(1);
}

AUDIO_EXPORT AUDIO_BOOL BASS_Stop() {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0);
    for (int i = 0; i < g_nSlotCount; ++i)
        if (g_Slots[i].pChunk.load() != nullptr) HaltSlot(i);
    g_bStarted = false;
    return Ok(1);
}

AUDIO_EXPORT AUDIO_BOOL BASS_Free() {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0);
    CloseOutput();
    return Ok(1);
}

AUDIO_EXPORT uint32_t BASS_GetVolume() {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0xFFFFFFFFu);
    return Ok(g_nVolume);
}

AUDIO_EXPORT AUDIO_BOOL BASS_SetVolume(uint32_t volume) {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0);
    if (volume > 100) return Fail(BASS_ERROR_ILLPARAM, 0);
    g_nVolume = volume;
    g_nGain.store(static_cast<int>(volume) * kGainOne / 100);
    return Ok(1);
}

AUDIO_EXPORT AUDIO_BOOL BASS_Set3DFactors(float, float, float) {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0);
    return Ok(1);
}

AUDIO_EXPORT void BASS_Apply3D() {}

AUDIO_EXPORT HSAMPLE BASS_SampleLoad(AUDIO_BOOL mem, const void* file, uint32_t offset, uint32_t length,
                                     uint32_t, uint32_t flags) {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0u);
    if (file == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0u);
    if (g_nSlotCount >= kMaxSamples) return Fail(BASS_ERROR_MEM, 0u);
    SDL_RWops* pStream = nullptr;
    if (mem) {
        if (length == 0) return Fail(BASS_ERROR_ILLPARAM, 0u);
        pStream = SDL_RWFromConstMem(static_cast<const char*>(file) + offset, static_cast<int>(length));
    } else {
        pStream = SDL_RWFromFile(static_cast<const char*>(file), "rb");
        if (pStream != nullptr && offset != 0) SDL_RWseek(pStream, offset, RW_SEEK_SET);
    }
    if (pStream == nullptr) return Fail(BASS_ERROR_MEM, 0u);
    // Decodes the whole file into a chunk of our own; the caller's bytes are not kept.
    Mix_Chunk* pChunk = Mix_LoadWAV_RW(pStream, 1);
    if (pChunk == nullptr) return Fail(BASS_ERROR_FORMAT, 0u);
    int nSlot = g_nSlotCount++;
    Slot& s = g_Slots[nSlot];
    s.bLoop.store((flags & BASS_SAMPLE_LOOP) != 0);
    s.bActive.store(false);
    s.bHalting.store(false);
    s.pChunk.store(pChunk);
    Mix_Volume(nSlot, MIX_MAX_VOLUME);
    return Ok(kSampleTag | static_cast<uint32_t>(nSlot));
}

AUDIO_EXPORT HCHANNEL BASS_SampleGetChannel(HSAMPLE handle, AUDIO_BOOL) {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0u);
    int nSlot = (handle & kTagMask) == kSampleTag ? SlotOf(handle) : -1;
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, 0u);
    return Ok(kChannelTag | static_cast<uint32_t>(nSlot));
}

AUDIO_EXPORT AUDIO_BOOL BASS_SampleStop(HSAMPLE handle) {
    int nSlot = (handle & kTagMask) == kSampleTag ? SlotOf(handle) : -1;
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, 0);
    HaltSlot(nSlot);
    return Ok(1);
}

AUDIO_EXPORT AUDIO_BOOL BASS_SampleFree(HSAMPLE handle) {
    int nSlot = (handle & kTagMask) == kSampleTag ? SlotOf(handle) : -1;
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, 0);
    HaltSlot(nSlot);
    Mix_Chunk* pChunk = g_Slots[nSlot].pChunk.exchange(nullptr);
    if (pChunk != nullptr) Mix_FreeChunk(pChunk);
    return Ok(1);
}

AUDIO_EXPORT uint32_t BASS_ChannelIsActive(uint32_t handle) {
    int nSlot = SlotOf(handle);
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, static_cast<uint32_t>(BASS_ACTIVE_STOPPED));
    return Ok(static_cast<uint32_t>(g_Slots[nSlot].bActive.load() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED));
}

AUDIO_EXPORT AUDIO_BOOL BASS_ChannelPlay(uint32_t handle, AUDIO_BOOL restart) {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0);
    int nSlot = SlotOf(handle);
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, 0);
    if (!g_bStarted) return Fail(BASS_ERROR_START, 0);
    Slot& s = g_Slots[nSlot];
    if (s.bActive.load() && !restart) return Ok(1);
    s.bHalting.store(true);
    Mix_HaltChannel(nSlot);
    s.bActive.store(true);
    int nPlayed = Mix_PlayChannel(nSlot, s.pChunk.load(), 0);
    s.bHalting.store(false);
    if (nPlayed != nSlot) {
        s.bActive.store(false);
        return Fail(BASS_ERROR_START, 0);
    }
    return Ok(1);
}

AUDIO_EXPORT AUDIO_BOOL BASS_ChannelStop(uint32_t handle) {
    int nSlot = SlotOf(handle);
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, 0);
    HaltSlot(nSlot);
    return Ok(1);
}

// Takes a sample or a channel handle: both name the same one channel.
AUDIO_EXPORT AUDIO_BOOL BASS_ChannelSetFlags(uint32_t handle, uint32_t flags) {
    int nSlot = SlotOf(handle);
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, 0);
    g_Slots[nSlot].bLoop.store((flags & BASS_SAMPLE_LOOP) != 0);
    return Ok(1);
}

// Frequency and panning are accepted and left as they are; volume -1 keeps the current volume.
AUDIO_EXPORT AUDIO_BOOL BASS_ChannelSetAttributes(uint32_t handle, int, int volume, int) {
    int nSlot = SlotOf(handle);
    if (nSlot < 0) return Fail(BASS_ERROR_HANDLE, 0);
    if (volume == -1) return Ok(1);
    if (volume < 0 || volume > 100) return Fail(BASS_ERROR_ILLPARAM, 0);
    Mix_Volume(nSlot, (volume * MIX_MAX_VOLUME + 50) / 100);
    return Ok(1);
}

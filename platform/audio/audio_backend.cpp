// The audio back-end over SDL2_mixer. SDL2_mixer opens the output and calls our mixing pass (its
// music hook) for every buffer; the pass mixes each playing sample into it in load order, as the
// mixer's channels would be mixed, and the output volume is our own gain, applied after mixing.
// An Ogg Vorbis sample is decoded as it plays, inside the mixing pass: loading one only checks it
// and keeps the compressed bytes, so no sound costs time at load. A sample up to kKeepSeconds long
// keeps what it decoded, so its later passes play from memory; a longer one (the music) decodes
// again on every pass and never holds more than one block of sound. Either way it plays the
// samples a whole decode at load would give. Other formats are decoded whole at load.
// A sample plays at most once at a time. The loop flag may change while the sound plays: at its
// end the pass reads it and either starts the next pass in the same buffer, with no gap, or stops.
#include "audio_backend.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#define AUDIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxSamples = 256;
constexpr uint32_t kSampleTag = 0x10000000u;
constexpr uint32_t kChannelTag = 0x20000000u;
constexpr uint32_t kTagMask = 0xF0000000u;
constexpr uint32_t kIndexMask = 0x0FFFFFFFu;
constexpr int kGainOne = 65536;
constexpr Uint16 kFormat = AUDIO_S16SYS;
constexpr int kChannels = 2;
constexpr int kFrameBytes = 2 * kChannels;
// Samples up to this length keep their decoded sound (about 10 MB at 44100 Hz).
constexpr double kKeepSeconds = 60.0;

// An Ogg Vorbis file read from the sample's own copy of its bytes.
struct MemoryFile {
    const std::vector<uint8_t>* pBytes = nullptr;
    size_t nPos = 0;
};

size_t ReadMemory(void* pDst, size_t nSize, size_t nCount, void* pSource) {
    auto* f = static_cast<MemoryFile*>(pSource);
    const size_t nLeft = f->pBytes->size() - f->nPos;
    const size_t n = nSize == 0 ? 0 : std::min(nCount, nLeft / nSize);
    std::memcpy(pDst, f->pBytes->data() + f->nPos, n * nSize);
    f->nPos += n * nSize;
    return n;
}

int SeekMemory(void* pSource, ogg_int64_t nOffset, int nWhence) {
    auto* f = static_cast<MemoryFile*>(pSource);
    const ogg_int64_t nBase = nWhence == SEEK_SET   ? 0
                              : nWhence == SEEK_CUR ? static_cast<ogg_int64_t>(f->nPos)
                                                    : static_cast<ogg_int64_t>(f->pBytes->size());
    const ogg_int64_t nTo = nBase + nOffset;
    if (nTo < 0 || nTo > static_cast<ogg_int64_t>(f->pBytes->size())) return -1;
    f->nPos = static_cast<size_t>(nTo);
    return 0;
}

long TellMemory(void* pSource) { return static_cast<long>(static_cast<MemoryFile*>(pSource)->nPos); }

const ov_callbacks kMemoryCallbacks = {ReadMemory, SeekMemory, nullptr, TellMemory};

// A decoder positioned at the start of the sound, with the conversion to the output format that
// the mixer's own Ogg loader applies (none when the file is already in it).
struct Decoder {
    MemoryFile file;
    OggVorbis_File vf{};
    SDL_AudioStream* pConvert = nullptr;
    bool bOpen = false;
    bool bEnded = false;

    bool Open(const std::vector<uint8_t>* pBytes, int nRate) {
        Close();
        file = MemoryFile{pBytes, 0};
        if (ov_open_callbacks(&file, &vf, nullptr, 0, kMemoryCallbacks) != 0) return false;
        bOpen = true;
        const vorbis_info* pInfo = ov_info(&vf, -1);
        if (pInfo == nullptr || pInfo->channels < 1 || pInfo->rate < 1) return Close(), false;
        pConvert = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(pInfo->channels), static_cast<int>(pInfo->rate),
                                      kFormat, kChannels, nRate);
        if (pConvert == nullptr) return Close(), false;
        bEnded = false;
        return true;
    }
    void Close() {
        if (pConvert != nullptr) SDL_FreeAudioStream(pConvert);
        pConvert = nullptr;
        if (bOpen) ov_clear(&vf);
        bOpen = false;
    }
    // Appends the next block of sound in the output format; false once the sound has ended.
    bool Next(std::vector<uint8_t>* pOut) {
        char block[4096];
        while (!bEnded) {
            int nSection = 0;
            const long n = ov_read(&vf, block, sizeof block, SDL_BYTEORDER == SDL_BIG_ENDIAN ? 1 : 0, 2, 1, &nSection);
            if (n > 0) {
                SDL_AudioStreamPut(pConvert, block, static_cast<int>(n));
            } else {
                // The end, or damage past which nothing more is played.
                SDL_AudioStreamFlush(pConvert);
                bEnded = true;
            }
            if (Take(pOut)) return true;
        }
        return Take(pOut);
    }
    bool Take(std::vector<uint8_t>* pOut) {
        const int nReady = SDL_AudioStreamAvailable(pConvert) / kFrameBytes * kFrameBytes;
        if (nReady <= 0) return false;
        const size_t nAt = pOut->size();
        pOut->resize(nAt + static_cast<size_t>(nReady));
        const int nGot = SDL_AudioStreamGet(pConvert, pOut->data() + nAt, nReady);
        pOut->resize(nAt + static_cast<size_t>(std::max(nGot, 0)));
        return nGot > 0;
    }
};

struct Slot {
    bool bUsed = false;
    std::vector<uint8_t> file;  // the compressed sound; empty when it was decoded whole at load
    Decoder decoder;
    bool bKeep = true;         // the decoded sound is kept for later passes
    std::vector<uint8_t> pcm;  // decoded sound: from its start (kept) or the current block
    size_t nPcmStart = 0;      // position in the sound of pcm[0], bytes
    bool bComplete = false;    // pcm holds the whole sound
    size_t nPos = 0;           // play position in the sound, bytes
    std::atomic<bool> bLoop{false};
    std::atomic<bool> bActive{false};  // started and not yet ended or stopped
    std::atomic<int> nVolume{MIX_MAX_VOLUME};

    void Reset() {
        decoder.Close();
        bUsed = false;
        std::vector<uint8_t>().swap(file);
        std::vector<uint8_t>().swap(pcm);
        nPcmStart = nPos = 0;
        bComplete = false;
        bKeep = true;
        bLoop.store(false);
        bActive.store(false);
        nVolume.store(MIX_MAX_VOLUME);
    }
};

Slot g_Slots[kMaxSamples];
int g_nSlotCount = 0;  // slots handed out since BASS_Init; freed slots are not reused
// Held by the mixing pass, and by the calls that change what it plays.
std::mutex g_Mixing;
bool g_bInit = false;
bool g_bStarted = false;
int g_nRate = 44100;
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
    if (!g_Slots[index].bUsed) return -1;
    return static_cast<int>(index);
}

// Mixes the playing sound of a slot into the buffer, decoding as far as it needs.
void MixSlot(Slot& s, Uint8* pStream, int nLength) {
    size_t nDone = 0;
    const size_t nWanted = static_cast<size_t>(nLength);
    bool bRestarted = false;  // a sound that yields nothing in a whole pass must not spin
    while (nDone < nWanted) {
        const size_t nEnd = s.nPcmStart + s.pcm.size();
        if (s.nPos >= s.nPcmStart && s.nPos < nEnd) {
            const size_t n = std::min(nWanted - nDone, nEnd - s.nPos);
            SDL_MixAudioFormat(pStream + nDone, s.pcm.data() + (s.nPos - s.nPcmStart), kFormat, static_cast<Uint32>(n),
                               s.nVolume.load());
            nDone += n;
            s.nPos += n;
            bRestarted = false;
            continue;
        }
        if (!s.bComplete && s.decoder.bOpen) {
            if (!s.bKeep) {
                s.nPcmStart = nEnd;
                s.pcm.clear();
            }
            if (s.decoder.Next(&s.pcm)) continue;
            s.decoder.Close();
            if (s.bKeep) s.bComplete = true;
        }
        // The end of the sound.
        if (!s.bLoop.load() || bRestarted) {
            s.bActive.store(false);
            return;
        }
        bRestarted = true;
        s.nPos = 0;
        if (!s.bKeep) {
            s.pcm.clear();
            s.nPcmStart = 0;
            s.decoder.Open(&s.file, g_nRate);
        }
    }
}

void SDLCALL MixPass(void*, Uint8* pStream, int nLength) {
    std::lock_guard<std::mutex> lock(g_Mixing);
    for (int i = 0; i < g_nSlotCount; ++i)
        if (g_Slots[i].bUsed && g_Slots[i].bActive.load()) MixSlot(g_Slots[i], pStream, nLength);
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
    std::lock_guard<std::mutex> lock(g_Mixing);
    g_Slots[nSlot].bActive.store(false);
}

void CloseOutput() {
    Mix_HookMusic(nullptr, nullptr);
    Mix_SetPostMix(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(g_Mixing);
        for (int i = 0; i < g_nSlotCount; ++i) g_Slots[i].Reset();
        g_nSlotCount = 0;
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_bInit = false;
    g_bStarted = false;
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
    g_nRate = static_cast<int>(freq);
    g_nSlotCount = 0;
    Mix_SetPostMix(ApplyOutputGain, nullptr);
    Mix_HookMusic(MixPass, nullptr);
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
        if (g_Slots[i].bUsed) HaltSlot(i);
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

AUDIO_EXPORT HSAMPLE BASS_SampleLoad(AUDIO_BOOL mem, const void* file, uint32_t offset, uint32_t length, uint32_t,
                                     uint32_t flags) {
    if (!g_bInit) return Fail(BASS_ERROR_INIT, 0u);
    if (file == nullptr) return Fail(BASS_ERROR_ILLPARAM, 0u);
    if (g_nSlotCount >= kMaxSamples) return Fail(BASS_ERROR_MEM, 0u);
    // The sample's own copy of the file: the caller may free its bytes right after.
    std::vector<uint8_t> bytes;
    if (mem) {
        if (length == 0) return Fail(BASS_ERROR_ILLPARAM, 0u);
        const auto* p = static_cast<const uint8_t*>(file) + offset;
        bytes.assign(p, p + length);
    } else {
        FILE* f = fopen(static_cast<const char*>(file), "rb");
        if (f == nullptr) return Fail(BASS_ERROR_FORMAT, 0u);
        uint8_t block[65536];
        size_t n = 0;
        if (fseek(f, static_cast<long>(offset), SEEK_SET) == 0)
            while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
        fclose(f);
        if (length != 0 && length < bytes.size()) bytes.resize(length);
        if (bytes.empty()) return Fail(BASS_ERROR_FORMAT, 0u);
    }

    std::lock_guard<std::mutex> lock(g_Mixing);
    Slot& s = g_Slots[g_nSlotCount];
    s.Reset();
    s.file.swap(bytes);
    if (s.decoder.Open(&s.file, g_nRate)) {
        const ogg_int64_t nFrames = ov_pcm_total(&s.decoder.vf, -1);
        const vorbis_info* pInfo = ov_info(&s.decoder.vf, -1);
        s.bKeep = nFrames >= 0 && static_cast<double>(nFrames) <= kKeepSeconds * pInfo->rate;
    } else {
        // Not Ogg Vorbis: the mixer decodes it whole now, in the output format.
        Mix_Chunk* pChunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(s.file.data(), static_cast<int>(s.file.size())), 1);
        if (pChunk == nullptr) {
            s.Reset();
            return Fail(BASS_ERROR_FORMAT, 0u);
        }
        s.pcm.assign(pChunk->abuf, pChunk->abuf + pChunk->alen / kFrameBytes * kFrameBytes);
        Mix_FreeChunk(pChunk);
        std::vector<uint8_t>().swap(s.file);
        s.bComplete = true;
    }
    s.bLoop.store((flags & BASS_SAMPLE_LOOP) != 0);
    s.bUsed = true;
    const int nSlot = g_nSlotCount++;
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
    std::lock_guard<std::mutex> lock(g_Mixing);
    g_Slots[nSlot].Reset();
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
    std::lock_guard<std::mutex> lock(g_Mixing);
    s.nPos = 0;
    // A sound that keeps nothing decodes again from its start.
    if (!s.bKeep && (s.nPcmStart != 0 || !s.decoder.bOpen)) {
        s.pcm.clear();
        s.nPcmStart = 0;
        if (!s.decoder.Open(&s.file, g_nRate)) return Fail(BASS_ERROR_START, 0);
    }
    s.bActive.store(true);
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
    g_Slots[nSlot].nVolume.store((volume * MIX_MAX_VOLUME + 50) / 100);
    return Ok(1);
}

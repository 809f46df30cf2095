// Decoding of the pack's Ogg Vorbis sounds for the tests.
#include "VorbisDecode.h"

#include <cstdlib>

#include <stb/stb_vorbis.h>

// Returns false, leaving *out untouched, when nothing could be decoded.
bool DecodeVorbis(const uint8_t* data, size_t size, DecodedSound* out) {
    int channels = 0, rate = 0;
    short* pcm = nullptr;
    const int frames = stb_vorbis_decode_memory(data, static_cast<int>(size), &channels, &rate, &pcm);
    if (frames <= 0 || pcm == nullptr) return false;
    out->channels = channels;
    out->rate = rate;
    // The decoder counts samples per channel, so 100 stereo frames copy 200 shorts.
    out->samples.assign(pcm, pcm + static_cast<size_t>(frames) * channels);
    // The decoder mallocs pcm and leaves its release to the caller.
    std::free(pcm);
    return true;
}

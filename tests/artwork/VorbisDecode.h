// Decoding of the pack's Ogg Vorbis sounds for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DecodedSound {
    int channels = 0;
    int rate = 0;
    std::vector<short> samples;  // interleaved
};

bool DecodeVorbis(const uint8_t* data, size_t size, DecodedSound* out);

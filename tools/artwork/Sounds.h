// The three sounds of the pack, synthesized and encoded as Ogg Vorbis (44.1 kHz stereo). Each is
// rendered as a closed loop, so repeating it has no click.
#pragma once

#include <vector>

#include "art_entry.h"

ArtEntry BuildMusic();      // "music.ogg"
ArtEntry BuildRain();       // "rain.ogg"
ArtEntry BuildWaterfall();  // "water_wall.ogg"

// Length of an Ogg Vorbis file's decoded audio in sample frames, from its last granule position
// (0 when none is found).
long long OggFrames(const std::vector<uint8_t>& ogg);

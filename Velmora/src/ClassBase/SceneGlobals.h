// What the scene's objects share: the one random generator, the frame time, the eye of the last
// camera update, the bump-mapping capability and the water heights.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

// A draw 0..32767 from the scene's generator (state * 214013 + 2531011, initial state 1).
int RandomDraw();
// Sets the generator's state (tests only; the program never reseeds it).
void RandomSeed(uint32_t nState);
// r / 32767 in single precision.
inline float RandomUnit(int r) { return static_cast<float>(r) * (1.0f / 32767.0f); }

// The duration of the current frame in seconds, at most 0.1.
extern float g_fFrameTime;
// The eye of the last active camera update.
extern D3DVECTOR g_vCameraEye;
// The device can bump-map (BUMPENVMAP and at least three blend stages).
extern bool g_bBump;

// The river runs between x = -46 (inclusive) and x = 177 (exclusive); everywhere else is puddle level.
inline float WaterHeightAt(float x) { return (x >= -46.0f && x < 177.0f) ? 15.2f : 37.4f; }

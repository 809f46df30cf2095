/*
 * Defines the scene's shared state; RandomDraw advances one common generator, so an added draw
 * shifts all later ones.
 */
#include "SceneGlobals.h"

namespace {
uint32_t g_nRandomState = 1;
}

int RandomDraw() {
    g_nRandomState = g_nRandomState * 214013u + 2531011u;
    return static_cast<int>((g_nRandomState >> 16) & 0x7FFF);
}

void RandomSeed(uint32_t nState) { g_nRandomState = nState; }

float g_fFrameTime = 0.0f;
D3DVECTOR g_vCameraEye = {0.0f, 0.0f, 0.0f};
bool g_bBump = false;

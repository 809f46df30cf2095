/*
 * Gives a test its device, clock and seed, takes the device and clock away again, and can run the
 * random generator backwards to force a chosen draw.
 */
#include "water_fixture.h"

#include <cstring>

#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "core/SaverCore.h"
#include "platform/win32/win32_testhooks.h"

void WaterTest::SetUp() {
    g_pd3dDevice = &m_Device;
    // A fill meant to match no real state, so that first sets reach the device.
    memset(g_TextureStageStateCache, 0xAB, sizeof(g_TextureStageStateCache));
    Win32Test::SetFakeClock(true, 1000);
    g_fFrameTime = 0.0f;
    g_vCameraEye = {0.0f, 0.0f, 0.0f};
    g_bBump = false;
    RandomSeed(1);
}

void WaterTest::TearDown() {
    g_pd3dDevice = nullptr;
    g_bBump = false;
    Win32Test::SetFakeClock(false);
}

uint32_t SeedNextDraw(int r) {
    // The state after the step must hold r in bits 16..30; undo one step of the generator.
    uint32_t inverse = 214013u;
    // Newton's iteration doubles the correct low bits each pass, from 3 to beyond 32; it works
    // because the multiplier is odd.
    for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
    const uint32_t seed = (static_cast<uint32_t>(r) << 16) - 2531011u;
    const uint32_t state = seed * inverse;
    RandomSeed(state);
    return state;
}

/*
 * Sets up and takes down the state a leaf or duck test runs in, and gives it helpers for random
 * draws, render states and matrices. SetUp puts the recording device, the stage cache and the
 * clock in place before a test body runs. TearDown clears the device pointer and turns the fake
 * clock off. NoPack swaps the resource table for as long as the object lives.
 */
#include "life_fixture.h"

#include <cmath>
#include <cstring>

#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "core/SaverCore.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/win32_testhooks.h"

void LifeTest::SetUp() {
    g_pd3dDevice = &m_Device;
    memset(g_TextureStageStateCache, 0xAB, sizeof(g_TextureStageStateCache));
    Win32Test::SetFakeClock(true, 1000);
}

void LifeTest::TearDown() {
    g_pd3dDevice = nullptr;
    Win32Test::SetFakeClock(false);
}

void SeedForDraw(int r) {
    const uint32_t a = 214013u, c = 2531011u;
    // The inverse of a modulo 2^32 by Newton's iteration (each step doubles the correct bits).
    uint32_t inv = a;
    // For an odd a, a * a is 1 modulo 8, so the start has 3 correct bits; the steps give 6, 12, 24
    // and then more than 32.
    for (int i = 0; i < 5; ++i) inv *= 2u - a * inv;
    const uint32_t after = static_cast<uint32_t>(r) << 16;
    RandomSeed((after - c) * inv);
}

DWORD DrawState(const fake::DrawSnapshot& draw, DWORD state) {
    auto it = draw.renderStates.find(state);
    return it == draw.renderStates.end() ? 0 : it->second;
}

::testing::AssertionResult MatrixNear(const D3DMATRIX& a, const D3DMATRIX& b, float fTolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > fTolerance)
                return ::testing::AssertionFailure()
                       << "element _" << r + 1 << c + 1 << ": " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

namespace {
const uint8_t kNothing[1] = {0};
const Win32ResourceEntry kNoPackTable[1] = {{0, "CustomData", 1, kNothing, kNothing + 1}};
}  // namespace

NoPack::NoPack() { Win32Test::SetResourceTable(kNoPackTable, 1); }
NoPack::~NoPack() { Win32Test::SetResourceTable(nullptr, 0); }

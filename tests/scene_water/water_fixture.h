// What the water and rain tests share: a recording device installed as the scene's device with a
// fresh stage cache and a fake clock, and a predictor of the scene's random draws.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "RecordingDevice.h"
#include "platform/d3d9/d3d9.h"

class WaterTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    fake::RecordingDevice m_Device;
};

// The scene's generator replayed from a state, so a test knows the draws the code will get.
struct DrawPredictor {
    uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

// Seeds the scene's generator so that its next draw is r; returns the seed.
uint32_t SeedNextDraw(int r);

inline float Unit(int r) { return static_cast<float>(r) * (1.0f / 32767.0f); }

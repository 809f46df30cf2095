// What the leaf and duck tests share: a recording device installed as the scene's device with a
// fresh stage cache and a fake clock, and control over the scene's random generator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "RecordingDevice.h"
#include "platform/d3d9/d3d9.h"

class LifeTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    fake::RecordingDevice m_Device;
};

// Sets the generator so that its next draw is r (0..32767).
void SeedForDraw(int r);

// Draws of the render state at draw i, 0 when unset.
DWORD DrawState(const fake::DrawSnapshot& draw, DWORD state);

// Matrices equal within a small tolerance.
::testing::AssertionResult MatrixNear(const D3DMATRIX& a, const D3DMATRIX& b, float fTolerance = 1e-4f);

// Installs a resource table without a pack while it lives.
class NoPack {
  public:
    NoPack();
    ~NoPack();
};

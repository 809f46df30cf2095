// Where a water surface can reach the screen, and so which part of its mirror view the composite
// will read: a mirror view whose water cannot show is not drawn, and the others are kept to that
// part of their target. Both are worked out from the water mesh alone (what hides it is not
// known yet), so they never leave out a texel that the composite reads.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

class CWaterReach {
  public:
    // The positions and triangles of a ".singleobject" entry; 0, or 1 (nothing kept) when it is
    // missing or shorter than its counts promise.
    int Load(const char* szName);
    void Release();
    bool Loaded() const { return !m_Indices.empty(); }

    // The box (left, top, right, bottom, as fractions of the screen from its top left corner) of
    // the parts of the triangles in front of the eye, cut to the screen; false when no triangle can
    // reach it. The world matrix is the identity.
    bool ScreenBox(const D3DMATRIX& view, const D3DMATRIX& projection, float* pBox) const;

  private:
    std::vector<float> m_Positions;     // x, y, z of each vertex
    std::vector<uint16_t> m_Indices;    // three per triangle
    mutable std::vector<float> m_Clip;  // clip coordinates of each vertex, sized at load
};

// The texels of a mirror target (nTargetWidth x nTargetHeight) that the composite reads where the
// water covers the screen box pBox: the reflection is looked up through the vertically flipped
// screen coordinates (with half a texel of the nScreenWidth x nScreenHeight mask added), moved by
// up to fDisplace by the caustic, and filtered linearly. The lookup wraps round, so a part that
// reaches past one edge reads the opposite one: that axis then takes the whole target. False
// when no texel is read.
bool MirrorReadRect(const float* pBox, UINT nScreenWidth, UINT nScreenHeight, UINT nTargetWidth, UINT nTargetHeight,
                    float fDisplace, RECT* pRect);

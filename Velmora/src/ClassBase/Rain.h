// Rain streaks and the splashes where drops hit water.
#pragma once

#include <cstdint>

struct RainSplashSlot {
    float x, y, z;
    float t;  // remaining time, seconds
};

class CRainSystem {
public:
    // Makes the buffers for nCount drops.
    int Load(int nCount) {
        m_nCount = nCount;
        return 0;
    }
    void Update() {}
    void Release() {}

    int m_nCount = 0;
};

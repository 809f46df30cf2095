// A duck swimming, splashing and diving along its recorded loop.
#pragma once

#include "../../../platform/d3d9/d3d9.h"

class CDuck {
public:
    // The skin "duck.skin" with "duck.tga" and its three clips.
    int Load() { return 0; }
    void Update() {}
    void Draw(float /*fFactor*/) {}
    void Release() {}
};

// The spray of a waterfall: particles thrown from its top that fall, bounce once and foam.
#pragma once

#include "../../../platform/d3d9/d3d9.h"

class CSprayEmitter {
public:
    int Load() { return 0; }
    void Update(float /*fFallHeight*/) {}
    void Draw(const D3DVECTOR& /*top*/) {}
    void Release() {}
};

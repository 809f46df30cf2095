// Rain ripples on the river and the puddles: two sets of ripple records drawn as wave frames.
#pragma once

#include <cstdint>

class CRippleField {
public:
    int Load() { return 0; }
    // Ages and re-places the ripples of the first nCount records of each set.
    void Update(int /*nCount*/) {}
    void Release() {}
};

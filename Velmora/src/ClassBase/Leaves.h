// Leaves spiralling down on both banks and lying on the ground.
#pragma once

#include <cstdint>

class CLeafFall {
public:
    // The first field is the leaf count.
    int32_t m_nCount = 0;

    int Load(int nCount) {
        m_nCount = nCount;
        return 0;
    }
    void Update() {}
    void Draw() {}
    void Release() {}
};

// Trees, reeds and grass: skinned templates posed by their clips, placed by placement lists.
#pragma once

#include "../../../platform/d3d9/d3d9.h"

class CTreeModel {
public:
    void Update() {}
    void Draw(const D3DMATRIX& /*world*/) {}
    void Release() {}
};

class CTreeGroup {
public:
    int Load() { return 0; }
    // Updates template k (0, 1, 2).
    void UpdateTemplate(int /*k*/) {}
    void Draw(int /*nPass*/) {}
    void Release() {}
};

class CReeds {
public:
    int Load() { return 0; }
    void Update() {}
    void Draw() {}
    void Release() {}
};

class CGrassField {
public:
    int Load(const char* /*szName*/) { return 0; }
    void Update(const D3DMATRIX& /*inverseView*/) {}
    void Draw() {}
    void Release() {}
};

// ".singleobject" through CModel::Load, then drawn in its three blend modes.
#include "FuzzSupport.h"
#include "Velmora/src/ClassBase/CModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("fuzz.singleobject", pData, nSize);
    CModel model;
    const int r = model.Load("fuzz.singleobject");
    if (r != 0 && model.Loaded()) __builtin_trap();  // a failed load leaves the model empty
    D3DMATRIX world = {};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    model.Draw(world, 0.5f, true);
    model.DrawMultiplied(world, 1.0f, false);
    model.DrawAdded(world, 0.2f, false);
    model.Release();
    return 0;
}

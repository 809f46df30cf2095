// ".skin" through CSkinModel::Load, posed with a full set of bone matrices and drawn.
#include "FuzzSupport.h"
#include "Velmora/src/ClassBase/SkinModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("fuzz.skin", pData, nSize);
    static D3DMATRIX bones[256];
    static bool bInit = false;
    if (!bInit) {
        for (D3DMATRIX& m : bones) m._11 = m._22 = m._33 = m._44 = 1.0f;
        bInit = true;
    }
    CSkinModel model;
    const int r = model.Load("fuzz.skin", "fuzz.tga");
    if (r != 0 && model.Loaded()) __builtin_trap();
    // Too few bones for the model: nothing is posed.
    model.Pose(bones, 0);
    model.Pose(bones, 256);
    D3DMATRIX world = bones[0];
    model.Draw(world, 0.4f);
    return 0;
}

// ".anim" through CAnimClip::Load, stepped past its end on the clock, every frame's matrices read.
#include "FuzzSupport.h"
#include "Velmora/src/ClassBase/SkinModel.h"
#include "platform/win32/win32_testhooks.h"

// Traps if a failed load still hands out a frame; otherwise reads one float per bone after each
// step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("fuzz.anim", pData, nSize);
    CAnimClip clip;
    const int r = clip.Load("fuzz.anim");
    if (r != 0 && clip.Frame() != nullptr) __builtin_trap();
    volatile float sum = 0.0f;
    // Bounds the work on inputs that declare many frames: 3 frames give 5 steps, 1000 give 400.
    const int nSteps = clip.m_nFrames + 2 < 400 ? clip.m_nFrames + 2 : 400;
    for (int i = 0; i < nSteps; ++i) {
        Win32Test::AdvanceFakeClock(32);
        clip.Step();
        if (const D3DMATRIX* m = clip.Frame())
            for (uint16_t b = 0; b < clip.m_nBones; ++b) sum = sum + m[b]._41;
    }
    return 0;
}

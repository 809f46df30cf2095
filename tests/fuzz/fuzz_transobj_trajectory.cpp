// The duck trajectory (".transobj" as three tracks of N matrices) through TrajectoryTrack::Load,
// then every track sampled at clock values across a loop and at the clock's wrap.
#include "FuzzSupport.h"
#include "Velmora/src/ClassBase/Tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("duck_traectory.transobj", pData, nSize);
    TrajectoryTrack track;
    const int r = track.Load("duck_traectory.transobj");
    if (r != 0 && (track.m_nCount != 0 || track.At(0, 0) != nullptr)) __builtin_trap();
    volatile float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
        for (DWORD t : {0u, 49u, 50u, 12345u, 49999u, 1000050u, 0xFFFFFFFFu})
            if (const D3DMATRIX* m = track.At(k, t)) sum = sum + m->_41;
    return 0;
}

// A camera track (".transobj" as eyes and targets) through CameraTrack::Load, then sampled and
// its views derived over the whole track and past its end.
#include "FuzzSupport.h"
#include "Velmora/src/ClassBase/Tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("camera/fuzz.transobj", pData, nSize);
    CameraTrack track;
    const int r = track.Load("camera\\FUZZ.transobj");
    if (r != 0 && track.m_nCount != 0) __builtin_trap();
    track.Start(5000);
    for (DWORD t = 5000; t < 5000 + 33u * (static_cast<DWORD>(track.m_nCount) + 2); t += 33 * 7 + 1) track.Update(t);
    track.Update(0xFFFFFFFFu);
    if (track.m_nCount != 0) {
        volatile float x = track.Eye().x + track.Target().z;
        (void)x;
    }
    return 0;
}

// A placement list (".transobj" as N matrices) through TransformList::Load.
#include "FuzzSupport.h"
#include "Velmora/src/ClassBase/Tracks.h"

// Reads the last element of each loaded matrix, so a count larger than the allocation shows up as
// a bad read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("fuzz.transobj", pData, nSize);
    TransformList list;
    if (list.Load("fuzz.transobj") == 0) {
        volatile float sum = 0.0f;
        for (uint32_t i = 0; i < list.m_nCount; ++i) sum = sum + list.m_pMatrices[i]._44;
    } else if (list.m_nCount != 0 || list.m_pMatrices != nullptr) {
        // A failed load must leave both count and pointer cleared.
        __builtin_trap();
    }
    return 0;
}

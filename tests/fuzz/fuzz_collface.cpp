// ".collface" through CollisionFaceSet::Load.
#include "FuzzSupport.h"
#include "Velmora/src/ClassBase/CollisionFaceSet.h"

// Reads one float from each loaded face, and traps if a failed load leaves a count or pointer
// behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("coll.collface", pData, nSize);
    CollisionFaceSet set;
    if (set.Load() == 0) {
        // Volatile keeps the compiler from dropping the reads.
        volatile float sum = 0.0f;
        for (int32_t i = 0; i < set.m_nCount; ++i) sum = sum + set.m_pFaces[i].m_Edge2Normal.z;
    } else if (set.m_nCount != 0 || set.m_pFaces != nullptr) {
        __builtin_trap();
    }
    return 0;
}

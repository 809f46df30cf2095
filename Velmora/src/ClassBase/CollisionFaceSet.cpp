/*
 * Reads the scene's collision faces from one asset, a 32-bit count followed by that many 96-byte
 * records, into an array the set owns and frees.
 */
#include "CollisionFaceSet.h"

#include "AssetFile.h"

int CollisionFaceSet::Load() {
    Release();
    AssetFile file("coll.collface");
    uint32_t nCount = 0;
    if (!file.ReadValue(0, &nCount) || nCount == 0 || nCount > 0x7FFFFFFF || !file.Has(4, 96ull * nCount)) return 1;
    m_pFaces = new CollisionFace[nCount];
    file.Read(4, m_pFaces, 96ull * nCount);
    m_nCount = static_cast<int32_t>(nCount);
    return 0;
}

void CollisionFaceSet::Release() {
    delete[] m_pFaces;
    m_pFaces = nullptr;
    m_nCount = 0;
}

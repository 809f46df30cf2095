// ".linkanim" through LeafCards::Load; the face buffer it fills must name only its own vertices.
#include "FuzzSupport.h"
#include "RecordingDevice.h"
#include "Velmora/src/ClassBase/SkinModel.h"

// After a successful load, checks the recorded index buffer against the card count and reads each
// card's bone; a failed load must leave no cards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    fuzz::Prepare();
    fuzz::InstallSingleEntry("fuzz.linkanim", pData, nSize);
    LeafCards cards;
    if (cards.Load("fuzz.linkanim", "fuzz.tga") == 0) {
        auto* pFaces = static_cast<fake::FakeIndexBuffer*>(cards.m_Mesh.m_FaceBuffer.m_pRenderBuffer);
        // Six 16-bit indices make 12 bytes per card; the 64-bit factor keeps the product from
        // wrapping.
        if (pFaces == nullptr || pFaces->Bytes().size() < 12ull * cards.m_nCount) __builtin_trap();
        const uint16_t* p = reinterpret_cast<const uint16_t*>(pFaces->Bytes().data());
        // Four vertices per card: 3 cards have 18 indices, each below 12.
        for (uint64_t i = 0; i < 6ull * cards.m_nCount; ++i)
            if (p[i] >= 4 * cards.m_nCount) __builtin_trap();
        volatile int sum = 0;
        for (uint32_t k = 0; k < cards.m_nCount; ++k) sum = sum + cards.m_pBones[k];
    } else if (cards.m_nCount != 0) {
        __builtin_trap();
    }
    return 0;
}

#include "RenderTypes.h"

#include "../../../core/DebugLog.h"
#include "../../../core/SaverCore.h"

int32_t g_TextureStageStateCache[16][256];

void RASetTextureStageState(DWORD nStage, D3DTEXTURESTAGESTATETYPE nType, DWORD nValue) {
    int32_t& nCell = g_TextureStageStateCache[nStage & 15][nType & 255];
    if (nCell == static_cast<int32_t>(nValue)) return;
    if (g_pd3dDevice == nullptr) return;
    HRESULT hr = g_pd3dDevice->SetTextureStageState(nStage, nType, nValue);
    if (FAILED(hr)) {
        LOG("%d %s %d\n", static_cast<int>(hr), "Velmora/src/ClassRender/RenderTypes", __LINE__);
        LOG("stage %d, type %d, value %d\n", static_cast<int>(nStage), static_cast<int>(nType),
            static_cast<int>(nValue));
    }
    // Remembered also after a failure, so a rejected value is not tried again.
    nCell = static_cast<int32_t>(nValue);
}

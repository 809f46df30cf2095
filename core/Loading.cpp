// The loading picture: one still frame with the full-screen picture and four corner pictures,
// presented once while the scene assembles.
#include "platform/d3dx9/d3dx9.h"
#include "LogCodes.h"
#include "SaverCore.h"

namespace {

// Creates a texture from a CustomData resource of the program; null when it cannot be decoded.
IDirect3DTexture9* TextureFromResource(IDirect3DDevice9* pDevice, HINSTANCE hInstance, int nId) {
    // Without an instance the search runs in the module of the running executable.
    HMODULE hModule = hInstance != nullptr ? hInstance : GetModuleHandleA(nullptr);
    HRSRC hInfo = FindResourceA(hModule, MAKEINTRESOURCEA(nId), "CustomData");
    if (hInfo == nullptr) return nullptr;
    HGLOBAL hData = LoadResource(hModule, hInfo);
    const void* pBytes = LockResource(hData);
    DWORD nSize = SizeofResource(hModule, hInfo);
    IDirect3DTexture9* pTexture = nullptr;
    // A failed load shows up as null bytes and ends like a failed decode, so the caller has one
    // case to handle. Resource memory belongs to the module and is not freed here.
    if (pBytes == nullptr || FAILED(D3DXCreateTextureFromFileInMemory(pDevice, pBytes, nSize, &pTexture)))
        return nullptr;
    return pTexture;
}

}  // namespace

HRESULT CSaverCore::EE_Core_DrawLoading(IDirect3DDevice9* pDevice) {
    LOG(LOG_FMT_TEXT, LogText::kDrawLoading);
    IDirect3DVertexBuffer9* pQuad = nullptr;
    if (FAILED(CreateScreenQuad(pDevice, &pQuad))) {
        // CreateScreenQuad can fail after making the buffer, when its lock fails, and then leaves
        // the buffer for the caller to release.
        if (pQuad != nullptr) pQuad->Release();
        return E_FAIL;
    }
    const int kPictures[5] = {467, 471, 472, 473, 474};
    IDirect3DTexture9* pTextures[5];
    for (int i = 0; i < 5; ++i) pTextures[i] = TextureFromResource(pDevice, m_hInstance, kPictures[i]);

    pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    pDevice->BeginScene();
    D3DVIEWPORT9 vp = {};
    pDevice->GetViewport(&vp);
    pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The corner pictures cover 256 x 128 pixels at any viewport size: at 1024 x 512 both
    // fractions are 0.25, and the right-hand pictures start at 1 - 0.25 = 0.75, pixel 768.
    const float fW = 256.0f / static_cast<float>(vp.Width);
    const float fH = 128.0f / static_cast<float>(vp.Height);
    const float kPlaces[5][4] = {
        {0.0f, 0.0f, 1.0f, 1.0f},  {0.0f, 0.0f, fW, fH},           {0.0f, 1.0f - fH, fW, fH},
        {1.0f - fW, 0.0f, fW, fH}, {1.0f - fW, 1.0f - fH, fW, fH},
    };
    // With the depth test off, later quads cover earlier ones, so the full-screen picture must
    // come first. One buffer serves all five, so each quad is drawn before the next rewrite.
    for (int i = 0; i < 5; ++i) {
        DrawScreenQuad(0xFFFFFFFF, pQuad, vp, kPlaces[i][0], kPlaces[i][1], kPlaces[i][2], kPlaces[i][3]);
        pDevice->SetFVF(OVERLAY_FVF);
        pDevice->SetStreamSource(0, pQuad, 0, sizeof(OverlayVertex));
        pDevice->SetTexture(0, pTextures[i]);
        pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    pDevice->EndScene();
    // FrameStep flips the parity after each frame it draws; this frame does the same.
    m_nFrameParity = 1 - m_nFrameParity;
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);

    // Unbind before releasing so nothing on the device keeps the pictures alive.
    pDevice->SetTexture(0, nullptr);
    pDevice->SetStreamSource(0, nullptr, 0, 0);
    for (IDirect3DTexture9* pTexture : pTextures)
        if (pTexture != nullptr) pTexture->Release();
    pQuad->Release();
    return 0;
}

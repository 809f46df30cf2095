// The clock and frame-rate overlay: glyph textures from the data pack drawn as screen quads.
#include <cstdio>
#include <cstdlib>

#include "datapack/DataPack.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3d9/d3d9_host.h"
#include "SaverCore.h"

namespace {

// The order is fixed by the code below: 0 to 11 go to m_pDigitTextures, 12 and 13 to the AM and PM
// textures. Entry 10 serves the clock's colon, because ':' follows '9' in ASCII and ':' - '0' is
// 10.
const char* const kGlyphFiles[14] = {
    "Digits\\0.tga",    "Digits\\1.tga",   "Digits\\2.tga",  "Digits\\3.tga",  "Digits\\4.tga",
    "Digits\\5.tga",    "Digits\\6.tga",   "Digits\\7.tga",  "Digits\\8.tga",  "Digits\\9.tga",
    "Digits\\ddot.tga", "Digits\\dot.tga", "Digits\\am.tga", "Digits\\pm.tga",
};

// Glyph sizes are fractions of the viewport, so glyphs grow with it: at 1000 x 1000 one is 37 x 48
// pixels.
const float kGlyphWidth = 0.037f;
const float kGlyphHeight = 0.048f;

// The texture coordinates of the quad's four corners: left bottom, left top, right bottom, right top.
const float kQuadUV[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

// One glyph quad; the clock sets the alpha states with every glyph, the frame rate once for all.
void DrawGlyph(IDirect3DDevice9* pDevice, IDirect3DVertexBuffer9* pQuad, const D3DVIEWPORT9& vp,
               IDirect3DTexture9* pTexture, D3DCOLOR color, float x, float y, bool bAlphaStates) {
    pDevice->SetTexture(0, pTexture);
    if (bAlphaStates) {
        pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    }
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The shared buffer holds one glyph at a time, so each rewrite is followed by its draw. The
    // vertex format and stream must already be set, as DrawOverlay does once for all glyphs.
    DrawScreenQuad(color, pQuad, vp, x, y, kGlyphWidth, kGlyphHeight);
    pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

}  // namespace

// Moves and colours the quad but does not draw it. Place and size are fractions of the viewport;
// depth, rhw and texture coordinates stay as CreateScreenQuad wrote them.
HRESULT DrawScreenQuad(D3DCOLOR color, IDirect3DVertexBuffer9* pQuad, const D3DVIEWPORT9& vp, float x, float y, float w,
                       float h) {
    void* pData = nullptr;
    if (pQuad == nullptr || FAILED(pQuad->Lock(0, 0, &pData, 0)) || pData == nullptr) return E_FAIL;
    const float fX = static_cast<float>(vp.X), fY = static_cast<float>(vp.Y);
    const float fW = static_cast<float>(vp.Width), fH = static_cast<float>(vp.Height);
    // The viewport's offset is added in pixels. For an 800 wide viewport at 0, x = 0.7 and w =
    // 0.037 give left 560 and right 589.6.
    const float left = fX + x * fW, right = fX + (x + w) * fW;
    const float top = fY + y * fH, bottom = fY + (y + h) * fH;
    auto* pVertices = static_cast<OverlayVertex*>(pData);
    // The corners must keep the order of kQuadUV; as a triangle strip they form the two triangles
    // that the callers draw.
    const float corners[4][2] = {{left, bottom}, {left, top}, {right, bottom}, {right, top}};
    for (int i = 0; i < 4; ++i) {
        pVertices[i].x = corners[i][0];
        pVertices[i].y = corners[i][1];
        pVertices[i].color = color;
    }
    pQuad->Unlock();
    return 0;
}

// Creates a screen quad buffer of four vertices at z 0.99 and rhw 0.5.
HRESULT CreateScreenQuad(IDirect3DDevice9* pDevice, IDirect3DVertexBuffer9** ppQuad) {
    *ppQuad = nullptr;
    if (pDevice == nullptr || FAILED(pDevice->CreateVertexBuffer(4 * sizeof(OverlayVertex), D3DUSAGE_WRITEONLY,
                                                                 OVERLAY_FVF, D3DPOOL_DEFAULT, ppQuad, nullptr)))
        return E_FAIL;
    void* pData = nullptr;
    // Here the buffer already exists and stays in *ppQuad, so a caller must release it even on
    // failure.
    if (FAILED((*ppQuad)->Lock(0, 0, &pData, 0)) || pData == nullptr) return E_FAIL;
    auto* pVertices = static_cast<OverlayVertex*>(pData);
    for (int i = 0; i < 4; ++i) {
        // Position and colour are placeholders until DrawScreenQuad sets them.
        pVertices[i] = {0.0f, 0.0f, 0.99f, 0.5f, 0xFFFFFFFF, kQuadUV[i][0], kQuadUV[i][1]};
    }
    (*ppQuad)->Unlock();
    return 0;
}

HRESULT CSaverCore::LoadOverlayTextures(IDirect3DDevice9* pDevice) {
    if (pDevice == nullptr) return E_FAIL;
    PackMemoryFile pack = PackMemoryFileFromResource();
    for (int i = 0; i < 14; ++i) {
        uint8_t* pBytes = nullptr;
        uint32_t nSize = 0;
        // A glyph that cannot be extracted is passed over and the rest still load; only the quad
        // buffer decides the result.
        if (!PackExtractFile(FELLUMBRA_PACK_PASSWORD, kGlyphFiles[i], &pBytes, &nSize, &pack)) continue;
        IDirect3DTexture9** ppSlot = i < 12 ? &m_pDigitTextures[i] : (i == 12 ? &m_pAMTexture : &m_pPMTexture);
        if (FAILED(D3DXCreateTextureFromFileInMemory(pDevice, pBytes, nSize, ppSlot))) *ppSlot = nullptr;
        // The extracted bytes are this loop's to free, whether or not the texture was made.
        free(pBytes);
    }
    HRESULT hr = CreateScreenQuad(pDevice, &m_pQuadBuffer);
    if (FAILED(hr) && m_pQuadBuffer != nullptr) {
        m_pQuadBuffer->Release();
        m_pQuadBuffer = nullptr;
    }
    return hr;
}

// Has to run between BeginScene and EndScene, as in RenderFrame, since it issues draw calls.
void CSaverCore::DrawOverlay(IDirect3DDevice9* pDevice) {
    // A hosted run drawn at a lower resolution shows its clock and frame counter sharp.
    if (m_Mode == MODE_HOSTED && (m_Settings.ShowTime || m_Settings.ShowFPS)) D3D9Host::BeginFullResolution(pDevice);
    D3DVIEWPORT9 vp = {};
    pDevice->GetViewport(&vp);
    pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pDevice->SetFVF(OVERLAY_FVF);
    pDevice->SetStreamSource(0, m_pQuadBuffer, 0, sizeof(OverlayVertex));
    // Without the buffer no glyph is drawn, but the depth test is still switched back on below.
    if (m_pQuadBuffer != nullptr) {
        const D3DCOLOR color = D3DCOLOR_ARGB(255, m_OverlayColor[0], m_OverlayColor[1], m_OverlayColor[2]);
        SYSTEMTIME now;
        GetLocalTime(&now);
        char szTime[16];
        snprintf(szTime, sizeof(szTime), "%02d:%02d:%02d", now.wHour % 24, now.wMinute % 60, now.wSecond % 60);

        if (m_Settings.ShowTime) {
            auto drawClockGlyph = [&](IDirect3DTexture9* pTexture, float fLeft, int nPosition) {
                // Each position is one glyph width further right: position 7 from 0.7 starts at
                // 0.959 and ends at 0.996, just inside the right edge.
                DrawGlyph(pDevice, m_pQuadBuffer, vp, pTexture, color, fLeft + kGlyphWidth * nPosition, 0.92f, true);
            };
            if (m_Settings.TimeModeAMPM == 0) {
                for (int i = 0; i < 8; ++i) drawClockGlyph(m_pDigitTextures[szTime[i] - '0'], 0.7f, i);
            } else {
                const int nHour = (szTime[0] - '0') * 10 + (szTime[1] - '0');
                // Hour 0 shows as 12, 12 stays 12, and 13 becomes 1.
                const int nShown = nHour > 12 ? nHour - 12 : (nHour == 0 ? 12 : nHour);
                // A leading zero is left out but its place stays empty, so the other glyphs do not
                // shift between 9 and 10 o'clock. The row starts one glyph width left of the
                // 24-hour one, at 0.663, to make room for the ninth glyph.
                if (nShown / 10 != 0) drawClockGlyph(m_pDigitTextures[nShown / 10], 0.663f, 0);
                drawClockGlyph(m_pDigitTextures[nShown % 10], 0.663f, 1);
                for (int i = 2; i < 8; ++i) drawClockGlyph(m_pDigitTextures[szTime[i] - '0'], 0.663f, i);
                // Chosen by the 24-hour value, not the shown one: both 0 and 12 show as 12, but
                // only 12 is PM.
                drawClockGlyph(nHour >= 12 ? m_pPMTexture : m_pAMTexture, 0.663f, 8);
            }
        }
        if (m_Settings.ShowFPS) {
            char szFps[16];
            snprintf(szFps, sizeof(szFps), "%i", m_nFramesShown);
            pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            for (int i = 0; szFps[i] != '\0'; ++i) {
                int nGlyph = szFps[i] - '0';
                // A minus sign lies below '0' in ASCII ('-' - '0' is -3), so it takes glyph 11
                // instead of indexing before the array.
                if (nGlyph < 0) nGlyph = 11;
                DrawGlyph(pDevice, m_pQuadBuffer, vp, m_pDigitTextures[nGlyph], color, 0.01f + kGlyphWidth * i, 0.01f,
                          false);
            }
        }
    }
    pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
}

void CSaverCore::ReleaseOverlayTextures() {
    // Taken by reference, so that the null lands in the array itself. With each pointer cleared
    // after its release, a second call releases nothing twice.
    for (IDirect3DTexture9*& pTexture : m_pDigitTextures) {
        if (pTexture != nullptr) pTexture->Release();
        pTexture = nullptr;
    }
    if (m_pAMTexture != nullptr) m_pAMTexture->Release();
    m_pAMTexture = nullptr;
    if (m_pPMTexture != nullptr) m_pPMTexture->Release();
    m_pPMTexture = nullptr;
    if (m_pQuadBuffer != nullptr) m_pQuadBuffer->Release();
    m_pQuadBuffer = nullptr;
}

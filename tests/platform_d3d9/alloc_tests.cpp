// Steady-state drawing makes no heap allocation of its own: the program's operator new is counted
// while a frame of already-seen state combinations is drawn.
#include <atomic>
#include <cstdlib>
#include <new>

#include "d3d9_fixture.h"

namespace {
std::atomic<bool> g_bCounting{false};
std::atomic<int> g_nAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (g_bCounting) ++g_nAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST_F(D3D9Test, SteadyStateDrawsDoNotAllocate) {
    IDirect3DTexture9* pA = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    IDirect3DTexture9* pB = MakeTexture(1, 1, {0x80808080});
    VtxRHW quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {16, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                      {0, 16, 0, 1, 0xFFFFFFFF, 0, 1}, {16, 16, 0, 1, 0xFFFFFFFF, 1, 1}};
    auto frame = [&](int nPass) {
        for (int i = 0; i < 20; ++i) {
            m_pDev->SetTexture(0, (i & 1) ? pA : pB);
            m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD)(i * 0x01010101));
            m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 2) != 0);
            m_pDev->SetRenderState(D3DRS_FOGENABLE, (i & 4) != 0);
            m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, (i & 1) ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
            m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            void* p = nullptr;
            m_pVB->Lock(0, 0, &p, D3DLOCK_DISCARD);
            memcpy(p, quad, sizeof(quad));
            m_pVB->Unlock();
            m_pDev->SetFVF(kFVF_RHW);
            m_pDev->SetStreamSource(0, m_pVB, 0, sizeof(VtxRHW));
            m_pDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        (void)nPass;
        m_pDev->Present(nullptr, nullptr, nullptr, nullptr);
    };
    frame(0);  // first sight of each combination builds its program
    g_nAllocations = 0;
    g_bCounting = true;
    frame(1);
    frame(2);
    g_bCounting = false;
    EXPECT_EQ(g_nAllocations.load(), 0);
    m_pDev->SetTexture(0, nullptr);
    pA->Release();
    pB->Release();
}

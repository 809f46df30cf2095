// The whole world on the recording device for many frames: assembly, then frames with the clock
// advancing 16 ms each, rain and leaves at 100 and reflections on. Under the sanitizers a leak or
// a bad access ends the run; everywhere the heap in use after frame 1,000 must stay flat.
// FELLUMBRA_SOAK_FRAMES sets the number of frames (5,000 unless given).
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RecordingDevice.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "app/Velmora.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
#include "settings/Settings.h"

namespace {

// The sanitizer allocator's count when it is linked in (the fuzz build), else the C library's.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

size_t HeapInUse() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
    return mallinfo2().uordblks;
}

// A recording device whose draws check, instead of snapshotting the state, that they read only
// inside the bound buffers: the checks a real driver would not make before reading past an end.
class CheckingDevice : public fake::RecordingDevice {
  public:
    using fake::RecordingDevice::RecordingDevice;

    // The calls of every draw are taken without recording, which would cost more than the frame
    // itself; the device keeps only the bound buffers (without a reference) for its checks.
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX* pMatrix) override {
        return pMatrix != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetFVF(DWORD) override { return D3D_OK; }
    HRESULT SetTexture(DWORD nStage, IDirect3DBaseTexture9*) override {
        return nStage < 8 ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetStreamSource(UINT nStream, IDirect3DVertexBuffer9* pData, UINT nOffset, UINT nStride) override {
        if (nStream == 0) {
            m_pStream = static_cast<fake::FakeVertexBuffer*>(pData);
            m_nOffset = nOffset;
            m_nStride = nStride;
        }
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* pData) override {
        m_pIndices = static_cast<fake::FakeIndexBuffer*>(pData);
        return D3D_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT nStart, UINT nPrimitives) override {
        ++m_nDraws;
        if (!InScene() || m_pStream == nullptr) return Bad("DrawPrimitive outside a scene or without a stream");
        if (!VerticesFit(static_cast<uint64_t>(nStart) + VertexCount(type, nPrimitives)))
            return Bad("DrawPrimitive past the end of its vertex buffer");
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT nBase, UINT nMinIndex, UINT nVertices, UINT nStartIndex,
                                 UINT nPrimitives) override {
        ++m_nDraws;
        fake::FakeIndexBuffer* pIndices = m_pIndices;
        if (!InScene() || m_pStream == nullptr || pIndices == nullptr)
            return Bad("DrawIndexedPrimitive outside a scene or without buffers");
        const uint64_t nWidth = pIndices->FVFOrFormat() == D3DFMT_INDEX32 ? 4 : 2;
        const uint64_t nCount = VertexCount(type, nPrimitives);
        const std::vector<uint8_t>& bytes = pIndices->Bytes();
        if ((nStartIndex + nCount) * nWidth > bytes.size()) return Bad("DrawIndexedPrimitive past its index buffer");
        if (nBase < 0 || !VerticesFit(static_cast<uint64_t>(nBase) + nMinIndex + nVertices))
            return Bad("DrawIndexedPrimitive names more vertices than its buffer holds");
        // Every index is read on some frames only; the ranges above are checked on all of them.
        if (!m_bCheckIndices) return D3D_OK;
        for (uint64_t i = nStartIndex; i < nStartIndex + nCount; ++i) {
            uint32_t nIndex = 0;
            std::memcpy(&nIndex, bytes.data() + i * nWidth, nWidth);
            if (nIndex < nMinIndex || nIndex >= nMinIndex + nVertices)
                return Bad("DrawIndexedPrimitive with an index outside its vertex range");
        }
        return D3D_OK;
    }

    long m_nDraws = 0;
    long m_nBadDraws = 0;
    bool m_bCheckIndices = true;

  private:
    static uint64_t VertexCount(D3DPRIMITIVETYPE type, UINT n) {
        switch (type) {
        case D3DPT_POINTLIST: return n;
        case D3DPT_LINELIST: return 2ull * n;
        case D3DPT_LINESTRIP: return n + 1ull;
        case D3DPT_TRIANGLELIST: return 3ull * n;
        default: return n + 2ull;  // strips and fans
        }
    }
    bool VerticesFit(uint64_t nVertices) const {
        return m_nOffset + nVertices * m_nStride <= m_pStream->Bytes().size();
    }
    HRESULT Bad(const char* szWhat) {
        if (m_nBadDraws++ < 5) ADD_FAILURE() << szWhat;
        return D3DERR_INVALIDCALL;
    }
    fake::FakeVertexBuffer* m_pStream = nullptr;
    fake::FakeIndexBuffer* m_pIndices = nullptr;
    UINT m_nOffset = 0;
    UINT m_nStride = 0;
};

int MessageBoxesAreFailures(HWND, const char* szText, const char* szCaption, UINT) {
    ADD_FAILURE() << "message box: " << (szCaption ? szCaption : "") << ": " << (szText ? szText : "");
    return IDOK;
}

TEST(Soak, WorldRunsFlatWithEveryEffectOn) {
    long nFrames = 5000;
    if (const char* sz = std::getenv("FELLUMBRA_SOAK_FRAMES")) nFrames = std::atol(sz);
    ASSERT_GT(nFrames, 1000) << "the heap is compared from frame 1,000 on";

    Win32Test::SetMessageBoxHook(MessageBoxesAreFailures);
    Win32Test::SetFakeClock(true, 0);
    g_SceneSettings.WaterReflection = 1;
    g_SceneSettings.RainEnable = 1;
    g_SceneSettings.RainStrenght = 100;
    g_SceneSettings.LeafeEnable = 1;
    g_SceneSettings.LeafeStrenght = 100;

    const auto start = std::chrono::steady_clock::now();
    CheckingDevice device(800, 600);
    auto app = std::make_unique<CVelmora>();
    app->Init();
    app->m_Settings.Music = 0;
    app->m_Settings.SFX = 0;
    app->m_Settings.ShowFPS = 1;
    app->m_Settings.ShowTime = 1;
    app->m_DisplayModes.m_Chosen.Width = 800;
    app->m_DisplayModes.m_Chosen.Height = 600;
    app->m_pd3dDevice = &device;
    g_pd3dDevice = &device;
    app->LoadOverlayTextures(&device);
    ASSERT_EQ(app->InitScene(&device), 0);
    app->m_World.m_nPreviousFrameTime = timeGetTime();
    const auto assembled = std::chrono::steady_clock::now();

    size_t nHeapAt1000 = 0, nHeapPeak = 0;
    long nDraws = 0;
    for (long frame = 1; frame <= nFrames; ++frame) {
        Win32Test::AdvanceFakeClock(16);
        device.m_bCheckIndices = frame % 64 == 1;
        app->m_World.UpdateAndRender();
        // The record is the test's own memory, not the scene's: forget it every frame.
        device.ClearRecord();
        if (frame == 1000) nHeapAt1000 = HeapInUse();
        if (frame > 1000 && HeapInUse() > nHeapPeak) nHeapPeak = HeapInUse();
    }
    const size_t nHeapEnd = HeapInUse();
    nDraws = device.m_nDraws;
    const auto end = std::chrono::steady_clock::now();

    const double fAssembly = std::chrono::duration<double>(assembled - start).count();
    const double fFrames = std::chrono::duration<double>(end - assembled).count();
    std::printf(
        "soak: %ld frames, %ld draws, heap in use at frame 1000 %zu bytes, peak after it %zu, at the end %zu; "
        "assembly %.2f s, frames %.2f s (%.3f ms a frame)\n",
        nFrames, nDraws, nHeapAt1000, nHeapPeak, nHeapEnd, fAssembly, fFrames, 1000.0 * fFrames / nFrames);
    EXPECT_GT(nDraws, nFrames) << "the world drew nothing";
    // Flat: nothing the frames keep grows. A few kilobytes of slack for the allocator's own
    // bookkeeping; a leak of even a byte a frame over 4,000 frames is above it.
    EXPECT_LE(nHeapEnd, nHeapAt1000 + 4096);
    EXPECT_LE(nHeapPeak, nHeapAt1000 + 64 * 1024);

    app->ReleaseOverlayTextures();
    app->m_World.Release();
    app->m_pd3dDevice = nullptr;
    g_pd3dDevice = nullptr;
    app.reset();
    EXPECT_EQ(device.LiveObjects(), 0) << "the world left Direct3D objects behind";
    Win32Test::SetFakeClock(false);
    Win32Test::SetMessageBoxHook(nullptr);
}

}  // namespace

/*
 * Stamps the clock at a frame's first BeginScene and after its Present, and passes calls on to the
 * inner device. With drawing off, clears, draws and presents return D3D_OK without reaching it, so
 * the caller carries on as if they had succeeded.
 */
#include "TimingDevice.h"

ULONG TimingDevice::AddRef() { return ++m_nRef; }

ULONG TimingDevice::Release() {
    // The inner device goes with the last reference to this one; this object lives on (it is the tool's).
    if (m_nRef == 0) return 0;
    if (--m_nRef == 0 && m_pInner != nullptr) {
        // Clearing the pointer keeps a count that AddRef raises from zero again from releasing the
        // inner device twice.
        m_pInner->Release();
        m_pInner = nullptr;
    }
    return m_nRef;
}

HRESULT TimingDevice::BeginScene() {
    // Later scenes of the same frame must not move the mark, or rendering would count as update
    // time.
    if (!m_bBegun) {
        m_bBegun = true;
        m_FirstBegin = Clock::now();
    }
    return m_pInner->BeginScene();
}

HRESULT TimingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                              const RGNDATA* pDirtyRegion) {
    HRESULT hr = m_bDrawing ? m_pInner->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion) : D3D_OK;
    // A skipped present is marked too; the time is taken after the inner call, so any wait inside
    // it counts as render.
    m_bPresented = true;
    m_Presented = Clock::now();
    return hr;
}

HRESULT TimingDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    return m_bDrawing ? m_pInner->Clear(Count, pRects, Flags, Color, Z, Stencil) : D3D_OK;
}

HRESULT TimingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    return m_bDrawing ? m_pInner->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount) : D3D_OK;
}

HRESULT TimingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                           UINT NumVertices, UINT startIndex, UINT primCount) {
    // Needs the same switch as DrawPrimitive, or indexed geometry would still be drawn in skipped
    // frames.
    return m_bDrawing ? m_pInner->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices,
                                                       startIndex, primCount)
                      : D3D_OK;
}

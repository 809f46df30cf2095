// A device that forwards every call to the real one and notes when the frame's drawing begins
// and when its Present returns, so the tool can time the update and the render of a frame apart.
// While told to, it leaves out the clears, draws and presents (the states still reach the device),
// so a slow renderer draws only the frames that are kept.
#pragma once

#include <chrono>

#include "platform/d3d9/d3d9_forward.h"

class TimingDevice : public D3D9ForwardingDevice {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes over the caller's reference to pInner.
    explicit TimingDevice(IDirect3DDevice9* pInner) : D3D9ForwardingDevice(pInner) {}

    // Forgets the marks of the last frame.
    void StartFrame() { m_bBegun = m_bPresented = false; }
    void SetDrawing(bool bOn) { m_bDrawing = bOn; }
    bool Begun() const { return m_bBegun; }
    bool Presented() const { return m_bPresented; }
    Clock::time_point FirstBeginScene() const { return m_FirstBegin; }
    Clock::time_point PresentDone() const { return m_Presented; }

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT BeginScene() override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;

  private:
    ULONG m_nRef = 1;
    bool m_bBegun = false;
    bool m_bPresented = false;
    bool m_bDrawing = true;
    Clock::time_point m_FirstBegin{};
    Clock::time_point m_Presented{};
};

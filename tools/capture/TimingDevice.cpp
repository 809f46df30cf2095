#include "TimingDevice.h"

ULONG TimingDevice::AddRef() { return ++m_nRef; }

ULONG TimingDevice::Release() {
    // The inner device goes with the last reference to this one; this object lives on (it is the tool's).
    if (m_nRef == 0) return 0;
    if (--m_nRef == 0 && m_pInner != nullptr) {
        m_pInner->Release();
        m_pInner = nullptr;
    }
    return m_nRef;
}

HRESULT TimingDevice::TestCooperativeLevel() { return m_pInner->TestCooperativeLevel(); }
HRESULT TimingDevice::GetDeviceCaps(D3DCAPS9* pCaps) { return m_pInner->GetDeviceCaps(pCaps); }

HRESULT TimingDevice::BeginScene() {
    if (!m_bBegun) {
        m_bBegun = true;
        m_FirstBegin = Clock::now();
    }
    return m_pInner->BeginScene();
}

HRESULT TimingDevice::EndScene() { return m_pInner->EndScene(); }

HRESULT TimingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                              const RGNDATA* pDirtyRegion) {
    HRESULT hr = m_pInner->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion);
    m_bPresented = true;
    m_Presented = Clock::now();
    return hr;
}

HRESULT TimingDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    return m_pInner->Clear(Count, pRects, Flags, Color, Z, Stencil);
}
HRESULT TimingDevice::GetViewport(D3DVIEWPORT9* pViewport) { return m_pInner->GetViewport(pViewport); }
HRESULT TimingDevice::SetViewport(const D3DVIEWPORT9* pViewport) { return m_pInner->SetViewport(pViewport); }

HRESULT TimingDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                         IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    return m_pInner->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
}
HRESULT TimingDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    return m_pInner->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
}
HRESULT TimingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                    IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    return m_pInner->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
}
HRESULT TimingDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                  IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    return m_pInner->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
}
HRESULT TimingDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    return m_pInner->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
}
HRESULT TimingDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    return m_pInner->SetRenderTarget(RenderTargetIndex, pRenderTarget);
}
HRESULT TimingDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    return m_pInner->GetRenderTargetData(pRenderTarget, pDestSurface);
}
HRESULT TimingDevice::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    return m_pInner->SetTransform(State, pMatrix);
}
HRESULT TimingDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    return m_pInner->GetTransform(State, pMatrix);
}
HRESULT TimingDevice::SetMaterial(const D3DMATERIAL9* pMaterial) { return m_pInner->SetMaterial(pMaterial); }
HRESULT TimingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    return m_pInner->SetRenderState(State, Value);
}
HRESULT TimingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    return m_pInner->GetRenderState(State, pValue);
}
HRESULT TimingDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    return m_pInner->SetSamplerState(Sampler, Type, Value);
}
HRESULT TimingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    return m_pInner->SetTextureStageState(Stage, Type, Value);
}
HRESULT TimingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    return m_pInner->SetTexture(Stage, pTexture);
}
HRESULT TimingDevice::SetFVF(DWORD FVF) { return m_pInner->SetFVF(FVF); }
HRESULT TimingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                      UINT Stride) {
    return m_pInner->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
}
HRESULT TimingDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData) { return m_pInner->SetIndices(pIndexData); }
HRESULT TimingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    return m_pInner->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
}
HRESULT TimingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                           UINT NumVertices, UINT startIndex, UINT primCount) {
    return m_pInner->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex,
                                          primCount);
}

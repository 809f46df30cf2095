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

HRESULT TimingDevice::BeginScene() {
    if (!m_bBegun) {
        m_bBegun = true;
        m_FirstBegin = Clock::now();
    }
    return m_pInner->BeginScene();
}

HRESULT TimingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                              const RGNDATA* pDirtyRegion) {
    HRESULT hr = m_pInner->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion);
    m_bPresented = true;
    m_Presented = Clock::now();
    return hr;
}

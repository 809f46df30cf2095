// A device that passes every call of IDirect3DDevice9 on to another one; tools derive from it and
// override only the calls they watch.
#pragma once

#include "d3d9.h"

class D3D9ForwardingDevice : public IDirect3DDevice9 {
  public:
    explicit D3D9ForwardingDevice(IDirect3DDevice9* pInner) : m_pInner(pInner) {}

#define D3D9_FORWARD(name, params, args) \
    HRESULT name params override { return m_pInner->name args; }
    D3D9_DEVICE_METHODS(D3D9_FORWARD)
#undef D3D9_FORWARD

  protected:
    IDirect3DDevice9* m_pInner;
};

// What a hosted run asks of the Direct3D device beyond Direct3D itself. A device that follows its
// window's size (a hosted one) keeps its back buffer within the renderer's limits and 4096 x 4096,
// and can draw the scene at a fraction of the window, scaled up with filtering at Present. Other
// devices are left as they are (the calls return D3DERR_INVALIDCALL).
#pragma once

#include "d3d9.h"

namespace D3D9Host {
// The back buffer is drawn at fScale (0.05 to 1) of the window's width and height from the next
// frame on.
HRESULT SetRenderScale(IDirect3DDevice9* pDevice, float fScale);
// From here to the next Present, the back buffer holds what was drawn so far scaled up to the
// window's own size (within the same limits), and later draws go there at that resolution.
HRESULT BeginFullResolution(IDirect3DDevice9* pDevice);
// The back buffer's size now, and the largest a render target may be.
HRESULT GetBackBufferSize(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight);
UINT MaxTargetSize(IDirect3DDevice9* pDevice);
// Before the device is made: a software renderer draws with this many threads, unless the user
// chose a number (LP_NUM_THREADS).
void PreferRendererThreads(int nThreads);
}  // namespace D3D9Host

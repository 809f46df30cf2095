// Test hooks of the Direct3D stand-in: a factory that Direct3DCreate9 uses instead of the
// OpenGL implementation, so tests can script adapters, modes and device creation; counters of
// the work the OpenGL device hands to OpenGL; and switches for its culling of unseen draws and for
// its scissoring of draws to the written part of a target they read.
#pragma once

#include "d3d9.h"
#include "d3d9_counters.h"

namespace D3D9Test {
typedef IDirect3D9* (*CreateOverride)(UINT nSDKVersion);
// While set, Direct3DCreate9 returns what the override returns (null counts as failure).
void SetCreateOverride(CreateOverride pfn);
CreateOverride GetCreateOverride();

using Counters = D3D9Counters;
const Counters& GetCounters();
void ResetCounters();
// On by default; off, every draw goes to OpenGL by itself: none is culled or joined with others
// (for comparing pictures).
void SetCulling(bool bOn);
bool CullingEnabled();
// On by default; off, a draw reading a target's alpha is never scissored to its written part.
void SetScissorToWritten(bool bOn);
}  // namespace D3D9Test

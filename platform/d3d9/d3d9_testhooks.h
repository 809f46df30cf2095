// Test hooks of the Direct3D stand-in: a factory that Direct3DCreate9 uses instead of the
// OpenGL implementation, so tests can script adapters, modes and device creation; counters of
// the work the OpenGL device hands to OpenGL; and a switch for each of its optimisation passes.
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
// The optimisation passes of the OpenGL device. Each is on by default and changes no picture; off,
// its work is not done.
enum class Pass {
    CullSmall,         // small draws that can reach no pixel are dropped
    Join,              // consecutive small draws are joined into one
    CullChunks,        // runs of large triangle lists beyond a clip plane are left out
    CullScissorRect,   // the scissor rectangle's edges cull like clip planes
    ScissorToWritten,  // a draw reading a target's alpha is scissored to its written part
    DecodeDXT3,        // DXT3 textures are stored decoded on software renderers (those made later)
};
void SetPass(Pass pass, bool bOn);
bool PassEnabled(Pass pass);
// The four culling and joining passes at once: off, every draw goes to OpenGL by itself and whole
// (for comparing pictures).
void SetCulling(bool bOn);
bool CullingEnabled();
void SetScissorToWritten(bool bOn);
}  // namespace D3D9Test

// Test hook of the Direct3D stand-in: a factory that Direct3DCreate9 uses instead of the
// OpenGL implementation, so tests can script adapters, modes and device creation.
#pragma once

#include "d3d9.h"

namespace D3D9Test {
typedef IDirect3D9* (*CreateOverride)(UINT nSDKVersion);
// While set, Direct3DCreate9 returns what the override returns (null counts as failure).
void SetCreateOverride(CreateOverride pfn);
CreateOverride GetCreateOverride();
}  // namespace D3D9Test

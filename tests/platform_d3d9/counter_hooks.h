// The device's counters and switches (platform/d3d9/d3d9_testhooks.h) under another name.
#pragma once

#include "platform/d3d9/d3d9_counters.h"

namespace device_hooks {
D3D9Counters Counters();
void SetCulling(bool bOn);
void SetScissorToWritten(bool bOn);
// The device's optimisation passes one by one (D3D9Test::Pass).
enum class Pass { CullSmall, Join, CullChunks, CullScissorRect, ScissorToWritten, DecodeDXT3 };
void SetPass(Pass pass, bool bOn);
}  // namespace device_hooks

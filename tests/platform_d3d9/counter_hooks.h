// The device's counters and switches (platform/d3d9/d3d9_testhooks.h) under another name.
#pragma once

#include "platform/d3d9/d3d9_counters.h"

namespace device_hooks {
D3D9Counters Counters();
void SetCulling(bool bOn);
void SetScissorToWritten(bool bOn);
}  // namespace device_hooks

// The device's counters and culling switch (platform/d3d9/d3d9_testhooks.h) under another name.
#pragma once

#include "platform/d3d9/d3d9_counters.h"

namespace device_hooks {
D3D9Counters Counters();
void SetCulling(bool bOn);
}  // namespace device_hooks

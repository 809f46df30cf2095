// The device's counters and switches for the tests of this folder, whose fixture class
// shares its name with the hooks' namespace.
#include "counter_hooks.h"

#include "platform/d3d9/d3d9_testhooks.h"

namespace device_hooks {
D3D9Counters Counters() { return D3D9Test::GetCounters(); }
void SetCulling(bool bOn) { D3D9Test::SetCulling(bOn); }
void SetScissorToWritten(bool bOn) { D3D9Test::SetScissorToWritten(bOn); }
}  // namespace device_hooks

// The device's counters and switches for the tests of this folder, whose fixture class
// shares its name with the hooks' namespace.
#include "counter_hooks.h"

#include "platform/d3d9/d3d9_testhooks.h"

namespace device_hooks {
D3D9Counters Counters() { return D3D9Test::GetCounters(); }
void SetCulling(bool bOn) { D3D9Test::SetCulling(bOn); }
void SetScissorToWritten(bool bOn) { D3D9Test::SetScissorToWritten(bOn); }
void SetPass(Pass pass, bool bOn) {
    using P = D3D9Test::Pass;
    P p = P::DecodeDXT3;
    switch (pass) {
    case Pass::CullSmall: p = P::CullSmall; break;
    case Pass::Join: p = P::Join; break;
    case Pass::CullChunks: p = P::CullChunks; break;
    case Pass::CullScissorRect: p = P::CullScissorRect; break;
    case Pass::ScissorToWritten: p = P::ScissorToWritten; break;
    case Pass::DecodeDXT3: break;
    }
    D3D9Test::SetPass(p, bOn);
}
}  // namespace device_hooks

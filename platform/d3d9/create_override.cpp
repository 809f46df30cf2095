/*
 * Gives tests a way into shared state: a stored creation override, the global counters and the
 * global pass switches. Setting and reading a pass go through one lookup, so both reach the same
 * flag.
 */
#include "d3d9_testhooks.h"

#include "gl_internal.h"

namespace D3D9Test {
namespace {
CreateOverride g_pfnOverride = nullptr;
}
void SetCreateOverride(CreateOverride pfn) { g_pfnOverride = pfn; }
CreateOverride GetCreateOverride() { return g_pfnOverride; }

const Counters& GetCounters() { return g_GLCounters; }
void ResetCounters() { g_GLCounters = {}; }
namespace {
bool* Switch(Pass pass) {
    GLPassSwitches& s = g_GLPasses;
    switch (pass) {
    case Pass::CullSmall: return &s.bCullSmall;
    case Pass::Join: return &s.bJoin;
    case Pass::CullChunks: return &s.bCullChunks;
    case Pass::CullScissorRect: return &s.bCullScissorRect;
    case Pass::ScissorToWritten: return &s.bScissorToWritten;
    case Pass::DecodeDXT3: break;
    }
    // DecodeDXT3 breaks out to here, which also gives the function a return after the switch.
    return &s.bDecodeDXT3;
}
}  // namespace
void SetPass(Pass pass, bool bOn) { *Switch(pass) = bOn; }
bool PassEnabled(Pass pass) { return *Switch(pass); }
void SetCulling(bool bOn) {
    for (Pass p : {Pass::CullSmall, Pass::Join, Pass::CullChunks, Pass::CullScissorRect}) SetPass(p, bOn);
}
bool CullingEnabled() {
    const GLPassSwitches& s = g_GLPasses;
    // One switch off is enough for false: SetCulling(true) followed by SetPass(Pass::Join, false)
    // reports culling as disabled.
    return s.bCullSmall && s.bJoin && s.bCullChunks && s.bCullScissorRect;
}
void SetScissorToWritten(bool bOn) { SetPass(Pass::ScissorToWritten, bOn); }
}  // namespace D3D9Test

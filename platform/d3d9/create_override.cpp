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
void SetCulling(bool bOn) { g_bGLCulling = bOn; }
bool CullingEnabled() { return g_bGLCulling; }
void SetScissorToWritten(bool bOn) { g_bGLScissorToWritten = bOn; }
}  // namespace D3D9Test

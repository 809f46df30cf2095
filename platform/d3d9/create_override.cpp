#include "d3d9_testhooks.h"

namespace D3D9Test {
namespace {
CreateOverride g_pfnOverride = nullptr;
}
void SetCreateOverride(CreateOverride pfn) { g_pfnOverride = pfn; }
CreateOverride GetCreateOverride() { return g_pfnOverride; }
}  // namespace D3D9Test

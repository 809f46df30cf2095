// The loading picture shown while the scene assembles.
#include "SaverCore.h"

HRESULT CSaverCore::EE_Core_DrawLoading(IDirect3DDevice9* /*pDevice*/) { return 0; }

// The clock and frame-rate overlay: glyph textures from the data pack drawn as screen quads.
#include "SaverCore.h"

HRESULT CSaverCore::LoadOverlayTextures(IDirect3DDevice9* /*pDevice*/) { return 0; }

void CSaverCore::DrawOverlay(IDirect3DDevice9* /*pDevice*/) {}

void CSaverCore::ReleaseOverlayTextures() {}

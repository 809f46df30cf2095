// Render types of the scene and the cached texture-stage-state setter.
#pragma once

#include "../../../platform/d3d9/d3d9.h"

// The last value sent for each [stage][state type]; filled with 0xAB bytes by the application's Init.
extern int32_t g_TextureStageStateCache[16][256];

// Sets a texture-stage state on g_pd3dDevice unless the cache already holds the value.
void RASetTextureStageState(DWORD nStage, D3DTEXTURESTAGESTATETYPE nType, DWORD nValue);

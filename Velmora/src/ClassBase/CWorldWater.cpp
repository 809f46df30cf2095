// The water composites: each reflection laid over the screen through the mask of its surface.
#include "CWorld.h"

void CWorld::RenderPuddleWater(CameraTrack& /*camera*/, IDirect3DSurface9* /*pTarget*/) {}

void CWorld::RenderRiverWater(CameraTrack& /*camera*/, IDirect3DSurface9* /*pTarget*/) {}

void CWorld::RenderRainSplashes(CameraTrack& /*camera*/) {}

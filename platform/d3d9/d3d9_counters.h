// What the OpenGL devices of the process sent to OpenGL since the last reset (see d3d9_testhooks.h).
#pragma once

struct D3D9Counters {
    unsigned long long nDrawCalls;       // draws that reached OpenGL
    unsigned long long nCulledDraws;     // draws dropped because no vertex can reach the target
    unsigned long long nStateChanges;    // OpenGL state calls: enables, blend, depth, cull, program,
                                         // vertex arrays, textures, samplers, viewport, targets
    unsigned long long nUniformUploads;  // uniform block parts written and bound
    unsigned long long nProgramsBuilt;   // shader programs compiled and linked
};

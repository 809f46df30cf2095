// What the OpenGL devices of the process sent to OpenGL since the last reset (see d3d9_testhooks.h).
#pragma once

struct D3D9Counters {
    unsigned long long nDrawCalls;        // draws that reached OpenGL
    unsigned long long nCulledDraws;      // draws dropped because no vertex can reach the target
    unsigned long long nCulledTriangles;  // triangles of large draws left out, their part of the draw
                                          // lying beyond a clip plane
    unsigned long long nScissoredDraws;   // draws kept to the part of a target they read that is written
                                          // (dropped when it is empty): elsewhere they change nothing
    unsigned long long nStateChanges;     // OpenGL state calls: enables, blend, depth, cull, program,
                                          // vertex arrays, textures, samplers, viewport, targets
    unsigned long long nUniformUploads;   // uniform block parts written and bound
    unsigned long long nProgramsBuilt;    // shader programs compiled and linked
    unsigned long long nDXT3Texels;       // texels of every level of the DXT3 textures made
    unsigned long long nDXT3Decoded;      // of those, texels stored decoded (RGBA8)
    unsigned long long nOverlayBoxes;     // boxes of the last draws of a frame laid over a picture the
                                          // X server scaled up
};

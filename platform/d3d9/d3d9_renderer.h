// Which OpenGL path the Direct3D device draws on, the features beyond OpenGL 3.3 it uses and the
// renderer's name, for the diagnostic log: a call of this platform only, not of Direct3D.
#pragma once

#include <cstddef>

// Fills pBuf with e.g. "OpenGL 4.5 path: direct state access, ...; GLSL 450; renderer NAME
// (OpenGL VERSION)"; empty before a device was made.
void D3D9_DescribeRenderer(char* pBuf, size_t nSize);

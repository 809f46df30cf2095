#pragma once

struct SDL_Window;

// The 0xRRGGBB colour the X server shows at (x, y) of the window, rows from the top.
bool ReadWindowPixel(SDL_Window* pWindow, int x, int y, unsigned long* pRGB);

// The window's place and size as the X server has them (not as SDL believes).
bool ReadWindowGeometry(SDL_Window* pWindow, int* pX, int* pY, int* pW, int* pH);

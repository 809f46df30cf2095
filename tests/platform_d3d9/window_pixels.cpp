// Reads what the X server shows in a window, kept apart from GoogleTest because of Xlib's macros.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

#include "window_pixels.h"

bool ReadWindowPixel(SDL_Window* pWindow, int x, int y, unsigned long* pRGB) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own to know the layout of the structure, so it must be
    // filled in before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(pWindow, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* pDisplay = info.info.x11.display;
    // Waits until the server has handled the requests already sent on this connection; otherwise
    // the read could show the window before them.
    XSync(pDisplay, False);
    XImage* pImage = XGetImage(pDisplay, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!pImage) return false;
    *pRGB = XGetPixel(pImage, 0, 0) & 0xFFFFFF;
    XDestroyImage(pImage);
    return true;
}

bool ReadWindowGeometry(SDL_Window* pWindow, int* pX, int* pY, int* pW, int* pH) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(pWindow, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* pDisplay = info.info.x11.display;
    XSync(pDisplay, False);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(pDisplay, info.info.x11.window, &attrs)) return false;
    Window child;
    // The position in attrs is relative to the parent, which may be a window manager's frame, so
    // the window's origin is translated to the root. Sizes are written only once this succeeds.
    if (!XTranslateCoordinates(pDisplay, info.info.x11.window, attrs.root, 0, 0, pX, pY, &child)) return false;
    *pW = attrs.width;
    *pH = attrs.height;
    return true;
}

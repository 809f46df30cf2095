// Windows over the X windows of a Linux screensaver host: SDL's foreign-window support makes the
// SDL window the device draws into, and the platform's own Xlib connection follows the X window's
// size (nothing is selected on it: the host owns its input and its events).
#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "win32_internal.h"
#include "win32_private.h"
#include "win32_system.h"
#include "win32_window.h"
#include "window_impl.h"

namespace {

constexpr DWORD kPollMs = 20;  // a resize shows within a frame or two
DWORD g_dwLastPoll = 0;

}  // namespace

HWND WINAPI GetHostRootWindow() {
    Display* d = Win32X_Display();
    if (!d) return nullptr;
    Window root = DefaultRootWindow(d);
    Window found = root;
    // A desktop that draws over the root marks its own window with __SWM_VROOT.
    const Atom vroot = XInternAtom(d, "__SWM_VROOT", False);
    Window rootReturn = 0, parent = 0;
    Window* pChildren = nullptr;
    unsigned int nChildren = 0;
    if (XQueryTree(d, root, &rootReturn, &parent, &pChildren, &nChildren)) {
        for (unsigned int i = 0; i < nChildren && found == root; ++i) {
            Atom type = None;
            int nFormat = 0;
            unsigned long nItems = 0, nAfter = 0;
            unsigned char* pData = nullptr;
            if (XGetWindowProperty(d, pChildren[i], vroot, 0, 1, False, XA_WINDOW, &type, &nFormat, &nItems, &nAfter,
                                   &pData) == Success &&
                type == XA_WINDOW && nFormat == 32 && nItems == 1 && pData)
                found = *reinterpret_cast<Window*>(pData);
            if (pData) XFree(pData);
        }
        if (pChildren) XFree(pChildren);
    }
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(found));
}

HWND WINAPI CreateHostedWindowA(LPCSTR lpClassName, HWND hHost) {
    const unsigned long xWindow = reinterpret_cast<uintptr_t>(hHost);
    Display* d = Win32X_Display();
    if (!d || !Win32Internal_InitVideo()) {
        if (!d) std::fprintf(stderr, "fellumbra: no X display for the host's window\n");
        return nullptr;
    }
    Win32X_HostWindow(xWindow);
    const unsigned long nBefore = Win32X_ErrorCount();
    XWindowAttributes attrs;
    if (xWindow == 0 || Win32Window_Find(hHost) || !XGetWindowAttributes(d, xWindow, &attrs) ||
        Win32X_ErrorCount() != nBefore) {
        std::fprintf(stderr, "fellumbra: there is no X window 0x%lx to draw into\n", xWindow);
        return nullptr;
    }
    // SDL finds the OpenGL visual of a foreign window on the display's first screen only; a
    // window of another screen would take no context and stay undrawn.
    const int nScreen = XScreenNumberOfScreen(attrs.screen);
    if (nScreen != 0 || DefaultScreen(d) != 0) {
        std::fprintf(stderr,
                     "fellumbra: X window 0x%lx is on screen %d of the display; the saver draws only into windows "
                     "of screen 0 with DISPLAY naming screen 0\n",
                     xWindow, nScreen);
        return nullptr;
    }
    // The context draws with the window's own visual: colour bits as it has them, alpha only in a
    // 32-bit visual that has it, and no depth or stencil (the device renders into buffers of its
    // own and copies the picture over).
    const int nBits = attrs.depth >= 24 ? 8 : 5;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, nBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, attrs.depth >= 24 ? 8 : (attrs.depth == 16 ? 6 : 5));
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, nBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, attrs.depth == 32 ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    SDL_Window* pSDL = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(xWindow)));
    if (!pSDL) {
        std::fprintf(stderr, "fellumbra: cannot draw into X window 0x%lx (%s)\n", xWindow, SDL_GetError());
        return nullptr;
    }
    HWND hWnd = Win32Window_CreateHosted(lpClassName, pSDL, xWindow, attrs.width, attrs.height);
    if (!hWnd) SDL_DestroyWindow(pSDL);
    // The run ends cleanly when the host sends its terminate signal, even while the scene loads.
    Win32Signals_Catch();
    return hWnd;
}

void Win32Host_Poll() {
    const DWORD dwNow = timeGetTime();
    if (dwNow - g_dwLastPoll < kPollMs || !Win32Window_AnyHosted()) return;
    g_dwLastPoll = dwNow;
    Win32Window_ForEachHosted([](HWND hWnd, Win32Window* w) {
        if (w->xParentWindow == 0) return;
        int nWidth = 0, nHeight = 0;
        if (!Win32X_GetWindowSize(w->xParentWindow, &nWidth, &nHeight)) {
            // The host destroyed its window: the run ends the normal way.
            w->xParentWindow = 0;
            Win32Queue_Post(hWnd, WM_CLOSE, 0, 0);
            return;
        }
        if (nWidth == w->nWidth && nHeight == w->nHeight) return;
        w->nWidth = nWidth;
        w->nHeight = nHeight;
        Win32Queue_Post(hWnd, WM_SIZE, 0 /* SIZE_RESTORED */, MAKELPARAM(nWidth, nHeight));
    });
}

bool Win32Internal_HostWindowGone(SDL_Window* pWindow) {
    const Win32Window* p = Win32Window_FindHosted(pWindow);
    if (p == nullptr) return false;
    int nWidth = 0, nHeight = 0;
    return p->xParentWindow == 0 || !Win32X_GetWindowSize(p->xParentWindow, &nWidth, &nHeight);
}

void Win32Internal_GetDrawableSize(SDL_Window* pWindow, int* pWidth, int* pHeight) {
    if (Win32Window* p = Win32Window_FindHosted(pWindow)) {
        *pWidth = p->nWidth;
        *pHeight = p->nHeight;
        return;
    }
    SDL_GL_GetDrawableSize(pWindow, pWidth, pHeight);
}

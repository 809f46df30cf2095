/*
 * Finds a 32-bit TrueColor visual on the default screen and maps a window with it, over an X
 * connection held for the object's life.
 */
#include "ArgbWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

ArgbWindow::ArgbWindow(const std::string& display, int nWidth, int nHeight) {
    Display* d = XOpenDisplay(display.c_str());
    m_pDisplay = d;
    if (d == nullptr) return;
    XVisualInfo want = {};
    want.depth = 32;
    want.c_class = TrueColor;
    want.screen = DefaultScreen(d);
    int n = 0;
    XVisualInfo* pVisual = XGetVisualInfo(d, VisualDepthMask | VisualClassMask | VisualScreenMask, &want, &n);
    if (pVisual == nullptr) return;
    // A window whose depth differs from the root's needs its own colormap and border pixel: the
    // inherited defaults would give BadMatch.
    XSetWindowAttributes attributes = {};
    attributes.colormap = XCreateColormap(d, DefaultRootWindow(d), pVisual->visual, AllocNone);
    m_Window =
        XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight), 0,
                      32, InputOutput, pVisual->visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XFree(pVisual);
    XMapWindow(d, m_Window);
    // The server must have the window before another client uses its id.
    XSync(d, False);
}

ArgbWindow::~ArgbWindow() {
    // The server destroys the window and colormap with their connection.
    if (m_pDisplay != nullptr) XCloseDisplay(static_cast<Display*>(m_pDisplay));
}

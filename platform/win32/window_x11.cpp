// Preview children inside foreign X windows, over plain Xlib on a connection of their own.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "win32_private.h"
#include "window_impl.h"

namespace {

// Manages child windows placed inside windows of other X clients, all over one connection that
// Win32X_Display opens on first use. Requests fail without a return value, so the functions read
// the quiet error count, send their requests, make a round trip and take a changed count as
// failure. Win32X_Pump turns the events of the connection into fields of the Win32Window records,
// or into their removal, and also services a requested end of the run. A Win32Window with xWindow
// 0 has no X window, and showing or destroying it does nothing here.
Display* g_pDisplay = nullptr;
bool g_bTried = false;

// Counts the zero bits below the mask: 0xFF00 gives 8. The test for a zero mask keeps the loop
// from running forever.
int ChannelShift(unsigned long mask) {
    int n = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

int ChannelBits(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += mask & 1;
    return n;
}

// Scales 8 bits to the width of the mask and moves them into place. With mask 0xF800 (5 bits,
// shift 11), 255 becomes 31 and then 0xF800; with a 10-bit mask, 255 becomes 1020 before the
// shift.
unsigned long MapChannel(uint32_t v8, unsigned long mask) {
    int nBits = ChannelBits(mask);
    unsigned long v = (nBits >= 8) ? (v8 << (nBits - 8)) : (v8 >> (8 - nBits));
    return (v << ChannelShift(mask)) & mask;
}

}  // namespace

_XDisplay* Win32X_Display() {
    // One attempt per process: after a failed open, later calls return null at once.
    if (!g_bTried) {
        g_bTried = true;
        g_pDisplay = XOpenDisplay(nullptr);
        // A request of ours about a window that does not exist (or vanished) fails and is
        // counted; it never ends the process.
        if (g_pDisplay) {
            // Marked quiet before the handlers are installed, so that OnXError counts this
            // connection's errors from the start instead of logging them.
            Win32X_SetQuietConnection(g_pDisplay);
            Win32X_WatchConnection(g_pDisplay);
        }
    }
    return g_pDisplay;
}

unsigned long Win32X_ErrorCount() { return Win32X_QuietErrorCount(); }

void Win32X_Sync() {
    if (g_pDisplay) XSync(g_pDisplay, False);
}

void Win32X_Pump() {
    // Comes before the display check, so that an end request is serviced even when no preview
    // connection is open.
    Win32X_ServiceEndRequest();
    if (!g_pDisplay) return;
    while (XPending(g_pDisplay)) {
        XEvent e;
        XNextEvent(g_pDisplay, &e);
        switch (e.type) {
        case Expose:
            // count is the number of Expose events still to follow for the window; waiting for 0
            // gives one repaint per series.
            if (e.xexpose.count == 0)
                if (Win32Window* p = Win32Window_Find(Win32Window_FromXWindow(e.xexpose.window)))
                    p->bPaintPending = true;
            break;
        case ConfigureNotify:
            if (Win32Window* p = Win32Window_Find(Win32Window_FromXWindow(e.xconfigure.window))) {
                p->nWidth = e.xconfigure.width;
                p->nHeight = e.xconfigure.height;
            }
            break;
        case DestroyNotify:
            // Destroying the foreign parent destroys our child with it.
            if (HWND h = Win32Window_FromXWindow(e.xdestroywindow.window)) Win32Window_DestroyGone(h);
            break;
        default: break;
        }
    }
}

bool Win32X_CreateChild(Win32Window* pWindow, unsigned long xParent, int x, int y, int cx, int cy) {
    Display* d = Win32X_Display();
    if (!d) {
        std::fprintf(stderr, "fellumbra: no X display for the preview window\n");
        return false;
    }
    unsigned long nBefore = Win32X_ErrorCount();
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, xParent, &attrs) || Win32X_ErrorCount() != nBefore) return false;
    // X rejects a window of zero width or height with BadValue.
    cx = std::max(cx, 1);
    cy = std::max(cy, 1);
    unsigned long black = BlackPixel(d, DefaultScreen(d));
    Window w = XCreateSimpleWindow(d, xParent, x, y, cx, cy, 0, black, black);
    XSelectInput(d, w, ExposureMask | StructureNotifyMask);
    if (pWindow->dwStyle & WS_VISIBLE) XMapWindow(d, w);
    // XCreateSimpleWindow returns an id before the server has seen the request; only after this
    // round trip does the count tell whether it worked.
    XSync(d, False);
    if (Win32X_ErrorCount() != nBefore) {
        // The parent vanished between the check and the creation.
        XDestroyWindow(d, w);
        XSync(d, False);
        return false;
    }
    // Written only on success, so a failed call leaves the record as it was.
    pWindow->xWindow = w;
    pWindow->xParentWindow = xParent;
    pWindow->nWidth = cx;
    pWindow->nHeight = cy;
    return true;
}

void Win32X_DestroyChild(Win32Window* pWindow) {
    if (g_pDisplay && pWindow->xWindow) {
        XDestroyWindow(g_pDisplay, pWindow->xWindow);
        XSync(g_pDisplay, False);
    }
    pWindow->xWindow = 0;
}

void Win32X_ShowChild(Win32Window* pWindow, bool bShow) {
    if (!g_pDisplay || !pWindow->xWindow) return;
    if (bShow)
        XMapWindow(g_pDisplay, pWindow->xWindow);
    else
        XUnmapWindow(g_pDisplay, pWindow->xWindow);
    // Sends the request without waiting for an answer; an error is counted when a later call reads
    // from the connection.
    XFlush(g_pDisplay);
}

bool Win32X_GetWindowSize(unsigned long xWindow, int* pWidth, int* pHeight) {
    Display* d = Win32X_Display();
    if (!d || !xWindow) return false;
    unsigned long nBefore = Win32X_ErrorCount();
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, xWindow, &attrs) || Win32X_ErrorCount() != nBefore) return false;
    *pWidth = attrs.width;
    *pHeight = attrs.height;
    return true;
}

bool Win32X_GetWindowRootRect(unsigned long xWindow, RECT* pRect) {
    Display* d = Win32X_Display();
    if (!d || !xWindow) return false;
    unsigned long nBefore = Win32X_ErrorCount();
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, xWindow, &attrs) || Win32X_ErrorCount() != nBefore) return false;
    int x = 0, y = 0;
    Window child;
    // Maps the window's own origin to root coordinates, since attrs.x and attrs.y are relative to
    // the parent.
    if (!XTranslateCoordinates(d, xWindow, attrs.root, 0, 0, &x, &y, &child)) return false;
    *pRect = RECT{x, y, x + attrs.width, y + attrs.height};
    return true;
}

// Pixels are 0xRRGGBB with the top byte ignored, and nStride counts pixels, not bytes.
bool Win32X_PutPixels(unsigned long xWindow, int x, int y, int cx, int cy, const uint32_t* pPixels, int nStride) {
    Display* d = Win32X_Display();
    if (!d || !xWindow || cx <= 0 || cy <= 0) return false;
    unsigned long nBefore = Win32X_ErrorCount();
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, xWindow, &attrs) || Win32X_ErrorCount() != nBefore) return false;
    Visual* v = attrs.visual;
    if (!v || attrs.depth < 15) return false;  // true-colour visuals only
    // Created without data because the row size is Xlib's to work out: rows are padded to 32 bits,
    // so three 16-bit pixels take 8 bytes, not 6.
    XImage* pImage = XCreateImage(d, v, attrs.depth, ZPixmap, 0, nullptr, cx, cy, 32, 0);
    if (!pImage) return false;
    std::vector<char> bytes(static_cast<size_t>(pImage->bytes_per_line) * cy);
    pImage->data = bytes.data();
    for (int row = 0; row < cy; ++row) {
        const uint32_t* pSrc = pPixels + static_cast<size_t>(row) * nStride;
        for (int col = 0; col < cx; ++col) {
            uint32_t c = pSrc[col];
            unsigned long pixel = MapChannel((c >> 16) & 0xFF, v->red_mask) |
                                  MapChannel((c >> 8) & 0xFF, v->green_mask) | MapChannel(c & 0xFF, v->blue_mask);
            // XPutPixel takes care of the image's byte order and bits per pixel, so the loop need
            // not know them.
            XPutPixel(pImage, col, row, pixel);
        }
    }
    GC gc = XCreateGC(d, xWindow, 0, nullptr);
    XPutImage(d, xWindow, gc, pImage, 0, 0, x, y, cx, cy);
    XFreeGC(d, gc);
    pImage->data = nullptr;  // owned by the vector
    XDestroyImage(pImage);
    XSync(d, False);
    return Win32X_ErrorCount() == nBefore;
}

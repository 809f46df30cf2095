// The picture of a hosted window whose back buffer is smaller than the window (drawn at a fraction
// of it, or bounded) goes through the X server, where the server can: the back buffer is read back
// into shared memory, put into a server pixmap, and the server scales it into the window with a
// bilinear filter (X Render), at a fraction of what scaling it with OpenGL costs this process. The
// last draws of a frame (the clock) come from an overlay layer, whose boxes the server lays over the
// scaled picture (gl_overlay.cpp). Windows larger than OpenGL may draw, or of more than 4 Mpixels,
// go this way from the start with the context on a small window of the device's own: OpenGL would
// give them buffers of their size (a 16384 x 16384 window: 1 GiB) and copy every pixel at Present.
//
// The server scales in bands, each followed by a mark the server answers with an event; Present
// waits for each mark in short polls. So the server never has more than one band of ours queued:
// the host's and SDL's requests, and the end of the run, are served between bands, and a caught
// SIGTERM stops the wait at once (the rest of that picture is left as it was).
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/win32/win32_internal.h"
#include "gl_backend.h"
#include "gl_device.h"
// Xlib last: its macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

namespace {

// Windows with a side above this go through the server from the start (the hosted back buffer's
// own bound; a renderer with a lower limit switches at its first Present past it).
const int kServerOver = 4096;
// So do windows of more pixels than this, even drawn at full size: at 3840 x 2160 on two cores the
// saver's frames came 1.14 to 1.30 times as often so (the server's processor share went from 0.02
// to 0.04); at 1920 x 1080 drawn at full size they did not (0.91).
const long kServerPixels = 4L << 20;
// Window pixels the server scales in one request: a few tens of milliseconds of its time.
const long kBandPixels = 2L << 20;
// How long one poll for the server's mark lasts before the end signal is looked at again.
const int kPollMs = 10;
// The depth of the pixmaps the picture passes through: 24-bit colour, which the window must have.
const unsigned kDepth = 24;

// Whether a window of this size is to be scaled up by the server, for a renderer that may draw
// nMax pixels a side.
bool ScaledByServer(int w, int h, int nMax) { return w > nMax || h > nMax || (long)w * h > kServerPixels; }

// A picture in the server that is filled from shared memory: the image, its pixmap and picture.
struct ShmPicture {
    XShmSegmentInfo shm{};
    XImage* pImage = nullptr;
    Pixmap pixmap = 0;
    Picture picture = 0;
    GC gc = nullptr;  // for the pixmap's depth
    UINT nWidth = 0, nHeight = 0;

    bool Make(Display* d, Window window, unsigned nDepth, int nFormat, UINT w, UINT h);
    void Free(Display* d);
};

bool ShmPicture::Make(Display* d, Window window, unsigned nDepth, int nFormat, UINT w, UINT h) {
    Free(d);
    pImage = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), nDepth, ZPixmap, nullptr, &shm, w, h);
    if (!pImage) return false;
    if (pImage->bits_per_pixel != 32 || pImage->bytes_per_line != (int)(4 * w)) {
        XDestroyImage(pImage);
        pImage = nullptr;
        return false;
    }
    shm.shmid = shmget(IPC_PRIVATE, (size_t)pImage->bytes_per_line * h, IPC_CREAT | 0600);
    void* pData = shm.shmid >= 0 ? shmat(shm.shmid, nullptr, 0) : (void*)-1;
    if (pData == (void*)-1) {
        if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(pImage);
        pImage = nullptr;
        return false;
    }
    shm.shmaddr = pImage->data = static_cast<char*>(pData);
    shm.readOnly = True;
    XShmAttach(d, &shm);
    XSync(d, False);
    // Gone once both sides have let go of it, however the process ends.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    pixmap = XCreatePixmap(d, window, w, h, nDepth);
    gc = XCreateGC(d, pixmap, 0, nullptr);
    XRenderPictureAttributes pa{};
    pa.repeat = RepeatPad;  // a filter reads the edge pixels beyond the edge
    picture = XRenderCreatePicture(d, pixmap, XRenderFindStandardFormat(d, nFormat), CPRepeat, &pa);
    nWidth = w, nHeight = h;
    return true;
}

void ShmPicture::Free(Display* d) {
    if (picture) XRenderFreePicture(d, picture);
    if (gc) XFreeGC(d, gc);
    if (pixmap) XFreePixmap(d, pixmap);
    if (pImage) {
        XShmDetach(d, &shm);
        XDestroyImage(pImage);  // the data is the shared memory, detached below
        shmdt(shm.shmaddr);
    }
    picture = 0, gc = nullptr, pixmap = 0, pImage = nullptr;
    nWidth = nHeight = 0;
}

}  // namespace

struct CGLDevice::ServerPresent {
    Display* d = nullptr;
    Window window = 0;
    Picture dst = 0;
    int nCompletion = 0;
    GC gc = nullptr;
    Pixmap mark = 0;
    // The picture at the back buffer's size, and the overlay layer's boxes one below the other.
    ShmPicture source, overlay;
    bool bOverlays = false;  // the server has pixmaps of 32 bits with alpha
    // A band or mark sent and not yet answered: the shared memory may still be read.
    bool bPending = false;

    static ServerPresent* Open(SDL_Window* pWindow);
    ~ServerPresent();
    bool Source(UINT w, UINT h);
    bool Overlay(UINT w, UINT h);
    bool WaitForMark();
    void SendMark();
};

CGLDevice::ServerPresent* CGLDevice::ServerPresent::Open(SDL_Window* pWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(pWindow, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    // A connection of its own: the bands queued on it never hold up the platform's or SDL's requests.
    Display* d = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!d) return nullptr;
    Win32Internal_WatchConnection(d);
    auto* p = new ServerPresent;
    p->d = d;
    p->window = info.info.x11.window;
    int nEvent = 0, nError = 0, nMajor = 0, nMinor = 0;
    Bool bPixmaps = False;
    XWindowAttributes attrs;
    XRenderPictFormat* pFormat = nullptr;
    // Shared memory needs a server on this machine; the picture is read as 32-bit pixels in this
    // machine's byte order.
    const bool bLocalOrder = ImageByteOrder(d) == LSBFirst;
    if (!XRenderQueryExtension(d, &nEvent, &nError) || !XShmQueryVersion(d, &nMajor, &nMinor, &bPixmaps) ||
        !bLocalOrder || !XGetWindowAttributes(d, p->window, &attrs) || attrs.depth < (int)kDepth ||
        !(pFormat = XRenderFindVisualFormat(d, attrs.visual))) {
        delete p;
        return nullptr;
    }
    int nDepths = 0;
    int* pDepths = XListDepths(d, DefaultScreen(d), &nDepths);
    for (int i = 0; pDepths && i < nDepths; ++i) p->bOverlays |= pDepths[i] == 32;
    if (pDepths) XFree(pDepths);
    p->bOverlays = p->bOverlays && XRenderFindStandardFormat(d, PictStandardARGB32) != nullptr;
    p->nCompletion = XShmGetEventBase(d) + ShmCompletion;
    p->dst = XRenderCreatePicture(d, p->window, pFormat, 0, nullptr);
    Win32Internal_HostResource(p->dst);
    p->mark = XCreatePixmap(d, p->window, 1, 1, kDepth);
    p->gc = XCreateGC(d, p->mark, 0, nullptr);
    XSync(d, False);
    return p;
}

CGLDevice::ServerPresent::~ServerPresent() {
    // Closing waits for the server to answer; after a stopped wait it may still scale one band.
    source.Free(d);
    overlay.Free(d);
    if (dst) XRenderFreePicture(d, dst);
    if (mark) XFreePixmap(d, mark);
    if (gc) XFreeGC(d, gc);
    XCloseDisplay(d);
}

bool CGLDevice::ServerPresent::Source(UINT w, UINT h) {
    if (w == source.nWidth && h == source.nHeight && source.pImage) return true;
    if (!source.Make(d, window, kDepth, PictStandardRGB24, w, h)) return false;
    XRenderSetPictureFilter(d, source.picture, FilterBilinear, nullptr, 0);
    return true;
}

bool CGLDevice::ServerPresent::Overlay(UINT w, UINT h) {
    // Grows only, so that a clock that ticks from narrow digits to wide ones keeps its memory.
    if (w <= overlay.nWidth && h <= overlay.nHeight && overlay.pImage) return true;
    return bOverlays &&
           overlay.Make(d, window, 32, PictStandardARGB32, std::max(w, overlay.nWidth), std::max(h, overlay.nHeight));
}

void CGLDevice::ServerPresent::SendMark() {
    // A one-pixel put that asks for its completion event: the server has done all before it.
    XShmPutImage(d, mark, gc, source.pImage, 0, 0, 0, 0, 1, 1, True);
    XFlush(d);
    bPending = true;
}

bool CGLDevice::ServerPresent::WaitForMark() {
    while (bPending) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == nCompletion) bPending = false;
        }
        if (!bPending) break;
        if (Win32Internal_RunEnding()) return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, kPollMs);
    }
    return true;
}

SDL_Window* CGLDevice::ContextDrawable(SDL_Window* pWindow, const D3DPRESENT_PARAMETERS& pp) {
    int w = 0, h = 0;
    Win32Internal_GetDrawableSize(pWindow, &w, &h);
    const bool bFollow = pp.Windowed && pp.BackBufferWidth == 0 && pp.BackBufferHeight == 0;
    if (!bFollow || !ScaledByServer(w, h, kServerOver)) return pWindow;
    if (!StartServerPresent(true)) return pWindow;
    return m_pSpareWindow;
}

bool CGLDevice::StartServerPresent(bool bSpare) {
    if (bSpare && !m_pSpareWindow)
        m_pSpareWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (bSpare && !m_pSpareWindow) return false;
    m_pServerPresent = ServerPresent::Open(m_pWindow);
    m_bContextOnSpare = bSpare && m_pServerPresent;
    return m_pServerPresent != nullptr;
}

void CGLDevice::EndServerPresent() {
    delete m_pServerPresent;
    m_pServerPresent = nullptr;
    m_bContextOnSpare = false;
}

bool CGLDevice::ServerOverlays() const { return m_pServerPresent && m_pServerPresent->bOverlays; }

bool CGLDevice::ServerPresentFor(int w, int h) {
    if (!m_bFollowWindow || w <= 0 || h <= 0) return false;
    // Larger than OpenGL may draw or than the pixels above; or a back buffer smaller than the
    // window, which the server scales up at less cost to this process than OpenGL would.
    const bool bLarge = ScaledByServer(w, h, (int)MaxTargetSize());
    const bool bScaled = m_pp.BackBufferWidth < (UINT)w || m_pp.BackBufferHeight < (UINT)h;
    if (m_pServerPresent && bLarge && !m_bContextOnSpare) {
        // Grown too large for OpenGL's window buffers: the context moves to the spare window.
        EndServerPresent();
    }
    if (!m_pServerPresent) {
        if ((!bLarge && !bScaled) || m_bServerFailed) return false;
        if (!StartServerPresent(bLarge)) {
            m_bServerFailed = true;
            return false;
        }
        if (m_bContextOnSpare) SDL_GL_MakeCurrent(m_pSpareWindow, m_Context);
        return true;
    }
    if (!bLarge && !bScaled && WindowAlive()) {
        // Back at the window's own size: OpenGL draws into the window again.
        m_pServerPresent->WaitForMark();
        const bool bMove = m_bContextOnSpare;
        EndServerPresent();
        if (bMove) SDL_GL_MakeCurrent(m_pWindow, m_Context);
        return false;
    }
    return true;
}

bool CGLDevice::PresentThroughServer(int w, int h) {
    if (!ServerPresentFor(w, h)) return false;
    ServerPresent& s = *m_pServerPresent;
    // The picture: the back buffer, or the one the overlay layer stands in for.
    const GLuint glPicture = m_bOverlayLayer ? m_glSavedFramebuffer : m_pBackBuffer->m_glFramebuffer;
    const UINT bw = m_bOverlayLayer ? m_pp.BackBufferWidth : m_pBackBuffer->m_nWidth;
    const UINT bh = m_bOverlayLayer ? m_pp.BackBufferHeight : m_pBackBuffer->m_nHeight;
    // The last picture's bands are done unless a signal stopped the wait: then this one is not shown.
    if (!s.WaitForMark() || !s.Source(bw, bh)) {
        if (m_bOverlayLayer) ClearOverlayBoxes();
        return true;
    }
    m_gl.BindReadFramebuffer(glPicture);
    // The back buffer holds its top row first, as the image does.
    GLReadPixels((GLsizei)bw, (GLsizei)bh, false, s.source.pImage->data);
    XShmPutImage(s.d, s.source.pixmap, s.source.gc, s.source.pImage, 0, 0, 0, 0, bw, bh, False);
    // The overlay layer's boxes, one below the other in the overlay image (at the window's scale).
    int nBoxes = 0, nAt[kOverlayBoxes] = {};
    if (m_bOverlayLayer && m_nOverlayBoxes) {
        UINT ow = 0, oh = 0;
        for (int i = 0; i < m_nOverlayBoxes; ++i) {
            ow = std::max(ow, (UINT)(m_OverlayBoxes[i].right - m_OverlayBoxes[i].left));
            oh += (UINT)(m_OverlayBoxes[i].bottom - m_OverlayBoxes[i].top);
        }
        if (s.Overlay(ow, oh)) {
            m_gl.BindReadFramebuffer(m_glFullFramebuffer);
            int y = 0;
            for (; nBoxes < m_nOverlayBoxes; ++nBoxes) {
                const RECT& r = m_OverlayBoxes[nBoxes];
                nAt[nBoxes] = y;
                GLReadPixelsBox(r.left, r.top, r.right - r.left, r.bottom - r.top, (GLint)s.overlay.nWidth,
                                s.overlay.pImage->data + (size_t)y * s.overlay.pImage->bytes_per_line);
                y += (int)(r.bottom - r.top);
            }
            g_GLCounters.nOverlayBoxes += (unsigned long long)nBoxes;
            XShmPutImage(s.d, s.overlay.pixmap, s.overlay.gc, s.overlay.pImage, 0, 0, 0, 0, ow, oh, False);
        }
    }
    // Window pixels map to back-buffer pixels by the ratio of the sizes.
    XTransform t{};
    t.matrix[0][0] = XDoubleToFixed((double)bw / w);
    t.matrix[1][1] = XDoubleToFixed((double)bh / h);
    t.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(s.d, s.source.picture, &t);
    const int nBand = (int)std::max(1L, kBandPixels / w);
    for (int y = 0; y < h; y += nBand) {
        const int y1 = std::min(y + nBand, h);
        XRenderComposite(s.d, PictOpSrc, s.source.picture, 0, s.dst, 0, y, 0, 0, 0, y, (unsigned)w, (unsigned)(y1 - y));
        // Each box's part in this band goes over it at once, so no band is shown without it.
        for (int i = 0; i < nBoxes; ++i) {
            const RECT& b = m_OverlayBoxes[i];
            const int top = std::max(y, (int)b.top), bottom = std::min(y1, (int)b.bottom);
            if (bottom <= top) continue;
            XRenderComposite(s.d, PictOpOver, s.overlay.picture, 0, s.dst, 0, nAt[i] + top - (int)b.top, 0, 0,
                             (int)b.left, top, (unsigned)(b.right - b.left), (unsigned)(bottom - top));
        }
        s.SendMark();
        if (!s.WaitForMark()) break;
    }
    if (m_bOverlayLayer) ClearOverlayBoxes();
    return true;
}

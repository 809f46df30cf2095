// The picture of a window larger than the bounded back buffer, or of more than 4 Mpixels, goes
// through the X server. OpenGL would give such a window buffers of its own size (a 16384 x 16384
// window: 1 GiB) and copy every pixel into them at Present. Instead the context stays on a small window of the device's
// own, the bounded back buffer is read back into shared memory, put into a server pixmap, and the server scales it into
// the window with a bilinear filter (X Render).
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
// So do windows of more pixels than this: at 3840 x 2160 on two cores the saver's frames came
// 1.14 to 1.30 times as often so (the server's processor share went from 0.02 to 0.04); at
// 1920 x 1080 they did not (0.91).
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

}  // namespace

struct CGLDevice::ServerPresent {
    Display* d = nullptr;
    Window window = 0;
    Picture dst = 0;
    int nCompletion = 0;
    GC gc = nullptr;
    // The source: shared memory, the pixmap it is put into, and its picture, at the back buffer's size.
    XShmSegmentInfo shm{};
    XImage* pImage = nullptr;
    Pixmap pixmap = 0, mark = 0;
    Picture src = 0;
    UINT nWidth = 0, nHeight = 0;
    // A band or mark sent and not yet answered: the shared memory may still be read.
    bool bPending = false;

    static ServerPresent* Open(SDL_Window* pWindow);
    ~ServerPresent();
    void FreeSource();
    bool Source(UINT w, UINT h);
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
    p->nCompletion = XShmGetEventBase(d) + ShmCompletion;
    p->dst = XRenderCreatePicture(d, p->window, pFormat, 0, nullptr);
    Win32Internal_HostResource(p->dst);
    p->mark = XCreatePixmap(d, p->window, 1, 1, kDepth);
    p->gc = XCreateGC(d, p->mark, 0, nullptr);
    XSync(d, False);
    return p;
}

void CGLDevice::ServerPresent::FreeSource() {
    if (src) XRenderFreePicture(d, src);
    if (pixmap) XFreePixmap(d, pixmap);
    if (pImage) {
        XShmDetach(d, &shm);
        XDestroyImage(pImage);  // the data is the shared memory, detached below
        shmdt(shm.shmaddr);
    }
    src = 0, pixmap = 0, pImage = nullptr;
    nWidth = nHeight = 0;
}

CGLDevice::ServerPresent::~ServerPresent() {
    // Closing waits for the server to answer; after a stopped wait it may still scale one band.
    FreeSource();
    if (dst) XRenderFreePicture(d, dst);
    if (mark) XFreePixmap(d, mark);
    if (gc) XFreeGC(d, gc);
    XCloseDisplay(d);
}

bool CGLDevice::ServerPresent::Source(UINT w, UINT h) {
    if (w == nWidth && h == nHeight && pImage) return true;
    FreeSource();
    pImage = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), kDepth, ZPixmap, nullptr, &shm, w, h);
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
    pixmap = XCreatePixmap(d, window, w, h, kDepth);
    XRenderPictureAttributes pa{};
    pa.repeat = RepeatPad;  // the filter reads the edge pixels beyond the edge
    src = XRenderCreatePicture(d, pixmap, XRenderFindStandardFormat(d, PictStandardRGB24), CPRepeat, &pa);
    XRenderSetPictureFilter(d, src, FilterBilinear, nullptr, 0);
    nWidth = w, nHeight = h;
    return true;
}

void CGLDevice::ServerPresent::SendMark() {
    // A one-pixel put that asks for its completion event: the server has done all before it.
    XShmPutImage(d, mark, gc, pImage, 0, 0, 0, 0, 1, 1, True);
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
    if (!StartServerPresent()) return pWindow;
    return m_pSpareWindow;
}

bool CGLDevice::StartServerPresent() {
    if (!m_pSpareWindow) m_pSpareWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_pSpareWindow) m_pServerPresent = ServerPresent::Open(m_pWindow);
    return m_pServerPresent != nullptr;
}

void CGLDevice::EndServerPresent() {
    delete m_pServerPresent;
    m_pServerPresent = nullptr;
}

bool CGLDevice::PresentThroughServer(int w, int h) {
    if (!m_bFollowWindow || w <= 0 || h <= 0) return false;
    if (!m_pServerPresent) {
        // A window that grew past what OpenGL may draw, or past the pixels above, moves over for
        // the rest of the run.
        if (!ScaledByServer(w, h, (int)MaxTargetSize())) return false;
        if (!StartServerPresent()) return false;
        SDL_GL_MakeCurrent(m_pSpareWindow, m_Context);
    }
    ServerPresent& s = *m_pServerPresent;
    // The last picture's bands are done unless a signal stopped the wait: then this one is not shown.
    if (!s.WaitForMark()) return true;
    const UINT bw = m_pBackBuffer->m_nWidth, bh = m_pBackBuffer->m_nHeight;
    if (!s.Source(bw, bh)) return true;
    m_gl.BindReadFramebuffer(m_pBackBuffer->m_glFramebuffer);
    // The back buffer holds its top row first, as the image does.
    GLReadPixels((GLsizei)bw, (GLsizei)bh, false, s.pImage->data);
    XShmPutImage(s.d, s.pixmap, s.gc, s.pImage, 0, 0, 0, 0, bw, bh, False);
    // Window pixels map to back-buffer pixels by the ratio of the sizes.
    XTransform t{};
    t.matrix[0][0] = XDoubleToFixed((double)bw / w);
    t.matrix[1][1] = XDoubleToFixed((double)bh / h);
    t.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(s.d, s.src, &t);
    const int nBand = (int)std::max(1L, kBandPixels / w);
    for (int y = 0; y < h; y += nBand) {
        XRenderComposite(s.d, PictOpSrc, s.src, 0, s.dst, 0, y, 0, 0, 0, y, (unsigned)w,
                         (unsigned)std::min(nBand, h - y));
        s.SendMark();
        if (!s.WaitForMark()) break;
    }
    return true;
}

// swap_probe: a library preloaded (LD_PRELOAD) into a program that draws with OpenGL, the saver
// or a stock hack, that notes the time of every frame it shows: each SDL_GL_SwapWindow (the
// saver's Present), the first X Render band of a picture the saver sends through the X server,
// glXSwapBuffers or eglSwapBuffers (a hack's) appends the CLOCK_MONOTONIC time in microseconds,
// once the swap has returned, to the file SWAP_PROBE_OUT. hostbench.py reads it.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

void NoteSwap() {
    static FILE* s_pOut = [] {
        const char* szOut = getenv("SWAP_PROBE_OUT");
        return szOut != nullptr ? fopen(szOut, "a") : nullptr;
    }();
    if (s_pOut == nullptr) return;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    fprintf(s_pOut, "%lld\n", (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000);
    fflush(s_pOut);  // the program ends by a signal
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(void* pWindow) {
    using SwapFn = void (*)(void*);
    static const SwapFn s_pNext = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (s_pNext != nullptr) s_pNext(pWindow);
    NoteSwap();
}

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* pDisplay, unsigned long drawable) {
    using SwapFn = void (*)(void*, unsigned long);
    static const SwapFn s_pNext = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    if (s_pNext != nullptr) s_pNext(pDisplay, drawable);
    NoteSwap();
}

// A large hosted window gets the saver's pictures through the X server, scaled in bands by X
// Render: the first band of each picture counts as its frame.
extern "C" __attribute__((visibility("default"))) void XRenderComposite(void* pDisplay, int nOp, unsigned long src,
                                                                        unsigned long mask, unsigned long dst,
                                                                        int nSrcX, int nSrcY, int nMaskX, int nMaskY,
                                                                        int nDstX, int nDstY, unsigned nWidth,
                                                                        unsigned nHeight) {
    using CompositeFn = void (*)(void*, int, unsigned long, unsigned long, unsigned long, int, int, int, int, int, int,
                                 unsigned, unsigned);
    static const CompositeFn s_pNext = reinterpret_cast<CompositeFn>(dlsym(RTLD_NEXT, "XRenderComposite"));
    if (s_pNext != nullptr)
        s_pNext(pDisplay, nOp, src, mask, dst, nSrcX, nSrcY, nMaskX, nMaskY, nDstX, nDstY, nWidth, nHeight);
    if (nDstY == 0) NoteSwap();
}

// The hacks of xscreensaver-gl 6 draw through EGL.
extern "C" __attribute__((visibility("default"))) unsigned eglSwapBuffers(void* pDisplay, void* pSurface) {
    using SwapFn = unsigned (*)(void*, void*);
    static const SwapFn s_pNext = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "eglSwapBuffers"));
    const unsigned nResult = s_pNext != nullptr ? s_pNext(pDisplay, pSurface) : 0;
    NoteSwap();
    return nResult;
}

// present_probe: a library preloaded into the real saver (LD_PRELOAD) that notes when its first
// frames reach the screen, so the start-up of an unchanged executable can be timed from outside.
// Each SDL_GL_SwapWindow (the device's Present) up to PRESENT_PROBE_COUNT (default 2: the loading
// picture and the first scene frame) passes the call on and then appends "present N T" to the file
// PRESENT_PROBE_OUT, T being milliseconds since exec when the swap returned.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "SinceExec.h"

extern "C" __attribute__((visibility("default"))) void SDL_GL_SwapWindow(void* pWindow) {
    using SwapFn = void (*)(void*);
    static const SwapFn s_pNext = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    static std::atomic<int> s_nPresents{0};
    // The picture is on the screen once the swap returns (the renderer finishes the frame first).
    if (s_pNext != nullptr) s_pNext(pWindow);
    const double fMs = MsSinceExec();
    const int n = ++s_nPresents;
    const char* szCount = getenv("PRESENT_PROBE_COUNT");
    const int nCount = szCount != nullptr ? atoi(szCount) : 2;
    const char* szOut = getenv("PRESENT_PROBE_OUT");
    if (n <= nCount && szOut != nullptr) {
        if (FILE* f = fopen(szOut, "a")) {
            fprintf(f, "present %d %.1f\n", n, fMs);
            fclose(f);
        }
    }
}

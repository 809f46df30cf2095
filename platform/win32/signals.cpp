// SIGTERM and SIGINT end a run the normal way: the handler only notes the signal, and the message
// pump turns it into WM_CLOSE of the main window, whose destruction runs the program's exit.
#include <signal.h>

#include "win32_internal.h"
#include "win32_private.h"
#include "win32_window.h"
#include "window_impl.h"

namespace {

volatile sig_atomic_t g_nSignal = 0;
bool g_bCaught = false;

void OnEndSignal(int nSignal) {
    // A second signal before the pump took the first one: the program is stuck, end it at once.
    if (g_nSignal != 0) {
        signal(nSignal, SIG_DFL);
        raise(nSignal);
        return;
    }
    g_nSignal = nSignal;
}

}  // namespace

void Win32Signals_Catch() {
    if (g_bCaught) return;
    g_bCaught = true;
    struct sigaction sa = {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool Win32Internal_RunEnding() { return g_nSignal != 0 || Win32Private_EndRequested(); }

void Win32Signals_Pump() {
    if (!g_bCaught) Win32Signals_Catch();  // a message loop runs from here on
    if (g_nSignal == 0 || g_nSignal == -1) return;
    g_nSignal = -1;  // taken: later signals find it set and end the program at once
    if (HWND hWnd = Win32Window_First()) {
        Win32Queue_Post(hWnd, WM_CLOSE, 0, 0);
    } else {
        PostQuitMessage(0);
    }
}

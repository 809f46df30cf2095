// System events from the system D-Bus: the login manager announcing a suspend
// (PrepareForSleep(true) from org.freedesktop.login1) reaches every top-level window of ours as
// WM_POWERBROADCAST with PBT_APMSUSPEND, as Windows broadcasts it. The bus is read from the
// message pump without ever waiting; without a bus (no socket, no daemon) nothing happens.
#include <poll.h>
#include <systemd/sd-bus.h>

#include "win32_testhooks.h"
#include "win32_window.h"
#include "window_impl.h"

namespace {

constexpr int kMaxMessagesPerPump = 64;  // a busy bus never holds up the message loop

struct SystemBus {
    sd_bus* pBus = nullptr;
    bool bTried = false;
    ~SystemBus() { Close(); }
    void Close() {
        if (pBus) pBus = sd_bus_close_unref(pBus);
    }
};
SystemBus g_bus;

void PostSuspend(HWND hWnd, Win32Window* pWindow, void*) {
    if (pWindow->dwStyle & WS_CHILD) return;  // a broadcast reaches top-level windows only
    Win32Queue_Post(hWnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
}

int OnPrepareForSleep(sd_bus_message* pMessage, void*, sd_bus_error*) {
    int bStarting = 0;
    if (sd_bus_message_read(pMessage, "b", &bStarting) > 0 && bStarting) Win32Window_ForEach(PostSuspend, nullptr);
    return 0;
}

// Opens the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) and asks for the signal, only from
// the owner of the login manager's name. Neither call waits for the bus daemon.
void Connect() {
    g_bus.bTried = true;
    sd_bus* pBus = nullptr;
    if (sd_bus_open_system(&pBus) < 0) return;
    if (sd_bus_match_signal_async(pBus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep", OnPrepareForSleep, nullptr,
                                  nullptr) < 0) {
        sd_bus_close_unref(pBus);
        return;
    }
    g_bus.pBus = pBus;
}

}  // namespace

void Win32Bus_Pump() {
    if (!g_bus.pBus) {
        if (g_bus.bTried) return;
        Connect();
        if (!g_bus.pBus) return;
    }
    int nEvents = sd_bus_get_events(g_bus.pBus);
    pollfd fd = {sd_bus_get_fd(g_bus.pBus), static_cast<short>(nEvents < 0 ? 0 : nEvents), 0};
    if (nEvents < 0 || fd.fd < 0 || poll(&fd, 1, 0) < 0) {
        g_bus.Close();
        return;
    }
    if (fd.revents == 0) return;
    for (int i = 0; i < kMaxMessagesPerPump; ++i) {
        int r = sd_bus_process(g_bus.pBus, nullptr);
        if (r < 0) {
            g_bus.Close();  // the bus went away: carry on without it
            return;
        }
        if (r == 0) return;
    }
}

void Win32Test::ReconnectSystemBus() {
    g_bus.Close();
    g_bus.bTried = false;
}

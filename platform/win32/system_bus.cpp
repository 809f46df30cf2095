// System events from the system D-Bus: the login manager announcing a suspend
// (PrepareForSleep(true) from org.freedesktop.login1) reaches every top-level window of ours as
// WM_POWERBROADCAST with PBT_APMSUSPEND, as Windows broadcasts it. The bus is read from the
// message pump; without a bus (no socket, no daemon) nothing happens.
//
// Each pump reads everything the bus holds for us, so a suspend is acted on at the first pump
// after it arrives whatever came before it (the name's owner may have sent thousands of other
// signals first). Only a bus that does not run dry within the pump's budget, a flood that
// outpaces the reading, is left for the next pump.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdint>

#include "win32_testhooks.h"
#include "win32_window.h"
#include "window_impl.h"

namespace {

// What one pump may spend reading: about 40,000 signals, each read in a few microseconds.
constexpr int64_t kPumpBudgetNs = 250 * 1000 * 1000;
// The bus daemon hands a backlog over a socket's worth at a time, and on a busy machine it may
// not run for a few milliseconds: a pump that has read something waits this long for the next
// piece before it ends.
constexpr int kPieceWaitMs = 10;
// Reading is timed every so many messages.
constexpr int kMessagesPerClockRead = 256;

struct SystemBus {
    sd_bus* pBus = nullptr;
    bool bTried = false;
    ~SystemBus() { Close(); }
    void Close() {
        if (pBus) pBus = sd_bus_close_unref(pBus);
    }
};
SystemBus g_bus;
// A suspend read in this pump: broadcast once, when the pump has read what is there.
bool g_bSuspendSeen = false;

int64_t NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void PostSuspend(HWND hWnd, Win32Window* pWindow, void*) {
    if (pWindow->dwStyle & WS_CHILD) return;  // a broadcast reaches top-level windows only
    Win32Queue_Post(hWnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
}

int OnPrepareForSleep(sd_bus_message* pMessage, void*, sd_bus_error*) {
    int bStarting = 0;
    if (sd_bus_message_read(pMessage, "b", &bStarting) > 0 && bStarting) g_bSuspendSeen = true;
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

// Waits up to nMs for the bus to have something to read or write; false when the bus failed.
bool WaitForBus(int nMs, bool* pbReady) {
    int nEvents = sd_bus_get_events(g_bus.pBus);
    pollfd fd = {sd_bus_get_fd(g_bus.pBus), static_cast<short>(nEvents < 0 ? 0 : nEvents), 0};
    if (nEvents < 0 || fd.fd < 0 || poll(&fd, 1, nMs) < 0) return false;
    *pbReady = fd.revents != 0;
    return true;
}

// Reads until the bus is dry or the budget is spent; false when the bus failed.
bool ReadWaiting() {
    bool bReady = false;
    if (!WaitForBus(0, &bReady)) return false;
    if (!bReady) return true;
    const int64_t nDeadline = NowNs() + kPumpBudgetNs;
    bool bRead = false;
    for (int n = 1;; ++n) {
        int r = sd_bus_process(g_bus.pBus, nullptr);
        if (r < 0) return false;
        if (r > 0) {
            bRead = true;
            if (n % kMessagesPerClockRead == 0 && NowNs() >= nDeadline) return true;
            continue;
        }
        // Dry for now: when this pump read anything, the rest of a backlog may be on its way.
        if (!bRead) return true;
        if (!WaitForBus(kPieceWaitMs, &bReady)) return false;
        if (!bReady || NowNs() >= nDeadline) return true;
        bRead = false;
    }
}

}  // namespace

void Win32Bus_Pump() {
    if (!g_bus.pBus) {
        if (g_bus.bTried) return;
        Connect();
        if (!g_bus.pBus) return;
    }
    g_bSuspendSeen = false;
    const bool bOk = ReadWaiting();
    if (g_bSuspendSeen) Win32Window_ForEach(PostSuspend, nullptr);
    g_bSuspendSeen = false;
    if (!bOk) g_bus.Close();  // the bus went away: carry on without it
}

void Win32Test::ReconnectSystemBus() {
    g_bus.Close();
    g_bus.bTried = false;
}

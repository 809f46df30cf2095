// Test helper: sends the login manager's PrepareForSleep signal on a bus.
// Usage: emit_sleep_signal ADDRESS true|false [--foreign] [--backlog N]
// Without --foreign it first owns org.freedesktop.login1, as the login manager does. --backlog N
// sends N PrepareForSleep(false) first, so the one signal that matters arrives behind them.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Emit(sd_bus* pBus, int bStarting) {
    return sd_bus_emit_signal(pBus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                              bStarting);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ADDRESS true|false [--foreign] [--backlog N]\n", argv[0]);
        return 2;
    }
    bool bForeign = false;
    long nBacklog = 0;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--foreign") == 0)
            bForeign = true;
        else if (std::strcmp(argv[i], "--backlog") == 0 && i + 1 < argc)
            nBacklog = std::strtol(argv[++i], nullptr, 10);
    }
    sd_bus* pBus = nullptr;
    int r = sd_bus_new(&pBus);
    if (r >= 0) r = sd_bus_set_address(pBus, argv[1]);
    if (r >= 0) r = sd_bus_set_bus_client(pBus, 1);
    if (r >= 0) r = sd_bus_start(pBus);
    if (r >= 0 && !bForeign) r = sd_bus_request_name(pBus, "org.freedesktop.login1", 0);
    for (long i = 0; r >= 0 && i < nBacklog; ++i) {
        r = Emit(pBus, 0);
        // sd-bus queues what the socket does not take at once: write it out as it goes.
        if (r >= 0 && (i & 1023) == 1023) r = sd_bus_flush(pBus);
    }
    if (r >= 0) r = Emit(pBus, std::strcmp(argv[2], "true") == 0 ? 1 : 0);
    if (r >= 0) r = sd_bus_flush(pBus);
    // The bus daemon answers a call only after it has passed on every earlier message of this
    // connection: once it has, the signals wait for their receivers alone.
    if (r >= 0)
        r = sd_bus_call_method(pBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                               nullptr, nullptr, "");
    if (r < 0) std::fprintf(stderr, "emit_sleep_signal: %s\n", std::strerror(-r));
    sd_bus_flush_close_unref(pBus);
    return r < 0 ? 1 : 0;
}

// Test helper: sends the login manager's PrepareForSleep signal on a bus.
// Usage: emit_sleep_signal ADDRESS true|false [--foreign]
// Without --foreign it first owns org.freedesktop.login1, as the login manager does.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ADDRESS true|false [--foreign]\n", argv[0]);
        return 2;
    }
    bool bForeign = argc > 3 && std::strcmp(argv[3], "--foreign") == 0;
    sd_bus* pBus = nullptr;
    int r = sd_bus_new(&pBus);
    if (r >= 0) r = sd_bus_set_address(pBus, argv[1]);
    if (r >= 0) r = sd_bus_set_bus_client(pBus, 1);
    if (r >= 0) r = sd_bus_start(pBus);
    if (r >= 0 && !bForeign) r = sd_bus_request_name(pBus, "org.freedesktop.login1", 0);
    if (r >= 0)
        r = sd_bus_emit_signal(pBus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                               "b", std::strcmp(argv[2], "true") == 0 ? 1 : 0);
    if (r >= 0) r = sd_bus_flush(pBus);
    if (r < 0) std::fprintf(stderr, "emit_sleep_signal: %s\n", std::strerror(-r));
    sd_bus_flush_close_unref(pBus);
    return r < 0 ? 1 : 0;
}

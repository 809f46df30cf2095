/*
 * Runs a dbus-daemon on a socket in a fresh temporary directory and sends signals on it through a
 * helper program. The constructor sets the address and the daemon last, so an early return leaves
 * Ok() false, and EmitPrepareForSleep then fails without running the helper. The destructor stops
 * the daemon before it removes the directory.
 */
#include "SystemBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace xdriver {

PrivateBus::PrivateBus() {
    char szTemplate[] = "/tmp/fellumbra-bus-XXXXXX";
    if (!mkdtemp(szTemplate)) return;
    m_Dir = szTemplate;
    std::string socket = m_Dir + "/bus";
    // Anyone may own a name and send anything: the test plays both the login manager and others.
    std::ofstream(m_Dir + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <listen>unix:path="
        << socket
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    // The configuration is written out by now: the temporary stream closed at the end of its
    // statement.
    auto pDaemon = std::make_unique<Process>(
        "dbus-daemon", std::vector<std::string>{"--config-file=" + m_Dir + "/bus.conf", "--nofork", "--nopidfile"},
        std::vector<std::string>{});
    // A daemon that dies at once ends the wait early; the second Running() check covers a socket
    // file whose daemon has since died.
    struct stat st;
    if (!WaitFor([&] { return stat(socket.c_str(), &st) == 0 || !pDaemon->Running(); }, 5000) || !pDaemon->Running())
        return;
    m_Address = "unix:path=" + socket;
    m_pDaemon = std::move(pDaemon);
}

PrivateBus::~PrivateBus() {
    m_pDaemon.reset();
    if (!m_Dir.empty()) Run({"rm", "-rf", m_Dir}, {});
}

bool PrivateBus::EmitPrepareForSleep(bool bStarting, bool bForeign, long nBacklog) {
    std::vector<std::string> argv = {FELLUMBRA_EMIT_SLEEP_SIGNAL, m_Address, bStarting ? "true" : "false"};
    if (bForeign) argv.push_back("--foreign");
    if (nBacklog > 0) argv.insert(argv.end(), {"--backlog", std::to_string(nBacklog)});
    return Ok() && Run(argv, {}) == 0;
}

}  // namespace xdriver

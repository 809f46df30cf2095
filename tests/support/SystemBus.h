// A private message bus for tests (its own dbus-daemon and socket), and the login manager's
// suspend signal sent on it.
#pragma once

#include <memory>
#include <string>

#include "XDriver.h"

namespace xdriver {

class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Ok() const { return m_pDaemon != nullptr; }
    // The value for DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& Address() const { return m_Address; }
    // PrepareForSleep(bStarting) from the owner of the login manager's name, or (bForeign) from
    // a connection that owns no name, behind nBacklog PrepareForSleep(false) from the same sender;
    // true when all were sent.
    bool EmitPrepareForSleep(bool bStarting, bool bForeign = false, long nBacklog = 0);

  private:
    std::string m_Dir;
    std::string m_Address;
    std::unique_ptr<Process> m_pDaemon;
};

}  // namespace xdriver

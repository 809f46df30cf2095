// The build's own install, made with `cmake --install --prefix` into a fresh folder that every
// user can read, and removed with the object.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "support/XDriver.h"

class InstalledTree {
  public:
    InstalledTree() {
        char szTemplate[] = "/tmp/fellumbra-install-XXXXXX";
        if (mkdtemp(szTemplate) == nullptr) return;
        m_Prefix = szTemplate;
        chmod(m_Prefix.c_str(), 0755);
        m_nInstallCode = xdriver::Run({FELLUMBRA_CMAKE, "--install", FELLUMBRA_BUILD_DIR, "--prefix", m_Prefix}, {},
                                      &m_InstallOutput);
    }
    ~InstalledTree() {
        if (!m_Prefix.empty()) xdriver::Run({"rm", "-rf", m_Prefix}, {});
    }
    InstalledTree(const InstalledTree&) = delete;
    InstalledTree& operator=(const InstalledTree&) = delete;

    bool Ok() const { return !m_Prefix.empty() && m_nInstallCode == 0; }
    const std::string& Prefix() const { return m_Prefix; }
    const std::string& InstallOutput() const { return m_InstallOutput; }
    std::string Hack() const { return m_Prefix + "/" FELLUMBRA_HACK_DIR "/fellumbra"; }

  private:
    std::string m_Prefix;
    std::string m_InstallOutput;
    int m_nInstallCode = -1;
};

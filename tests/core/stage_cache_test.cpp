/*
 * Checks that RASetTextureStageState sends a value to the device when it differs from the one held
 * in g_TextureStageStateCache and drops repeats. The fixture points the global g_pd3dDevice at a
 * recording fake, so the tests compare the calls that arrived with the calls made. A value the
 * device rejects must leave one log entry and still count as cached. The log goes to a file named
 * after the process id and is read back as one string.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "RecordingDevice.h"
#include "Velmora/src/ClassRender/RenderTypes.h"
#include "core/DebugLog.h"
#include "core/SaverCore.h"

namespace {

class StageCache : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fill leaves no entry equal to a value the tests set. With a zeroed cache the first
        // set of 0 would look like a repeat and never reach the device.
        memset(g_TextureStageStateCache, 0xAB, sizeof(g_TextureStageStateCache));
        g_pd3dDevice = &m_Device;
        snprintf(g_szLogPath, sizeof(g_szLogPath), "/tmp/fellumbra-stage-%d.log", static_cast<int>(getpid()));
        remove(g_szLogPath);
    }
    void TearDown() override {
        g_pd3dDevice = nullptr;
        remove(g_szLogPath);
        g_szLogPath[0] = '\0';
    }
    std::string Log() const {
        std::ifstream in(g_szLogPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fake::RecordingDevice m_Device;
};

TEST_F(StageCache, FirstSetAlwaysReachesTheDeviceAndRepeatsDoNot) {
    RASetTextureStageState(0, D3DTSS_COLOROP, 0);
    RASetTextureStageState(0, D3DTSS_COLOROP, 0);
    RASetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RASetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RASetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    RASetTextureStageState(0, D3DTSS_COLOROP, 0);
    EXPECT_EQ(m_Device.Texts("SetTextureStageState"),
              (std::vector<std::string>{"SetTextureStageState(0, 1, 0)", "SetTextureStageState(1, 1, 1)",
                                        "SetTextureStageState(0, 1, 4)", "SetTextureStageState(0, 1, 0)"}));
}

TEST_F(StageCache, RejectedValueIsLoggedOnceAndNotSentAgain) {
    m_Device.ScriptFailure("SetTextureStageState", D3DERR_INVALIDCALL);
    RASetTextureStageState(2, D3DTSS_ALPHAOP, 99);
    RASetTextureStageState(2, D3DTSS_ALPHAOP, 99);
    EXPECT_EQ(m_Device.Count("SetTextureStageState"), 1);
    std::string log = Log();
    char szExpected[128];
    snprintf(szExpected, sizeof(szExpected), "%d Velmora/src/ClassRender/RenderTypes ",
             static_cast<int>(D3DERR_INVALIDCALL));
    EXPECT_EQ(log.find(szExpected), 0u) << log;
    EXPECT_NE(log.find("\nstage 2, type 4, value 99\n"), std::string::npos) << log;
    // A second search from just past the first hit finds nothing, so the repeated call added no
    // log entry.
    EXPECT_EQ(log.find("stage 2", log.find("stage 2") + 1), std::string::npos);
}

}  // namespace

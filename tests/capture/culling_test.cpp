// The four reference moments of the park, captured with the device's shortcuts (culling of unseen
// draws, joining of small draws, water composites scissored to where their mask was written) and
// without them, must be the same pictures (RMSE at most 1/255); and with them, a frame at full load
// sends few enough draws to OpenGL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <string>
#include <vector>

#include "capture_shots.h"

namespace {

TEST(CaptureCulling, ReferenceMomentsMatchWithCullingOff) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("culling_test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "config");
    const std::string sConfig = (dir / "config").string();
    // Both pictures of a moment at once; the moments one after another keep the load moderate.
    for (const Moment& m : kMoments) {
        const std::string sOn = (dir / (std::string(m.szName) + "-cull.png")).string();
        const std::string sOff = (dir / (std::string(m.szName) + "-all.png")).string();
        auto on = std::async(std::launch::async, [&] { return CaptureMoment(m, "", "", sOn, sConfig); });
        auto off = std::async(std::launch::async,
                              [&] { return CaptureMoment(m, "", "--no-cull --no-scissor", sOff, sConfig); });
        const bool bOn = on.get(), bOff = off.get();
        ASSERT_TRUE(bOn && bOff) << m.szName << ": the capture failed; see " << sOn << ".log";
        const double r = Rmse(sOn, sOff);
        EXPECT_GE(r, 0.0) << m.szName;
        EXPECT_LE(r, 1.0 / 255.0) << m.szName << ": the picture with the shortcuts differs, RMSE " << r * 255.0
                                  << "/255";
        std::printf("%s: RMSE %.4f/255\n", m.szName, r * 255.0);
    }
    std::filesystem::remove_all(dir);
}

// Camera 0 with rain, leaves and reflections at full strength: at most 600 draws a frame reach
// OpenGL (about 3,000 are asked for; leaves, ripples and splashes are joined or culled).
TEST(CaptureCulling, FullLoadSendsAtMost600DrawsAFrame) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("culling_draws." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string cmd = CaptureCommand(dir.string(),
                                           "--bench 8 --fixed-step 33 --camera 0 --stats --set RainEnable=1 "
                                           "--set RainStrenght=100 --set LeafeEnable=1 --set LeafeStrenght=100 "
                                           "--set WaterReflection=1 2>&1");
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    std::filesystem::remove_all(dir);
    const size_t at = out.find("stats per frame: ");
    ASSERT_NE(at, std::string::npos) << out;
    const double fDraws = std::atof(out.c_str() + at + std::strlen("stats per frame: "));
    EXPECT_GT(fDraws, 0.0) << out;
    EXPECT_LE(fDraws, 600.0) << out;
    std::printf("draws reaching OpenGL per frame: %.1f\n", fDraws);
}

}  // namespace

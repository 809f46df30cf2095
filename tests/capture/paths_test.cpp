// The four reference moments drawn by the device's two OpenGL paths and on a second rasterizer: the
// forced 3.3 path (FELLUMBRA_GL=3.3) draws the same pictures as the 4.5 path, bit for bit, and its
// shortcuts (culling, joining, scissoring) leave them as they are; softpipe draws them within an
// RMSE of 2/255 of llvmpipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>

#include "capture_shots.h"

namespace {

std::filesystem::path ScratchDir(const char* szName) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (szName + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "config");
    return dir;
}

TEST(CapturePaths, ReferenceMomentsAreTheSameOnTheOpenGL33Path) {
    const std::filesystem::path dir = ScratchDir("paths_test.");
    const std::string sConfig = (dir / "config").string();
    for (const Moment& m : kMoments) {
        const std::string base = (dir / m.szName).string();
        const std::string s45 = base + "-45.png", s33 = base + "-33.png", s33All = base + "-33-all.png";
        auto a = std::async(std::launch::async, [&] { return CaptureMoment(m, "", "", s45, sConfig); });
        auto b = std::async(std::launch::async, [&] { return CaptureMoment(m, "FELLUMBRA_GL=3.3", "", s33, sConfig); });
        auto c = std::async(std::launch::async, [&] {
            return CaptureMoment(m, "FELLUMBRA_GL=3.3", "--no-cull --no-scissor", s33All, sConfig);
        });
        const bool bA = a.get(), bB = b.get(), bC = c.get();
        ASSERT_TRUE(bA && bB && bC) << m.szName << ": a capture failed; see " << base << "-*.png.log";
        EXPECT_NE(ReadText(s33 + ".log").find("OpenGL 3.3 path (FELLUMBRA_GL=3.3)"), std::string::npos)
            << m.szName << ": the forced path did not run:\n"
            << ReadText(s33 + ".log");
        const long long nDiffer = DifferingValues(s45, s33);
        EXPECT_EQ(nDiffer, 0) << m.szName << ": the 3.3 path's picture differs from the 4.5 path's";
        const double r = Rmse(s33, s33All);
        EXPECT_GE(r, 0.0) << m.szName;
        EXPECT_LE(r, 1.0 / 255.0) << m.szName << ": on the 3.3 path the shortcuts change the picture, RMSE "
                                  << r * 255.0 << "/255";
        std::printf("%s: 4.5 and 3.3 paths differ in %lld values; 3.3 without shortcuts RMSE %.4f/255\n", m.szName,
                    nDiffer, r * 255.0);
    }
    std::filesystem::remove_all(dir);
}

// Softpipe is slow: only the frame of each moment is drawn (by both rasterizers), the frames before
// it update the scene alone.
TEST(CapturePaths, ReferenceMomentsOnSoftpipeWithinRmse2) {
    const std::filesystem::path dir = ScratchDir("softpipe_test.");
    const std::string sConfig = (dir / "config").string();
    for (const Moment& m : kMoments) {
        const std::string base = (dir / m.szName).string();
        const std::string sLlvm = base + "-llvmpipe.png", sSoft = base + "-softpipe.png";
        auto a =
            std::async(std::launch::async, [&] { return CaptureMoment(m, "", "--draw-moments-only", sLlvm, sConfig); });
        auto b = std::async(std::launch::async, [&] {
            return CaptureMoment(m, "GALLIUM_DRIVER=softpipe", "--draw-moments-only", sSoft, sConfig);
        });
        const bool bA = a.get(), bB = b.get();
        ASSERT_TRUE(bA && bB) << m.szName << ": a capture failed; see " << base << "-*.png.log";
        ASSERT_NE(ReadText(sSoft + ".log").find("renderer softpipe"), std::string::npos)
            << m.szName << ": softpipe did not draw:\n"
            << ReadText(sSoft + ".log");
        const double r = Rmse(sLlvm, sSoft);
        EXPECT_GE(r, 0.0) << m.szName;
        EXPECT_LE(r, 2.0 / 255.0) << m.szName << ": softpipe's picture differs, RMSE " << r * 255.0 << "/255";
        std::printf("%s: llvmpipe and softpipe RMSE %.4f/255\n", m.szName, r * 255.0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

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

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

struct Moment {
    const char* szName;
    int nCamera;
    int nAt;
};
// As tools/capture/make_captures.sh takes them.
const Moment kMoments[] = {{"plain", 7, 6000}, {"crossfade", 1, 15600}, {"river", 3, 9000}, {"puddles", 4, 9000}};

// The command that runs the capture tool on a virtual display of its own.
std::string CaptureCommand(const std::string& sConfig, const std::string& sArgs) {
    return "XDG_CONFIG_HOME='" + sConfig + "' CAPTURE_VIRTUAL=1 CAPTURE_NO_BUILD=1 FELLUMBRA_BUILD='" +
           CAPTURE_BUILD_DIR + "' '" + CAPTURE_RUN_SH + "' --size 1024x768 " + sArgs;
}

// True when the capture tool wrote the picture of the moment.
bool Capture(const Moment& m, bool bCull, const std::string& sOut, const std::string& sConfig) {
    const std::string cmd = CaptureCommand(sConfig, "--step 50 --clock 10:00:00 --camera " + std::to_string(m.nCamera) +
                                                        " --at " + std::to_string(m.nAt) +
                                                        (bCull ? "" : " --no-cull --no-scissor") + " --out '" + sOut +
                                                        "' >'" + sOut + ".log' 2>&1");
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(sOut);
}

// Root mean square of the channel differences, on a 0..1 scale; -1 when the sizes differ.
double Rmse(const std::string& a, const std::string& b) {
    int wa, ha, ca, wb, hb, cb;
    unsigned char* pa = stbi_load(a.c_str(), &wa, &ha, &ca, 3);
    unsigned char* pb = stbi_load(b.c_str(), &wb, &hb, &cb, 3);
    double r = -1.0;
    if (pa && pb && wa == wb && ha == hb) {
        double sum = 0.0;
        const size_t n = (size_t)wa * ha * 3;
        for (size_t i = 0; i < n; ++i) {
            const double d = (pa[i] - pb[i]) / 255.0;
            sum += d * d;
        }
        r = std::sqrt(sum / (double)n);
    }
    stbi_image_free(pa);
    stbi_image_free(pb);
    return r;
}

TEST(CaptureCulling, ReferenceMomentsMatchWithCullingOff) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("culling_test." + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "config");
    const std::string sConfig = (dir / "config").string();
    // Both pictures of a moment at once; the moments one after another keep the load moderate.
    for (const Moment& m : kMoments) {
        const std::string sOn = (dir / (std::string(m.szName) + "-cull.png")).string();
        const std::string sOff = (dir / (std::string(m.szName) + "-all.png")).string();
        auto on = std::async(std::launch::async, [&] { return Capture(m, true, sOn, sConfig); });
        auto off = std::async(std::launch::async, [&] { return Capture(m, false, sOff, sConfig); });
        const bool bOn = on.get(), bOff = off.get();
        ASSERT_TRUE(bOn && bOff) << m.szName << ": the capture failed; see " << sOn << ".log";
        const double r = Rmse(sOn, sOff);
        EXPECT_GE(r, 0.0) << m.szName;
        EXPECT_LE(r, 1.0 / 255.0) << m.szName << ": the picture with the shortcuts differs, RMSE " << r * 255.0 << "/255";
        std::printf("%s: RMSE %.4f/255\n", m.szName, r * 255.0);
    }
    std::filesystem::remove_all(dir);
}

// Camera 0 with rain, leaves and reflections at full strength: at most 600 draws a frame reach
// OpenGL (about 3,000 are asked for; leaves, ripples and splashes are joined or culled).
TEST(CaptureCulling, FullLoadSendsAtMost600DrawsAFrame) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("culling_draws." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string cmd = CaptureCommand(dir.string(), "--bench 8 --fixed-step 33 --camera 0 --stats --set RainEnable=1 "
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

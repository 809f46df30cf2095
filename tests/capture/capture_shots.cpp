/*
 * Builds a shell command for the capture tool, runs it and compares the pictures it leaves on
 * disk. CaptureMoment extends the line from CaptureCommand and waits for it to finish. Both
 * comparisons go through WithPictures, which decodes two files and hands over their bytes only
 * when they can be compared; otherwise the caller's initial -1 stands as the failure value.
 */
#include "capture_shots.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

const Moment kMoments[4] = {{"plain", 7, 6000}, {"crossfade", 1, 15600}, {"river", 3, 9000}, {"puddles", 4, 9000}};

std::string CaptureCommand(const std::string& sConfig, const std::string& sArgs, const std::string& sEnv) {
    // The assignments come first so that the shell applies them to this one command. Paths are in
    // single quotes and must not contain one; sArgs is left unquoted so that it can carry several
    // options.
    return sEnv + (sEnv.empty() ? "" : " ") + "XDG_CONFIG_HOME='" + sConfig +
           "' CAPTURE_VIRTUAL=1 CAPTURE_NO_BUILD=1 FELLUMBRA_BUILD='" + CAPTURE_BUILD_DIR + "' '" + CAPTURE_RUN_SH +
           "' --size 1024x768 " + sArgs;
}

bool CaptureMoment(const Moment& m, const std::string& sEnv, const std::string& sArgs, const std::string& sOut,
                   const std::string& sConfig) {
    const std::string cmd =
        CaptureCommand(sConfig,
                       "--step 50 --clock 10:00:00 --camera " + std::to_string(m.nCamera) + " --at " +
                           std::to_string(m.nAt) + " " + sArgs + " --out '" + sOut + "' >'" + sOut + ".log' 2>&1",
                       sEnv);
    // A zero exit status is not enough: the picture must also exist. A file left at sOut by an
    // earlier run would satisfy that part.
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(sOut);
}

namespace {

// Calls f(a, b, n) with both pictures' RGB bytes; false when they cannot be read or their sizes differ.
template <class F>
bool WithPictures(const std::string& a, const std::string& b, F f) {
    int wa, ha, ca, wb, hb, cb;
    // The last argument forces three channels whatever the file holds, so n is width x height x 3
    // for both.
    unsigned char* pa = stbi_load(a.c_str(), &wa, &ha, &ca, 3);
    unsigned char* pb = stbi_load(b.c_str(), &wb, &hb, &cb, 3);
    const bool bOk = pa && pb && wa == wb && ha == hb;
    if (bOk) f(pa, pb, (size_t)wa * ha * 3);
    stbi_image_free(pa);
    stbi_image_free(pb);
    return bOk;
}

}  // namespace

double Rmse(const std::string& a, const std::string& b) {
    double r = -1.0;
    WithPictures(a, b, [&](const unsigned char* pa, const unsigned char* pb, size_t n) {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            // Scaled to 0..1 before squaring: a difference of 51 counts as 0.2.
            const double d = (pa[i] - pb[i]) / 255.0;
            sum += d * d;
        }
        r = std::sqrt(sum / (double)n);
    });
    return r;
}

long long DifferingValues(const std::string& a, const std::string& b) {
    long long nDiffer = -1;
    WithPictures(a, b, [&](const unsigned char* pa, const unsigned char* pb, size_t n) {
        nDiffer = 0;
        for (size_t i = 0; i < n; ++i) nDiffer += pa[i] != pb[i];
    });
    return nDiffer;
}

std::string ReadText(const std::string& sPath) {
    std::ifstream in(sPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

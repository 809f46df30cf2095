// capture: runs the real saver core and park on the display it is given, with a controlled clock,
// and writes the back buffer of the frame at a chosen moment to a PNG file; or renders frames at
// full speed and reports their rate and the time of their update and render.
//
//   capture [--size WxH] [--at MS]... [--step MS] [--out FILE.png] [--clock HH:MM:SS]
//           [--camera N] [--set Key=Value]... [--log FILE]
//   capture [--size WxH] --bench N [--fixed-step MS] [--warmup N] [--stats] [--camera N] [--set Key=Value]...
// --no-cull sends every draw to OpenGL by itself and whole, for comparing pictures with the device's
// culling, its joining of small draws and the triangles it leaves out of large ones; --no-scissor
// draws every pixel of a draw that reads a water mask, also where the mask is empty; --no-pass NAME
// turns one of the device's optimisation passes off by itself; --draw-moments-only
// draws only the frames written to files, for slow renderers.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "SinceExec.h"
#include "TimingDevice.h"
#include "core/DisplayModes.h"
#include "app/Velmora.h"
#include "platform/d3d9/d3d9_renderer.h"
#include "platform/d3d9/d3d9_testhooks.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
#include "settings/Settings.h"

// The diagnostic log of this tool: off unless --log names a file.
char g_szLogPath[256] = "";

namespace {

const UINT_PTR kFrameRateTimer = 7;
// The tool's clock reads this at the saver's start, as a machine's clock reads some hours after
// boot: a real run never sees the clock near 0, where a camera path that never started still counts
// as playing.
const DWORD kBootClock = 3u * 3600u * 1000u;

struct Options {
    UINT nWidth = 1024;
    UINT nHeight = 768;
    std::vector<DWORD> moments;  // ascending, no repeats
    DWORD dwStep = 20;
    std::string sOut = "capture.png";
    int nBench = 0;
    DWORD dwFixedStep = 0;  // bench: clock step per frame; 0: the real clock
    int nWarmUp = 5;        // bench: frames before the timing starts
    bool bStats = false;    // bench: print what reached OpenGL per frame
    bool bNoCull = false;
    bool bNoScissor = false;
    std::vector<D3D9Test::Pass> passesOff;
    bool bMomentsOnly = false;
    int nClock = 10 * 3600;  // local time shown at the start, seconds after midnight
    int nCamera = -1;        // the first camera path; -1: the saver's own pick
    std::vector<std::pair<std::string, int>> sets;
};

void Usage() {
    fprintf(stderr,
            "usage: capture [--size WxH] [--at MS]... [--step MS] [--out FILE.png] [--clock HH:MM:SS]\n"
            "               [--camera N] [--set Key=Value]... [--log FILE] [--draw-moments-only]\n"
            "       capture [--size WxH] --bench N [--fixed-step MS] [--warmup N] [--stats] [--camera N]\n"
            "               [--set Key=Value]...\n"
            "  --no-cull   every draw goes to OpenGL by itself and whole, also those the device sees cannot\n"
            "              reach a pixel; small draws are not joined, and no triangles are left out of\n"
            "              large ones\n"
            "  --no-scissor  a draw that reads a target's alpha covers all its pixels, also those that read\n"
            "              where nothing was written since the target was cleared\n"
            "  --no-pass NAME  turns one optimisation pass of the device off (may be given again): cull-small,\n"
            "              join, cull-chunks, cull-scissor-rect, scissor-to-written, decode-dxt3\n"
            "  --draw-moments-only  the frames before each moment update the scene but draw nothing;\n"
            "              only the frames written to files are drawn (for slow renderers)\n"
            "  --at MS     the moment to show, milliseconds after the saver started (default 0); given\n"
            "              more than once, one run writes every moment, each to FILE-MS.png\n"
            "  --step MS   clock step between frames up to that moment, 1 to 100 (default 20)\n"
            "  --clock     local time the overlay shows at the start (default 10:00:00)\n"
            "  --camera N  starts on camera path N (0 to 13) instead of the saver's random pick\n"
            "  --set       overrides one setting after the defaults and the user's settings file:\n"
            "              ShowFPS ExitOnMouseMove ShowTime Music SFX MusicVolume FSAA TimeModeAMPM\n"
            "              WaterReflection RainEnable RainStrenght LeafeEnable LeafeStrenght\n"
            "  --bench N   renders N frames at full speed on the real clock and prints the frame rate,\n"
            "              the milliseconds per frame of update and of render, the median and longest\n"
            "              frame and when the first scene frame was presented\n"
            "  --fixed-step MS  with --bench: the clock steps MS (1 to 100) per frame instead of running,\n"
            "              so two builds render exactly the same frames\n"
            "  --warmup N  with --bench: frames rendered before the timing starts (default 5)\n"
            "  --stats     with --bench: the draws, state changes and uniform uploads reaching OpenGL per\n"
            "              frame, the triangles left out of large draws, and the frames that built shader\n"
            "              programs\n");
}

bool ParseUnsigned(const char* s, unsigned long long nMax, unsigned long long* pOut) {
    if (s == nullptr || *s == '\0') return false;
    char* pEnd = nullptr;
    errno = 0;
    unsigned long long n = strtoull(s, &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || s[0] == '-' || n > nMax) return false;
    *pOut = n;
    return true;
}

bool ParseOptions(int argc, char** argv, Options* pOpt) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long n = 0;
        if (arg == "--help" || arg == "-h") {
            Usage();
            exit(0);
        } else if (arg == "--stats" || arg == "--no-cull" || arg == "--no-scissor" || arg == "--draw-moments-only") {
            (arg == "--stats"        ? pOpt->bStats
             : arg == "--no-cull"    ? pOpt->bNoCull
             : arg == "--no-scissor" ? pOpt->bNoScissor
                                     : pOpt->bMomentsOnly) = true;
            continue;
        } else if (arg == "--no-pass" && value) {
            static const struct {
                const char* szName;
                D3D9Test::Pass pass;
            } kPasses[] = {{"cull-small", D3D9Test::Pass::CullSmall},
                           {"join", D3D9Test::Pass::Join},
                           {"cull-chunks", D3D9Test::Pass::CullChunks},
                           {"cull-scissor-rect", D3D9Test::Pass::CullScissorRect},
                           {"scissor-to-written", D3D9Test::Pass::ScissorToWritten},
                           {"decode-dxt3", D3D9Test::Pass::DecodeDXT3}};
            bool bFound = false;
            for (const auto& p : kPasses) {
                if (strcmp(value, p.szName) != 0) continue;
                pOpt->passesOff.push_back(p.pass);
                bFound = true;
            }
            if (!bFound) {
                fprintf(stderr, "capture: --no-pass does not know the pass '%s' (see --help)\n", value);
                return false;
            }
        } else if (arg == "--size" && value) {
            unsigned w = 0, h = 0;
            char extra = 0;
            if (sscanf(value, "%ux%u%c", &w, &h, &extra) != 2 || w < 64 || h < 64 || w > 8192 || h > 8192) {
                fprintf(stderr, "capture: --size wants WxH between 64x64 and 8192x8192, not '%s'\n", value);
                return false;
            }
            pOpt->nWidth = w;
            pOpt->nHeight = h;
        } else if (arg == "--at" && value) {
            if (!ParseUnsigned(value, 0xFFFFFFFFull, &n)) {
                fprintf(stderr, "capture: --at wants milliseconds, not '%s'\n", value);
                return false;
            }
            pOpt->moments.push_back(static_cast<DWORD>(n));
        } else if (arg == "--step" && value) {
            if (!ParseUnsigned(value, 100, &n) || n == 0) {
                fprintf(stderr, "capture: --step wants 1 to 100 milliseconds, not '%s'\n", value);
                return false;
            }
            pOpt->dwStep = static_cast<DWORD>(n);
        } else if (arg == "--out" && value) {
            pOpt->sOut = value;
        } else if (arg == "--bench" && value) {
            if (!ParseUnsigned(value, 1000000, &n) || n == 0) {
                fprintf(stderr, "capture: --bench wants a frame count, not '%s'\n", value);
                return false;
            }
            pOpt->nBench = static_cast<int>(n);
        } else if (arg == "--fixed-step" && value) {
            if (!ParseUnsigned(value, 100, &n) || n == 0) {
                fprintf(stderr, "capture: --fixed-step wants 1 to 100 milliseconds, not '%s'\n", value);
                return false;
            }
            pOpt->dwFixedStep = static_cast<DWORD>(n);
        } else if (arg == "--warmup" && value) {
            if (!ParseUnsigned(value, 100000, &n)) {
                fprintf(stderr, "capture: --warmup wants a frame count, not '%s'\n", value);
                return false;
            }
            pOpt->nWarmUp = static_cast<int>(n);
        } else if (arg == "--clock" && value) {
            unsigned hh = 0, mm = 0, ss = 0;
            char extra = 0;
            if (sscanf(value, "%u:%u:%u%c", &hh, &mm, &ss, &extra) != 3 || hh > 23 || mm > 59 || ss > 59) {
                fprintf(stderr, "capture: --clock wants HH:MM:SS, not '%s'\n", value);
                return false;
            }
            pOpt->nClock = static_cast<int>(hh * 3600 + mm * 60 + ss);
        } else if (arg == "--camera" && value) {
            if (!ParseUnsigned(value, 13, &n)) {
                fprintf(stderr, "capture: --camera wants a path number 0 to 13, not '%s'\n", value);
                return false;
            }
            pOpt->nCamera = static_cast<int>(n);
        } else if (arg == "--set" && value) {
            const char* eq = strchr(value, '=');
            char* pEnd = nullptr;
            long v = eq ? strtol(eq + 1, &pEnd, 10) : 0;
            if (eq == nullptr || eq == value || eq[1] == '\0' || *pEnd != '\0') {
                fprintf(stderr, "capture: --set wants Key=Number, not '%s'\n", value);
                return false;
            }
            pOpt->sets.emplace_back(std::string(value, eq), static_cast<int>(v));
        } else if (arg == "--log" && value) {
            snprintf(g_szLogPath, sizeof(g_szLogPath), "%s", value);
        } else {
            fprintf(stderr, "capture: unknown or incomplete option '%s'\n", arg.c_str());
            Usage();
            return false;
        }
        ++i;
    }
    std::sort(pOpt->moments.begin(), pOpt->moments.end());
    pOpt->moments.erase(std::unique(pOpt->moments.begin(), pOpt->moments.end()), pOpt->moments.end());
    if (pOpt->moments.empty()) pOpt->moments.push_back(0);
    return true;
}

// The file of one moment: the --out name itself for a single moment, else with "-MS" before ".png".
std::string OutputName(const Options& opt, DWORD dwAt) {
    if (opt.moments.size() == 1) return opt.sOut;
    std::string s = opt.sOut;
    const size_t nDot = s.size() >= 4 && s.compare(s.size() - 4, 4, ".png") == 0 ? s.size() - 4 : s.size();
    return s.substr(0, nDot) + "-" + std::to_string(dwAt) + s.substr(nDot);
}

// Lays one --set over the loaded settings; false for a name that is no setting.
bool ApplySetting(SaverSettings* pCore, const std::string& sKey, int nValue) {
    struct CoreField {
        const char* szName;
        int32_t SaverSettings::*pField;
    };
    static const CoreField kCore[] = {
        {"ShowFPS", &SaverSettings::ShowFPS},   {"ExitOnMouseMove", &SaverSettings::ExitOnMouseMove},
        {"ShowTime", &SaverSettings::ShowTime}, {"Music", &SaverSettings::Music},
        {"SFX", &SaverSettings::SFX},           {"MusicVolume", &SaverSettings::MusicVolume},
        {"FSAA", &SaverSettings::FSAA},         {"TimeModeAMPM", &SaverSettings::TimeModeAMPM},
    };
    for (const CoreField& f : kCore) {
        if (sKey == f.szName) {
            pCore->*f.pField = nValue;
            return true;
        }
    }
    SaverSceneSettings& s = g_SceneSettings;
    if (sKey == "WaterReflection")
        s.WaterReflection = nValue != 0;
    else if (sKey == "RainEnable")
        s.RainEnable = nValue != 0;
    else if (sKey == "RainStrenght")
        s.RainStrenght = nValue;
    else if (sKey == "LeafeEnable")
        s.LeafeEnable = nValue != 0;
    else if (sKey == "LeafeStrenght")
        s.LeafeStrenght = nValue;
    else
        return false;
    return true;
}

void SetLocalTime(int nSeconds) {
    SYSTEMTIME st = {};
    st.wYear = 2026;
    st.wMonth = 10;
    st.wDay = 17;
    st.wDayOfWeek = 6;
    nSeconds %= 24 * 3600;
    st.wHour = static_cast<WORD>(nSeconds / 3600);
    st.wMinute = static_cast<WORD>(nSeconds / 60 % 60);
    st.wSecond = static_cast<WORD>(nSeconds % 60);
    Win32Test::SetFakeLocalTime(&st);
}

// Takes the messages off the queue; only the frame-rate timer is handled, so input and the
// window manager cannot end or disturb a capture.
void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER) DispatchMessageA(&msg);
    }
}

// Writes the surface (A8R8G8B8, top row first) as an RGB PNG.
bool WritePng(IDirect3DSurface9* pSurface, UINT nWidth, UINT nHeight, const std::string& sPath) {
    D3DLOCKED_RECT lr = {};
    if (FAILED(pSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY)) || lr.pBits == nullptr) return false;
    std::vector<unsigned char> rgb(static_cast<size_t>(nWidth) * nHeight * 3);
    for (UINT y = 0; y < nHeight; ++y) {
        const unsigned char* src = static_cast<const unsigned char*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch;
        unsigned char* dst = rgb.data() + static_cast<size_t>(y) * nWidth * 3;
        for (UINT x = 0; x < nWidth; ++x) {
            dst[3 * x + 0] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 0];
        }
    }
    pSurface->UnlockRect();
    return stbi_write_png(sPath.c_str(), static_cast<int>(nWidth), static_cast<int>(nHeight), 3, rgb.data(),
                          static_cast<int>(nWidth * 3)) != 0;
}

double Ms(TimingDevice::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) return 2;
    // A capture is silent unless the caller chose an audio driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (getenv("DISPLAY") == nullptr || getenv("DISPLAY")[0] == '\0') {
        fprintf(stderr, "capture: no X display (DISPLAY is not set); run it under tools/capture/run.sh\n");
        return 1;
    }
    const bool bBench = opt.nBench > 0;
    unsigned long long nDXT3Texels = 0, nDXT3Decoded = 0;

    // The scene is assembled with the clock at the boot offset, so every capture of a moment is the same.
    const bool bFakeClock = !bBench || opt.dwFixedStep != 0;
    if (bFakeClock) {
        Win32Test::SetFakeClock(true, kBootClock);
        SetLocalTime(opt.nClock);
    }
    if (opt.bNoCull) D3D9Test::SetCulling(false);
    if (opt.bNoScissor) D3D9Test::SetScissorToWritten(false);
    for (D3D9Test::Pass pass : opt.passesOff) D3D9Test::SetPass(pass, false);
    Win32Test::SetCommandLine("capture /s");
    CVelmora& app = g_Velmora;
    app.Run(GetModuleHandleA(nullptr));
    if (app.m_hWnd == nullptr || app.m_pD3D == nullptr) {
        fprintf(stderr, "capture: the saver window or the Direct3D object could not be created\n");
        return 1;
    }

    // Settings as the saver loads them, then the tool's own overrides.
    LoadSettingsFromRegistry(&app.m_Settings, &app);
    app.OnSettingsLoaded();
    ChooseDisplayMode(&app.m_DisplayModes);
    app.ApplyChosenMode();
    for (const auto& [sKey, nValue] : opt.sets) {
        if (!ApplySetting(&app.m_Settings, sKey, nValue)) {
            fprintf(stderr, "capture: '%s' is no setting the tool can change\n", sKey.c_str());
            return 2;
        }
    }
    // The back buffer takes the capture size; the virtual screen should have the same size.
    app.m_Settings.UseDktpSet = 0;
    app.m_DisplayModes.m_Chosen.Width = opt.nWidth;
    app.m_DisplayModes.m_Chosen.Height = opt.nHeight;
    app.m_Settings.MW = static_cast<int32_t>(opt.nWidth);
    app.m_Settings.MH = static_cast<int32_t>(opt.nHeight);

    // What SaverMain does before its loop, with the device wrapped so frames can be timed.
    app.EE_Core_CreateD3Device();
    if (app.m_pd3dDevice == nullptr) {
        fprintf(stderr, "capture: the Direct3D device could not be created\n");
        return 1;
    }
    char szRenderer[512];
    D3D9_DescribeRenderer(szRenderer, sizeof(szRenderer));
    fprintf(stderr, "capture: Direct3D device on the %s\n", szRenderer);
    static TimingDevice s_Device(app.m_pd3dDevice);
    app.m_pd3dDevice = &s_Device;
    g_pd3dDevice = &s_Device;
    IDirect3DSurface9* pBackBuffer = nullptr;
    s_Device.GetRenderTarget(0, &pBackBuffer);

    app.OnDeviceCreated();
    app.LoadOverlayTextures(app.m_pd3dDevice);
    app.InitScene(app.m_pd3dDevice);
    app.PostInitScene(app.m_pd3dDevice);
    app.m_fLastFrameTime = static_cast<float>(timeGetTime());
    nDXT3Texels = D3D9Test::GetCounters().nDXT3Texels;
    nDXT3Decoded = D3D9Test::GetCounters().nDXT3Decoded;
    if (opt.nCamera >= 0 && app.m_World.m_Cameras[opt.nCamera].m_nCount != 0) {
        app.m_World.m_nCurrentCamera = opt.nCamera;
        app.m_World.m_Cameras[opt.nCamera].Start(timeGetTime());
    }
    // The world took its first frame time at construction, from the real clock.
    app.m_World.m_nPreviousFrameTime = timeGetTime();
    SetTimer(app.m_hWnd, kFrameRateTimer, 1000, nullptr);

    int nResult = 0;
    if (!bBench) {
        IDirect3DSurface9* pCopy = nullptr;
        if (pBackBuffer == nullptr ||
            FAILED(s_Device.CreateOffscreenPlainSurface(opt.nWidth, opt.nHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                        &pCopy, nullptr))) {
            fprintf(stderr, "capture: no surface to read the frame back into\n");
            nResult = 1;
        }
        // Frames every step from the start; each moment asked for gets a frame of its own.
        DWORD dwNow = 0;
        bool bFirst = true;
        for (DWORD dwAt : opt.moments) {
            if (nResult != 0) break;
            while (bFirst || dwNow < dwAt) {
                dwNow = bFirst && dwAt == 0 ? 0
                                            : static_cast<DWORD>(std::min<unsigned long long>(
                                                  static_cast<unsigned long long>(dwNow) + opt.dwStep, dwAt));
                bFirst = false;
                s_Device.SetDrawing(!opt.bMomentsOnly || dwNow == dwAt);
                Win32Test::SetFakeClock(true, kBootClock + dwNow);
                SetLocalTime(opt.nClock + static_cast<int>(dwNow / 1000));
                DrainMessages();
                app.FrameStep();
                AdvanceLoopTick();
            }
            const std::string sOut = OutputName(opt, dwAt);
            if (FAILED(s_Device.GetRenderTargetData(pBackBuffer, pCopy)) ||
                !WritePng(pCopy, opt.nWidth, opt.nHeight, sOut)) {
                fprintf(stderr, "capture: the frame could not be read back or written to %s\n", sOut.c_str());
                nResult = 1;
            } else {
                printf("%s: %ux%u at %u ms\n", sOut.c_str(), opt.nWidth, opt.nHeight, static_cast<unsigned>(dwAt));
            }
        }
        if (pCopy != nullptr) pCopy->Release();
    } else {
        // A few frames first (unless --warmup 0), so first uploads do not count.
        const int kWarmUp = opt.nWarmUp;
        double fUpdate = 0.0, fRender = 0.0, fFirstScene = -1.0;
        std::vector<double> frames;
        frames.reserve(static_cast<size_t>(opt.nBench));
        std::vector<int> buildFrames;  // frames that built a shader program
        unsigned long long nBuilt = D3D9Test::GetCounters().nProgramsBuilt;
        TimingDevice::Clock::time_point start{};
        for (int i = 0; i < kWarmUp + opt.nBench; ++i) {
            if (i == kWarmUp) {
                start = TimingDevice::Clock::now();
                fUpdate = fRender = 0.0;
                D3D9Test::ResetCounters();
                nBuilt = 0;
            }
            if (opt.dwFixedStep != 0) {
                const DWORD dwNow = static_cast<DWORD>(i + 1) * opt.dwFixedStep;
                Win32Test::SetFakeClock(true, kBootClock + dwNow);
                SetLocalTime(opt.nClock + static_cast<int>(dwNow / 1000));
            }
            DrainMessages();
            s_Device.StartFrame();
            const auto t0 = TimingDevice::Clock::now();
            app.FrameStep();
            const auto t1 = TimingDevice::Clock::now();
            if (fFirstScene < 0.0 && s_Device.Presented()) fFirstScene = MsSinceExec();
            const auto begun = s_Device.Begun() ? s_Device.FirstBeginScene() : t1;
            fUpdate += Ms(begun - t0);
            fRender += Ms((s_Device.Presented() ? s_Device.PresentDone() : t1) - begun);
            if (i >= kWarmUp) frames.push_back(Ms(t1 - t0));
            if (D3D9Test::GetCounters().nProgramsBuilt != nBuilt) {
                nBuilt = D3D9Test::GetCounters().nProgramsBuilt;
                buildFrames.push_back(i);
            }
            AdvanceLoopTick();
        }
        const double fTotal = Ms(TimingDevice::Clock::now() - start);
        printf("%d frames at %ux%u: %.1f fps, %.2f ms per frame (update %.2f ms, render %.2f ms)\n", opt.nBench,
               opt.nWidth, opt.nHeight, 1000.0 * opt.nBench / fTotal, fTotal / opt.nBench, fUpdate / opt.nBench,
               fRender / opt.nBench);
        const size_t nLongest = static_cast<size_t>(std::max_element(frames.begin(), frames.end()) - frames.begin());
        const double fLongest = frames[nLongest];
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        const size_t nMid = sorted.size() / 2;
        const double fMedian = sorted.size() % 2 ? sorted[nMid] : 0.5 * (sorted[nMid - 1] + sorted[nMid]);
        printf("frame time: median %.2f ms, longest %.2f ms (frame %zu, %.2f x median)\n", fMedian, fLongest,
               nLongest + static_cast<size_t>(kWarmUp), fLongest / fMedian);
        if (fFirstScene >= 0.0) printf("first scene frame presented %.0f ms after exec\n", fFirstScene);
        if (opt.bStats) {
            const D3D9Test::Counters& c = D3D9Test::GetCounters();
            const double n = opt.nBench;
            printf(
                "stats per frame: %.1f draws reaching OpenGL (%.1f culled), %.1f state changes, %.1f uniform "
                "uploads; %llu programs built while timed\n",
                c.nDrawCalls / n, c.nCulledDraws / n, c.nStateChanges / n, c.nUniformUploads / n, c.nProgramsBuilt);
            printf("draws scissored to what they read of a target: %.1f per frame\n", c.nScissoredDraws / n);
            printf("triangles of large draws left out, beyond a clip plane: %.0f per frame\n", c.nCulledTriangles / n);
            // DXT3 takes a byte per texel; decoded, four.
            printf("DXT3 textures: %.1f MB compressed, %.1f MB as stored (%llu of %llu texels decoded)\n",
                   nDXT3Texels / 1048576.0, (nDXT3Texels + 3.0 * nDXT3Decoded) / 1048576.0, nDXT3Decoded, nDXT3Texels);
            printf("frames over twice the median:");
            for (size_t f = 0; f < frames.size(); ++f)
                if (frames[f] > 2.0 * fMedian) printf(" %zu (%.0f ms)", f + static_cast<size_t>(kWarmUp), frames[f]);
            printf("\n");
            printf("frames that built programs:");
            for (int f : buildFrames) printf(" %d", f);
            printf("%s\n", buildFrames.empty() ? " none" : "");
        }
    }

    if (pBackBuffer != nullptr) pBackBuffer->Release();
    app.Exit();
    return nResult;
}

#include "HostOptions.h"

#include <getopt.h>

#include <cstring>
#include <vector>

#include "../settings/Settings.h"

#ifndef FELLUMBRA_VERSION
#define FELLUMBRA_VERSION "1.0"
#endif

namespace {

enum OptionId {
    OPT_ROOT = 1000,
    OPT_WINDOW,
    OPT_WINDOW_ID,
    OPT_DELAY,
    OPT_FPS,
    OPT_HELP,
    OPT_VERSION,
    OPT_RAIN,
    OPT_NO_RAIN,
    OPT_LEAVES,
    OPT_NO_LEAVES,
    OPT_NO_REFLECTION,
    OPT_CLOCK,
    OPT_NO_CLOCK,
    OPT_12H,
    OPT_SOUND,
    OPT_VOLUME,
    OPT_QUALITY,
};

const option kOptions[] = {
    {"root", no_argument, nullptr, OPT_ROOT},
    {"window", no_argument, nullptr, OPT_WINDOW},
    {"window-id", required_argument, nullptr, OPT_WINDOW_ID},
    {"delay", required_argument, nullptr, OPT_DELAY},
    {"fps", no_argument, nullptr, OPT_FPS},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"rain", required_argument, nullptr, OPT_RAIN},
    {"no-rain", no_argument, nullptr, OPT_NO_RAIN},
    {"leaves", required_argument, nullptr, OPT_LEAVES},
    {"no-leaves", no_argument, nullptr, OPT_NO_LEAVES},
    {"no-reflection", no_argument, nullptr, OPT_NO_REFLECTION},
    {"clock", no_argument, nullptr, OPT_CLOCK},
    {"no-clock", no_argument, nullptr, OPT_NO_CLOCK},
    {"12h", no_argument, nullptr, OPT_12H},
    {"sound", no_argument, nullptr, OPT_SOUND},
    {"volume", required_argument, nullptr, OPT_VOLUME},
    {"quality", required_argument, nullptr, OPT_QUALITY},
    {nullptr, 0, nullptr, 0},
};

const char kUsage[] =
    "usage: fellumbra [--root | --window | --window-id ID] [--delay MICROSECONDS] [OPTION...] "
    "(fellumbra --help lists the options)\n";

const char kHelp[] =
    "Usage: fellumbra [OPTION...]\n"
    "The Fellumbra 3D Screensaver: an autumn park by a river, drawn for a screensaver program.\n"
    "\n"
    "Where it draws:\n"
    "  --root             the window of $XSCREENSAVER_WINDOW, else the desktop's virtual root,\n"
    "                     else the root window\n"
    "  --window-id ID     the X window ID (decimal or 0x hexadecimal)\n"
    "  --window           a window of its own\n"
    "  Without these: the window of $XSCREENSAVER_WINDOW, else a window of its own.\n"
    "\n"
    "Frame rate:\n"
    "  --delay MICROSECONDS  shortest time from one frame to the next (default 33333);\n"
    "                        the display's refresh rate caps it too\n"
    "  --fps              show the frame rate\n"
    "  --quality auto|full|N  auto (the default) lowers the drawing resolution, then the\n"
    "                     reflections' resolution, then the reflections themselves while the\n"
    "                     machine cannot keep up; full never does; N (0 to 9) keeps that step\n"
    "\n"
    "Scene (each overrides the stored setting for this run; nothing is saved):\n"
    "  --rain N           rain of amount N (1 to 100)\n"
    "  --no-rain          no rain\n"
    "  --leaves N         falling leaves of amount N (1 to 100)\n"
    "  --no-leaves        no falling leaves\n"
    "  --no-reflection    no reflections in the water\n"
    "  --clock            show the clock\n"
    "  --no-clock         hide the clock\n"
    "  --12h              12-hour clock\n"
    "  --sound            play music and sound effects (off unless given)\n"
    "  --volume N         music volume N (1 to 100)\n"
    "\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "The Windows screensaver switches (/s, /t, /c, /p ID) work as well.\n";

// A decimal number with an optional sign and nothing after it; saturates far outside int32.
bool ParseDecimal(const char* sz, int64_t* pValue) {
    if (sz == nullptr) return false;
    bool bNegative = false;
    if (*sz == '-' || *sz == '+') bNegative = *sz++ == '-';
    if (*sz < '0' || *sz > '9') return false;
    int64_t n = 0;
    for (; *sz >= '0' && *sz <= '9'; ++sz)
        if (n < (int64_t{1} << 40)) n = n * 10 + (*sz - '0');
    if (*sz != '\0') return false;
    *pValue = bNegative ? -n : n;
    return true;
}

// An X window id: decimal or 0x hexadecimal, not 0, within 32 bits.
bool ParseWindowId(const char* sz, unsigned long* pId) {
    if (sz == nullptr) return false;
    uint64_t n = 0;
    const char* p = sz;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (*p == '\0') return false;
        for (; *p != '\0'; ++p) {
            int nDigit;
            if (*p >= '0' && *p <= '9') nDigit = *p - '0';
            else if (*p >= 'a' && *p <= 'f') nDigit = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F') nDigit = *p - 'A' + 10;
            else return false;
            n = n * 16 + static_cast<uint64_t>(nDigit);
            if (n > 0xFFFFFFFFu) return false;
        }
    } else {
        if (*p == '\0') return false;
        for (; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9') return false;
            n = n * 10 + static_cast<uint64_t>(*p - '0');
            if (n > 0xFFFFFFFFu) return false;
        }
    }
    if (n == 0) return false;
    *pId = static_cast<unsigned long>(n);
    return true;
}

// As the dialog's sliders store an amount: 1 to 100.
int32_t ClampAmount(int64_t n) { return static_cast<int32_t>(n < 1 ? 1 : (n > 100 ? 100 : n)); }

// The message stays one line whatever the argument holds: control characters show as '?'.
HostParseResult Usage(std::string* pText, std::string strWhat) {
    for (char& c : strWhat)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    *pText = "fellumbra: " + strWhat + "; " + kUsage;
    return HOST_USAGE_ERROR;
}

}  // namespace

bool IsHostCommandLine(int argc, char* const* argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
    const char* sz = argv[1];
    return std::strncmp(sz, "--", 2) == 0 || std::strcmp(sz, "-root") == 0 || std::strcmp(sz, "-window") == 0 ||
           std::strcmp(sz, "-window-id") == 0;
}

const char* HostHelpText() { return kHelp; }

HostParseResult ParseHostCommandLine(int argc, char* const* argv, const char* szHostWindow, HostOptions* pOptions,
                                     std::string* pText) {
    *pOptions = HostOptions();
    pText->clear();
    unsigned long nHostWindow = 0;
    const bool bHostWindow = szHostWindow != nullptr && ParseWindowId(szHostWindow, &nHostWindow);
    if (argc <= 1) {
        // A host that starts the saver with no argument names its window in the environment only.
        if (!bHostWindow) return HOST_NOT_HOSTED;
        pOptions->target = HOST_TARGET_WINDOW_ID;
        pOptions->nWindowId = nHostWindow;
        return HOST_RUN;
    }
    if (!IsHostCommandLine(argc, argv)) return HOST_NOT_HOSTED;

    // getopt reorders the pointers it is given, never the strings.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    optind = 0;  // a full restart of getopt's scan
    opterr = 0;  // the messages are ours
    HostTarget target = HOST_TARGET_NONE;
    bool bHelp = false, bVersion = false;
    for (;;) {
        const int nPrevious = optind == 0 ? 1 : optind;
        const int c = getopt_long_only(argc, args.data(), "+:", kOptions, nullptr);
        if (c == -1) break;
        const char* szArg = optarg;
        int64_t n = 0;
        switch (c) {
        case OPT_ROOT: target = HOST_TARGET_ROOT; break;
        case OPT_WINDOW: target = HOST_TARGET_OWN_WINDOW; break;
        case OPT_WINDOW_ID:
            if (!ParseWindowId(szArg, &pOptions->nWindowId))
                return Usage(pText, std::string("not a window id: '") + szArg + "'");
            target = HOST_TARGET_WINDOW_ID;
            break;
        case OPT_DELAY:
            if (!ParseDecimal(szArg, &n) || n < 0)
                return Usage(pText, std::string("not a delay in microseconds: '") + szArg + "'");
            pOptions->nDelayUs = static_cast<int32_t>(n > 10000000 ? 10000000 : n);
            break;
        case OPT_QUALITY:
            if (strcmp(szArg, "auto") == 0) {
                pOptions->nQuality = HOST_QUALITY_AUTO;
            } else if (strcmp(szArg, "full") == 0) {
                pOptions->nQuality = 0;
            } else if (ParseDecimal(szArg, &n) && n >= 0 && n <= 9) {
                pOptions->nQuality = static_cast<int32_t>(n);
            } else {
                return Usage(pText, std::string("not a quality (auto, full or 0 to 9): '") + szArg + "'");
            }
            break;
        case OPT_FPS: pOptions->nShowFPS = 1; break;
        case OPT_HELP: bHelp = true; break;
        case OPT_VERSION: bVersion = true; break;
        case OPT_RAIN:
        case OPT_LEAVES:
        case OPT_VOLUME:
            if (!ParseDecimal(szArg, &n)) return Usage(pText, std::string("not a number: '") + szArg + "'");
            (c == OPT_RAIN ? pOptions->nRain : c == OPT_LEAVES ? pOptions->nLeaves : pOptions->nVolume) =
                ClampAmount(n);
            break;
        case OPT_NO_RAIN: pOptions->nRain = 0; break;
        case OPT_NO_LEAVES: pOptions->nLeaves = 0; break;
        case OPT_NO_REFLECTION: pOptions->nReflection = 0; break;
        case OPT_CLOCK: pOptions->nShowTime = 1; break;
        case OPT_NO_CLOCK: pOptions->nShowTime = 0; break;
        case OPT_12H: pOptions->nTimeModeAMPM = 1; break;
        case OPT_SOUND: pOptions->nSound = 1; break;
        case ':': {
            const char* szOption = nPrevious < argc ? args[static_cast<size_t>(nPrevious)] : "";
            return Usage(pText, std::string("option '") + szOption + "' needs a value");
        }
        default: {
            const char* szOption = nPrevious < argc ? args[static_cast<size_t>(nPrevious)] : "";
            return Usage(pText, std::string("unknown option '") + szOption + "'");
        }
        }
    }
    if (optind < argc) return Usage(pText, std::string("unexpected argument '") + args[static_cast<size_t>(optind)] + "'");
    if (bHelp) {
        *pText = kHelp;
        return HOST_PRINT_EXIT;
    }
    if (bVersion) {
        *pText = "fellumbra " FELLUMBRA_VERSION "\n";
        return HOST_PRINT_EXIT;
    }
    // The host's own window wins over the root; with no target at all it is the host's window
    // when there is one, else a window of its own.
    if ((target == HOST_TARGET_ROOT || target == HOST_TARGET_NONE) && bHostWindow) {
        target = HOST_TARGET_WINDOW_ID;
        pOptions->nWindowId = nHostWindow;
    }
    if (target == HOST_TARGET_NONE) target = HOST_TARGET_OWN_WINDOW;
    pOptions->target = target;
    return HOST_RUN;
}

void ApplyHostOverrides(const HostOptions& options, SaverSettings* pSettings, SaverSceneSettings* pScene) {
    if (options.nRain == 0) pScene->RainEnable = 0;
    if (options.nRain > 0) {
        pScene->RainEnable = 1;
        pScene->RainStrenght = options.nRain;
    }
    if (options.nLeaves == 0) pScene->LeafeEnable = 0;
    if (options.nLeaves > 0) {
        pScene->LeafeEnable = 1;
        pScene->LeafeStrenght = options.nLeaves;
    }
    if (options.nReflection >= 0) pScene->WaterReflection = static_cast<uint8_t>(options.nReflection);
    if (options.nShowTime >= 0) pSettings->ShowTime = options.nShowTime;
    if (options.nTimeModeAMPM >= 0) pSettings->TimeModeAMPM = options.nTimeModeAMPM;
    if (options.nShowFPS >= 0) pSettings->ShowFPS = options.nShowFPS;
    pSettings->Music = options.nSound;
    pSettings->SFX = options.nSound;
    if (options.nVolume > 0) pSettings->MusicVolume = options.nVolume;
}

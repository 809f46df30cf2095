#include "HostOptions.h"

#include <cstring>

#include "settings/Settings.h"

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

// One row per option: its name (given with one dash or two) and whether it takes a value, given
// as the next argument or after '='.
struct OptionRow {
    const char* szName;
    bool bValue;
    OptionId id;
};

const OptionRow kOptions[] = {
    {"root", false, OPT_ROOT},
    {"window", false, OPT_WINDOW},
    {"window-id", true, OPT_WINDOW_ID},
    {"delay", true, OPT_DELAY},
    {"fps", false, OPT_FPS},
    {"help", false, OPT_HELP},
    {"version", false, OPT_VERSION},
    {"rain", true, OPT_RAIN},
    {"no-rain", false, OPT_NO_RAIN},
    {"leaves", true, OPT_LEAVES},
    {"no-leaves", false, OPT_NO_LEAVES},
    {"no-reflection", false, OPT_NO_REFLECTION},
    {"clock", false, OPT_CLOCK},
    {"no-clock", false, OPT_NO_CLOCK},
    {"12h", false, OPT_12H},
    {"sound", false, OPT_SOUND},
    {"volume", true, OPT_VOLUME},
    {"quality", true, OPT_QUALITY},
};

// The row of an argument spelt -name, --name, -name=value or --name=value, or null. *pszValue
// points after the '=' when there is one.
const OptionRow* FindOption(const char* szArg, const char** pszValue) {
    *pszValue = nullptr;
    if (szArg == nullptr || szArg[0] != '-') return nullptr;
    const char* szName = szArg + (szArg[1] == '-' ? 2 : 1);
    const char* szEquals = std::strchr(szName, '=');
    const size_t nLength = szEquals != nullptr ? static_cast<size_t>(szEquals - szName) : std::strlen(szName);
    for (const OptionRow& row : kOptions) {
        if (std::strlen(row.szName) == nLength && std::strncmp(row.szName, szName, nLength) == 0) {
            if (szEquals != nullptr) *pszValue = szEquals + 1;
            return &row;
        }
    }
    return nullptr;
}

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
    "Each option may also be written with one dash (-root, -delay 20000), and a value after '='.\n"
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

// A host window variable that holds no window id is a mistake of the host's set-up; running a
// window of its own instead would cover the desktop that the host meant to keep.
HostParseResult NotAHostWindow(std::string* pText, const char* szValue) {
    return Usage(pText, std::string("$XSCREENSAVER_WINDOW is not a window id: '") + szValue + "'");
}

}  // namespace

bool IsHostCommandLine(int argc, char* const* argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
    const char* szValue = nullptr;
    return std::strncmp(argv[1], "--", 2) == 0 || FindOption(argv[1], &szValue) != nullptr;
}

const char* HostHelpText() { return kHelp; }

HostParseResult ParseHostCommandLine(int argc, char* const* argv, const char* szHostWindow, HostOptions* pOptions,
                                     std::string* pText) {
    *pOptions = HostOptions();
    pText->clear();
    if (argc <= 1) {
        // A host that starts the saver with no argument names its window in the environment only.
        if (szHostWindow == nullptr) return HOST_NOT_HOSTED;
        if (!ParseWindowId(szHostWindow, &pOptions->nWindowId)) return NotAHostWindow(pText, szHostWindow);
        pOptions->target = HOST_TARGET_WINDOW_ID;
        return HOST_RUN;
    }
    if (!IsHostCommandLine(argc, argv)) return HOST_NOT_HOSTED;

    HostTarget target = HOST_TARGET_NONE;
    bool bHelp = false, bVersion = false;
    // An explicit "no" wins over an amount in either order, as XScreenSaver's dialog passes
    // "--no-rain --rain 89" when the box is unchecked after the slider was moved.
    bool bNoRain = false, bNoLeaves = false, bNoClock = false;
    for (int i = 1; i < argc; ++i) {
        const char* szOption = argv[i] != nullptr ? argv[i] : "";
        if (std::strcmp(szOption, "--") == 0) {
            // The end of the options: nothing may follow.
            if (i + 1 < argc) return Usage(pText, std::string("unexpected argument '") + argv[i + 1] + "'");
            break;
        }
        const char* szArg = nullptr;
        const OptionRow* pRow = FindOption(szOption, &szArg);
        if (pRow == nullptr) {
            if (szOption[0] != '-') return Usage(pText, std::string("unexpected argument '") + szOption + "'");
            return Usage(pText, std::string("unknown option '") + szOption + "'");
        }
        if (!pRow->bValue && szArg != nullptr)
            return Usage(pText, std::string("option '") + szOption + "' takes no value");
        if (pRow->bValue && szArg == nullptr) {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return Usage(pText, std::string("option '") + szOption + "' needs a value");
            szArg = argv[++i];
        }
        int64_t n = 0;
        switch (pRow->id) {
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
            (pRow->id == OPT_RAIN ? pOptions->nRain : pRow->id == OPT_LEAVES ? pOptions->nLeaves : pOptions->nVolume) =
                ClampAmount(n);
            break;
        case OPT_NO_RAIN: bNoRain = true; break;
        case OPT_NO_LEAVES: bNoLeaves = true; break;
        case OPT_NO_REFLECTION: pOptions->nReflection = 0; break;
        case OPT_CLOCK: pOptions->nShowTime = 1; break;
        case OPT_NO_CLOCK: bNoClock = true; break;
        case OPT_12H: pOptions->nTimeModeAMPM = 1; break;
        case OPT_SOUND: pOptions->nSound = 1; break;
        }
    }
    if (bNoRain) pOptions->nRain = 0;
    if (bNoLeaves) pOptions->nLeaves = 0;
    if (bNoClock) pOptions->nShowTime = 0;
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
    if ((target == HOST_TARGET_ROOT || target == HOST_TARGET_NONE) && szHostWindow != nullptr) {
        if (!ParseWindowId(szHostWindow, &pOptions->nWindowId)) return NotAHostWindow(pText, szHostWindow);
        target = HOST_TARGET_WINDOW_ID;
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

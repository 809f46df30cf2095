#include "HostOptions.h"

#include <cstring>
#include <string>

#include "core/QualityControl.h"
#include "settings/Settings.h"
#include "settings/SettingsTable.h"

#ifndef FELLUMBRA_VERSION
#define FELLUMBRA_VERSION "1.0"
#endif

namespace {

// The options of a hosted run that are not settings: where it draws, its pacing, help and version.
enum OptionId {
    OPT_ROOT = 1000,
    OPT_WINDOW,
    OPT_WINDOW_ID,
    OPT_DELAY,
    OPT_HELP,
    OPT_VERSION,
    OPT_QUALITY,
};

struct OptionRow {
    const char* szName;  // given with one dash or two
    bool bValue;         // takes a value, as the next argument or after '='
    OptionId id;
};

const OptionRow kOptions[] = {
    {"root", false, OPT_ROOT},      {"window", false, OPT_WINDOW}, {"window-id", true, OPT_WINDOW_ID},
    {"delay", true, OPT_DELAY},     {"help", false, OPT_HELP},     {"version", false, OPT_VERSION},
    {"quality", true, OPT_QUALITY},
};

// An option of the command line: one of the rows above, or a setting's option of the settings table.
struct FoundOption {
    const OptionRow* pOption = nullptr;
    const SettingRow* pSetting = nullptr;
    const SettingHostOption* pSettingOption = nullptr;

    bool IsKnown() const { return pOption != nullptr || pSettingOption != nullptr; }
    bool TakesValue() const { return pOption != nullptr ? pOption->bValue : pSettingOption->szArgument != nullptr; }
};

bool IsName(const char* szRowName, const char* szName, size_t nLength) {
    return std::strlen(szRowName) == nLength && std::strncmp(szRowName, szName, nLength) == 0;
}

// The option of an argument spelt -name, --name, -name=value or --name=value. *pszValue points
// after the '=' when there is one.
FoundOption FindOption(const char* szArg, const char** pszValue) {
    *pszValue = nullptr;
    FoundOption found;
    if (szArg == nullptr || szArg[0] != '-') return found;
    const char* szName = szArg + (szArg[1] == '-' ? 2 : 1);
    const char* szEquals = std::strchr(szName, '=');
    const size_t nLength = szEquals != nullptr ? static_cast<size_t>(szEquals - szName) : std::strlen(szName);
    for (const OptionRow& row : kOptions)
        if (IsName(row.szName, szName, nLength)) found.pOption = &row;
    for (const SettingRow& row : kSettingRows) {
        for (const SettingHostOption& option : row.options) {
            if (option.action != HOST_OPTION_NONE && IsName(option.szName, szName, nLength)) {
                found.pSetting = &row;
                found.pSettingOption = &option;
            }
        }
    }
    if (found.IsKnown() && szEquals != nullptr) *pszValue = szEquals + 1;
    return found;
}

const char kUsage[] =
    "usage: fellumbra [--root | --window | --window-id ID] [--delay MICROSECONDS] [OPTION...] "
    "(fellumbra --help lists the options)\n";

const char kHelpStart[] =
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
    "  --quality auto|full|N  auto (the default) lowers the drawing resolution, then the\n"
    "                     reflections' resolution, then the reflections themselves while the\n"
    "                     machine cannot keep up; full never does; N (0 to 10) keeps that step\n"
    "\n"
    "Settings (each overrides the stored setting for this run; nothing is saved):\n";

const char kHelpEnd[] =
    "\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Each option may also be written with one dash (-root, -delay 20000), and a value after '='.\n"
    "The Windows screensaver switches (/s, /t, /c, /p ID) work as well.\n";

// The help: the options above, and a line for each option of the settings table, with the range
// of an amount.
std::string MakeHelp() {
    std::string strHelp = kHelpStart;
    for (const SettingRow& row : kSettingRows) {
        for (const SettingHostOption& option : row.options) {
            if (option.action == HOST_OPTION_NONE) continue;
            std::string strLine = std::string("  --") + option.szName;
            if (option.szArgument != nullptr) strLine.append(" ").append(option.szArgument);
            strLine.resize(strLine.size() < 21 ? 21 : strLine.size() + 2, ' ');
            strLine += option.szHelp;
            if (option.action == HOST_OPTION_AMOUNT)
                strLine += " (" + std::to_string(row.nLow) + " to " + std::to_string(row.nHigh) + ")";
            strHelp += strLine + "\n";
        }
    }
    return strHelp + kHelpEnd;
}

const std::string& HelpText() {
    static const std::string strHelp = MakeHelp();
    return strHelp;
}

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
            if (*p >= '0' && *p <= '9')
                nDigit = *p - '0';
            else if (*p >= 'a' && *p <= 'f')
                nDigit = *p - 'a' + 10;
            else if (*p >= 'A' && *p <= 'F')
                nDigit = *p - 'A' + 10;
            else
                return false;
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

// An amount brought into its row's range, as the dialog's sliders store it.
int32_t ClampAmount(int64_t n, const SettingRow& row) {
    return static_cast<int32_t>(n < row.nLow ? row.nLow : (n > row.nHigh ? row.nHigh : n));
}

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
    return std::strncmp(argv[1], "--", 2) == 0 || FindOption(argv[1], &szValue).IsKnown();
}

const char* HostHelpText() { return HelpText().c_str(); }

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
    bool bOff[kSettingCount] = {};
    for (int i = 1; i < argc; ++i) {
        const char* szOption = argv[i] != nullptr ? argv[i] : "";
        if (std::strcmp(szOption, "--") == 0) {
            // The end of the options: nothing may follow.
            if (i + 1 < argc) return Usage(pText, std::string("unexpected argument '") + argv[i + 1] + "'");
            break;
        }
        const char* szArg = nullptr;
        const FoundOption found = FindOption(szOption, &szArg);
        if (!found.IsKnown()) {
            if (szOption[0] != '-') return Usage(pText, std::string("unexpected argument '") + szOption + "'");
            return Usage(pText, std::string("unknown option '") + szOption + "'");
        }
        if (!found.TakesValue() && szArg != nullptr)
            return Usage(pText, std::string("option '") + szOption + "' takes no value");
        if (found.TakesValue() && szArg == nullptr) {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
                return Usage(pText, std::string("option '") + szOption + "' needs a value");
            szArg = argv[++i];
        }
        int64_t n = 0;
        if (found.pSettingOption != nullptr) {
            const SettingRow& row = *found.pSetting;
            switch (found.pSettingOption->action) {
            case HOST_OPTION_SET: pOptions->*row.pOverride = found.pSettingOption->nValue; break;
            case HOST_OPTION_AMOUNT:
                if (!ParseDecimal(szArg, &n)) return Usage(pText, std::string("not a number: '") + szArg + "'");
                pOptions->*row.pOverride = ClampAmount(n, row);
                break;
            case HOST_OPTION_OFF: bOff[&row - kSettingRows] = true; break;
            case HOST_OPTION_NONE: break;
            }
            continue;
        }
        switch (found.pOption->id) {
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
            } else if (ParseDecimal(szArg, &n) && n >= 0 && n < QUALITY_STEPS) {
                pOptions->nQuality = static_cast<int32_t>(n);
            } else {
                return Usage(pText, std::string("not a quality (auto, full or 0 to 10): '") + szArg + "'");
            }
            break;
        case OPT_HELP: bHelp = true; break;
        case OPT_VERSION: bVersion = true; break;
        }
    }
    for (size_t i = 0; i < kSettingCount; ++i)
        if (bOff[i]) pOptions->*kSettingRows[i].pOverride = 0;
    if (bHelp) {
        *pText = HelpText();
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
    for (const SettingRow& row : kSettingRows) {
        if (row.overrideRule == OVERRIDE_NONE) continue;
        const int32_t n = options.*row.pOverride;
        if (row.overrideRule == OVERRIDE_VALUE && n >= 0) row.field.Set(*pSettings, *pScene, n);
        if (row.overrideRule == OVERRIDE_AMOUNT && n > 0) row.field.Set(*pSettings, *pScene, n);
        if (row.overrideRule == OVERRIDE_ENABLE && n >= 0) row.field.Set(*pSettings, *pScene, n > 0 ? 1 : 0);
    }
}

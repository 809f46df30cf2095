// The Unix options of a run hosted by a Linux screensaver program (XScreenSaver, xsecurelock and
// the others that start a screensaver with --root or --window-id), read beside the Win32 switches.
#pragma once

#include <cstdint>
#include <string>

struct SaverSettings;
struct SaverSceneSettings;

// Where a hosted run draws.
enum HostTarget : int32_t {
    HOST_TARGET_NONE = 0,    // not hosted: the Win32 switches decide
    HOST_TARGET_ROOT,        // the virtual root of the desktop, else the real root window
    HOST_TARGET_WINDOW_ID,   // a window the host made (nWindowId)
    HOST_TARGET_OWN_WINDOW,  // a window of its own, for trying the saver
};

// A run's target, pacing and setting overrides. An override of -1 keeps the stored setting.
struct HostOptions {
    HostTarget target = HOST_TARGET_NONE;
    unsigned long nWindowId = 0;
    int32_t nDelayUs = 33333;  // shortest time from one frame to the next
    int32_t nRain = -1;        // 0 off, else on with this amount (1 to 100)
    int32_t nLeaves = -1;      // likewise
    int32_t nReflection = -1;
    int32_t nShowTime = -1;
    int32_t nTimeModeAMPM = -1;
    int32_t nShowFPS = -1;
    int32_t nSound = 0;  // music and sound effects stay off unless asked for
    int32_t nVolume = -1;
    // The picture's quality step: HOST_QUALITY_AUTO follows the machine, 0 is full quality, and a
    // higher step costs less (up to the last step of the quality controller).
    int32_t nQuality = -1;
};
enum { HOST_QUALITY_AUTO = -1 };

enum HostParseResult {
    HOST_NOT_HOSTED,   // the Win32 switches apply
    HOST_RUN,          // a hosted run with the options filled in
    HOST_PRINT_EXIT,   // --help or --version: print the text on the standard output, exit 0
    HOST_USAGE_ERROR,  // print the one-line usage on the standard error, exit 1
};

// True when the arguments are Unix options: the first starts with "--" or is one of the
// single-dash spellings -root, -window, -window-id.
bool IsHostCommandLine(int argc, char* const* argv);

// Reads the Unix options of argv (argv[0] is the program). szHostWindow is $XSCREENSAVER_WINDOW
// or null: the window of a host that gives no option, and what --root means when it is set.
// *pText receives what to print for HOST_PRINT_EXIT and HOST_USAGE_ERROR.
HostParseResult ParseHostCommandLine(int argc, char* const* argv, const char* szHostWindow, HostOptions* pOptions,
                                     std::string* pText);

// Lays the overrides of a hosted run over the loaded settings; nothing is written back.
void ApplyHostOverrides(const HostOptions& options, SaverSettings* pSettings, SaverSceneSettings* pScene);

// The help text of the Unix options.
const char* HostHelpText();

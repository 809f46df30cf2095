// What a run hosted by a Linux screensaver program is asked for: where it draws, how it paces its
// frames and which settings it overrides. The shell fills it from the Unix options; the core runs it.
#pragma once

#include <cstdint>

#include "settings/SettingsTable.h"

// Where a hosted run draws.
enum HostTarget : int32_t {
    HOST_TARGET_NONE = 0,    // not hosted: the Win32 switches decide
    HOST_TARGET_ROOT,        // the virtual root of the desktop, else the real root window
    HOST_TARGET_WINDOW_ID,   // a window the host made (nWindowId)
    HOST_TARGET_OWN_WINDOW,  // a window of its own, for trying the saver
};

// A run's target and pacing, and the settings it overrides.
struct HostOptions : SettingOverrides {
    HostTarget target = HOST_TARGET_NONE;
    unsigned long nWindowId = 0;
    int32_t nDelayUs = 33333;  // shortest time from one frame to the next
    // The picture's quality step: HOST_QUALITY_AUTO follows the machine, 0 is full quality, and a
    // higher step costs less (up to the last step of the quality controller).
    int32_t nQuality = -1;
};
enum { HOST_QUALITY_AUTO = -1 };

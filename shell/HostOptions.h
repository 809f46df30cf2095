// The Unix options of a run hosted by a Linux screensaver program (XScreenSaver, xsecurelock and
// the others that start a screensaver with --root or --window-id), read beside the Win32 switches.
#pragma once

#include <string>

#include "core/HostRun.h"

struct SaverSettings;
struct SaverSceneSettings;

enum HostParseResult {
    HOST_NOT_HOSTED,   // the Win32 switches apply
    HOST_RUN,          // a hosted run with the options filled in
    HOST_PRINT_EXIT,   // --help or --version: print the text on the standard output, exit 0
    HOST_USAGE_ERROR,  // print the one-line usage on the standard error, exit 1
};

// True when the arguments are Unix options: the first starts with "--", or with one dash it is one
// of the option names (-root, -delay 20000, -fps), as screensaver programs pass them. Any other
// single-dash argument is a Win32 switch (-s, -c:123, -p 123).
bool IsHostCommandLine(int argc, char* const* argv);

// Reads the Unix options of argv (argv[0] is the program), each with one dash or two. szHostWindow
// is $XSCREENSAVER_WINDOW or null: the window of a host that gives no option, and what --root
// means when it is set; set to anything but a window id, it is a usage error where it is read.
// *pText receives what to print for HOST_PRINT_EXIT and HOST_USAGE_ERROR.
HostParseResult ParseHostCommandLine(int argc, char* const* argv, const char* szHostWindow, HostOptions* pOptions,
                                     std::string* pText);

// Lays the overrides of a hosted run over the loaded settings; nothing is written back.
void ApplyHostOverrides(const HostOptions& options, SaverSettings* pSettings, SaverSceneSettings* pScene);

// The help text of the Unix options.
const char* HostHelpText();

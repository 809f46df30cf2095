// Test hooks of the platform stand-in. The program itself never calls them; tests use them to
// drive the clock, the reported Windows family, the libraries found, message boxes and stores.
#pragma once

#include "win32_base.h"
#include "resource_table.h"

// The local-time record of win32_system.h, declared at global scope like the record itself.
struct _SYSTEMTIME;

namespace Win32Test {

// Clock: while enabled, timeGetTime returns the fake value (wrapping as a 32-bit number).
void SetFakeClock(bool bEnabled, DWORD dwNow = 0);
void AdvanceFakeClock(DWORD dwMs);

// The family GetVersionExA reports (VER_PLATFORM_WIN32_NT unless a test changes it).
void SetPlatformId(DWORD dwPlatformId);

// Whether USER32 offers the multi-monitor functions (true unless a test hides them, as on the
// systems that lack them).
void SetMultiMonitorFunctions(bool bPresent);

// The library tried when the program loads "d3d9.dll" (empty or null: the system OpenGL library).
void SetOpenGLLibraryName(const char* szName);

// The directory searched before the library path for other names given to LoadLibraryA.
void SetLibraryDirectory(const char* szDir);

// Message boxes: while a hook is set, MessageBoxA calls it instead of showing a box.
typedef int (*MessageBoxHook)(HWND hWnd, const char* szText, const char* szCaption, UINT uType);
void SetMessageBoxHook(MessageBoxHook pfn);

// The file that holds HKEY_CURRENT_USER (null: $XDG_CONFIG_HOME/fellumbra/user.reg).
void SetRegistryPath(const char* szPath);

// A resource table used instead of the executable's own (null: back to the executable's).
void SetResourceTable(const Win32ResourceEntry* pEntries, size_t nCount);

// The local time GetLocalTime reports (null: the real one).
void SetFakeLocalTime(const struct _SYSTEMTIME* pTime);

// Temporary files in anonymous memory (the default), or, when disabled, unnamed files in the
// temporary folder, as on a system without anonymous files.
void SetAnonymousTempFiles(bool bEnabled);

// The command line GetCommandLineA reports.
void SetCommandLine(const char* szCommandLine);

// Closes the system bus connection; the next message pump opens it again (with the
// DBUS_SYSTEM_BUS_ADDRESS of that moment).
void ReconnectSystemBus();

}  // namespace Win32Test

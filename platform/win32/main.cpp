// The process entry on Linux: builds the Windows command line from argv and calls WinMain.
#include <string>

#include "win32.h"
#include "win32_private.h"

int main(int argc, char** argv) {
    Win32Private_SetCommandLineFromArgs(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}

// The process entry on Linux: builds the Windows command line from argv and calls WinMain.
#include <string>

#include "win32.h"
#include "win32_private.h"

int main(int argc, char** argv) {
    Win32Private_SetCommandLineFromArgs(argc, argv);
    int nCode = WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    // A run that lost its display (or had its window destroyed) ends as one that had none.
    return Win32Private_RunLost() ? 1 : nCode;
}

// Internal to the process layer of the Win32 stand-in.
#pragma once

// Builds the command line GetCommandLineA reports from the process arguments: the program name
// (quoted when it holds a blank) and the arguments separated by single blanks, as the system passes them.
void Win32Private_SetCommandLineFromArgs(int argc, char** argv);

// The descriptor of a temporary file GetTempFileNameA made in memory under this name; -1 for any
// other name. The descriptor stays the file's own: callers must not close it.
int Win32Private_TempFileDescriptor(const char* szName);

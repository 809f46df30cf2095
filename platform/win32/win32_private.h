// Internal to the process layer of the Win32 stand-in.
#pragma once

// Builds the command line GetCommandLineA reports from the process arguments: the program name
// (quoted when it holds a blank) and the arguments separated by single blanks, as the system passes them.
void Win32Private_SetCommandLineFromArgs(int argc, char** argv);

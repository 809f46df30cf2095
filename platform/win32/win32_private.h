// Internal to the process layer of the Win32 stand-in.
#pragma once

// Builds the command line GetCommandLineA reports from the process arguments: the program name
// (quoted when it holds a blank) and the arguments separated by single blanks, as the system passes them.
void Win32Private_SetCommandLineFromArgs(int argc, char** argv);

// The descriptor of a temporary file GetTempFileNameA made in memory under this name; -1 for any
// other name. The descriptor stays the file's own: callers must not close it.
int Win32Private_TempFileDescriptor(const char* szName);

// Ending the run from outside the message loop. RequestEnd may be called from a signal handler:
// the message pump then destroys the top-level windows (WM_DESTROY ends the run as usual) and the
// dialog loops end as if cancelled. RunLost: the display or a window of ours went away, so the
// process ends with 1, as when there is no display.
void Win32Private_RequestEnd();
bool Win32Private_EndRequested();
bool Win32Private_RunLost();
// The X connection itself is gone: its windows went with the server, and a toolkit asked to hide
// or destroy them would wait for ever for the server's answer.
bool Win32Private_ConnectionLost();

// The X error and I/O error handlers of the stand-in (installed again after a library that sets
// its own), the connections whose loss ends the run rather than the process, and the X windows
// of ours whose destruction by another client does the same.
struct _XDisplay;
void Win32X_InstallHandlers();
void Win32X_WatchConnection(struct _XDisplay* pDisplay);
void Win32X_WatchWindow(unsigned long xWindow);
void Win32X_UnwatchWindow(unsigned long xWindow);
// A host's window that the saver draws into: the host may destroy it at any moment, so errors
// about it once it has gone are expected and print nothing (the run notices and ends).
void Win32X_HostWindow(unsigned long xWindow);
// A watched window destroyed by another client (a DestroyNotify seen by its toolkit).
void Win32X_WindowGone(unsigned long xWindow);
// The connection whose errors are expected and only counted (the preview children's).
void Win32X_SetQuietConnection(struct _XDisplay* pDisplay);
unsigned long Win32X_QuietErrorCount();
// Called by the message pump: carries out a requested end once.
void Win32X_ServiceEndRequest();

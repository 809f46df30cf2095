// Files: temporary files for the audio library (mkstemp semantics: unique, owner-only, exclusive create).
#pragma once

#include "win32_base.h"
#include "win32_registry.h"

// Declares the calls that name, create, write, close and delete a temporary file, in that order of
// use. CreateFileA reports failure with this value and not with null, so a null test misses it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// In Win32, a uUnique of 0 also creates the file, so CREATE_NEW on the returned name would then
// fail; lpTempFileName needs room for MAX_PATH characters.
UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPVOID lpOverlapped);
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);

// Basic Win32 types, macros and constants used throughout the program.
// Only the subset the screensaver needs, with the documented names and values.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
// The widths are fixed because long has 64 bits on 64-bit Linux but 32 on Windows; a plain long
// here would change the layout of RECT and of every structure built on it.
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
typedef float FLOAT;
typedef void VOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef char* LPSTR;
typedef const char* LPCSTR;
// The _PTR types, and WPARAM, LPARAM and LRESULT built on them, are as wide as a pointer, so a
// message can carry an address without cutting it.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef LONG LSTATUS;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

// Handles are opaque pointers, each its own type as with STRICT.
#define FELLUMBRA_DECLARE_HANDLE(name) \
    struct name##__ {                  \
        int unused;                    \
    };                                 \
    typedef struct name##__* name
// Each use declares a distinct struct, so passing an HDC where an HWND is expected does not
// compile. HANDLE and HGDIOBJ below are void* and give no such check.
FELLUMBRA_DECLARE_HANDLE(HWND);
FELLUMBRA_DECLARE_HANDLE(HINSTANCE);
FELLUMBRA_DECLARE_HANDLE(HKEY);
FELLUMBRA_DECLARE_HANDLE(HDC);
FELLUMBRA_DECLARE_HANDLE(HBITMAP);
FELLUMBRA_DECLARE_HANDLE(HBRUSH);
FELLUMBRA_DECLARE_HANDLE(HICON);
FELLUMBRA_DECLARE_HANDLE(HMENU);
FELLUMBRA_DECLARE_HANDLE(HMONITOR);
FELLUMBRA_DECLARE_HANDLE(HRSRC);
#undef FELLUMBRA_DECLARE_HANDLE
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HGDIOBJ;
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef HKEY* PHKEY;

// A looked-up function; cast to its real type before calling.
typedef void(WINAPI* FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Carries a 16-bit number in a pointer: 101 becomes address 0x65, which must not be read as text.
// IS_INTRESOURCE tells the two apart by the bits above the low 16 being zero.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// The result is unsigned, so a packed coordinate of -5 comes out as 65531 until it is cast to
// short.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
// The low word comes first: MAKELONG(0x1234, 0x5678) is 0x56781234.
#define MAKELONG(a, b) \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// LONG is signed, so the step through DWORD keeps a high word of 0x8000 or more from filling the
// upper half of a 64-bit WPARAM with ones.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

// Result codes.
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
// Tests the sign only, so S_FALSE counts as success; the E_ codes have their top bit set and turn
// negative as a 32-bit HRESULT.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_MORE_DATA 234L

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

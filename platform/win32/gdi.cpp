// Cursor, icons, stock objects and the preview painting subset of GDI: a 24-bit bitmap resource
// copied onto a window with BitBlt.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "win32_system.h"
#include "win32_window.h"
#include "window_impl.h"

namespace {

// Rows are packed without padding, so a pixel sits at row * nWidth + column. LoadBitmapA hands out
// a pointer to this struct as the HBITMAP.
struct GdiBitmap {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
};

// hWnd tells the two kinds apart. A window DC keeps hSelected null because SelectObject refuses
// bitmaps on it.
struct GdiDC {
    HWND hWnd = nullptr;  // window DC from BeginPaint, null for a memory DC
    HGDIOBJ hSelected = nullptr;
};

// Guards both sets below. Handles are plain pointers, so one is looked up here before it is
// dereferenced, and an unknown one is rejected by its address alone.
std::mutex g_gdiLock;
std::unordered_set<const void*> g_bitmaps;
std::unordered_set<const void*> g_dcs;
GdiBitmap g_defaultBitmap;  // what a new memory DC holds: 1×1, stock
// Only the addresses of these serve, as handles; the values are not read.
int g_stock[20];
int g_arrowCursor;
int g_appIcon;

HCURSOR g_hCursor = reinterpret_cast<HCURSOR>(&g_arrowCursor);
// The cursor shows while this is 0 or more: one ShowCursor(FALSE) gives -1 and hides it, the next
// ShowCursor(TRUE) gives 0 and shows it.
int g_nShowCount = 0;
int g_nShownApplied = -1;  // what SDL was last told (-1: nothing yet)

}  // namespace

// SDL is told only when the visibility changes.
void Win32Cursor_Apply() {
    int nShow = (g_hCursor && g_nShowCount >= 0) ? 1 : 0;
    if (nShow == g_nShownApplied || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    // SDL sets the cursor of every window it knows; over a host's window the cursor is the host's.
    if (Win32Window_AnyHosted()) return;
    // Recorded only once SDL is really about to be told, so a change skipped by the returns above
    // is still pending at the next call.
    g_nShownApplied = nShow;
    SDL_ShowCursor(nShow ? SDL_ENABLE : SDL_DISABLE);
}

namespace {

// The caller holds g_gdiLock. The default bitmap is tested apart because it is static and not in
// g_bitmaps.
GdiBitmap* AsBitmap(HGDIOBJ h) {
    if (h == &g_defaultBitmap) return &g_defaultBitmap;
    return g_bitmaps.count(h) ? static_cast<GdiBitmap*>(h) : nullptr;
}

GdiDC* AsDC(HDC h) { return g_dcs.count(h) ? reinterpret_cast<GdiDC*>(h) : nullptr; }

bool IsStock(HGDIOBJ h) {
    return h == &g_defaultBitmap || (h >= static_cast<void*>(&g_stock[0]) && h < static_cast<void*>(&g_stock[20]));
}

// Built byte by byte, so neither alignment nor the host's byte order matters. The top byte is
// widened first because shifting it as a signed int could overflow.
uint32_t ReadU32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t ReadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A .bmp file (or a bare BITMAPINFOHEADER and bits): uncompressed 24 or 32 bits, bottom-up or top-down.
bool DecodeBmp(const unsigned char* p, size_t n, GdiBitmap* pOut) {
    size_t nHeader = 0, nBits = 0;
    if (n >= 14 && p[0] == 'B' && p[1] == 'M') {
        nHeader = 14;
        // This offset counts from the start of the file, not from the info header.
        nBits = ReadU32(p + 10);
    }
    if (n < nHeader + 40) return false;
    const unsigned char* h = p + nHeader;
    uint32_t biSize = ReadU32(h);
    int32_t nWidth = static_cast<int32_t>(ReadU32(h + 4));
    int32_t nHeight = static_cast<int32_t>(ReadU32(h + 8));
    uint16_t nBpp = ReadU16(h + 14);
    uint32_t nCompression = ReadU32(h + 16);
    if (biSize < 40 || biSize > n - nHeader || nCompression != 0 || (nBpp != 24 && nBpp != 32)) return false;
    bool bTopDown = nHeight < 0;
    // INT32_MIN has no positive counterpart, so it must be refused before the negation below.
    if (nHeight == INT32_MIN) return false;
    int32_t nRows = bTopDown ? -nHeight : nHeight;
    // The limits also bound the allocation: 16384 × 16384 pixels of four bytes are 1 GiB.
    if (nWidth <= 0 || nRows <= 0 || nWidth > 16384 || nRows > 16384) return false;
    // Without an offset the pixels are taken to follow the info header directly.
    if (nBits == 0) nBits = nHeader + biSize;
    // Rows in the file are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes for 9 of data.
    size_t nStride = ((static_cast<size_t>(nWidth) * nBpp + 31) / 32) * 4;
    // The offset is checked first, as n - nBits would wrap round if it lay past the end.
    if (nBits > n || nStride * nRows > n - nBits) return false;
    pOut->nWidth = nWidth;
    pOut->nHeight = nRows;
    pOut->pixels.resize(static_cast<size_t>(nWidth) * nRows);
    size_t nPixelBytes = nBpp / 8;
    for (int32_t row = 0; row < nRows; ++row) {
        // Bottom-up files are flipped here: with 3 rows, output row 0 reads file row 2.
        const unsigned char* pRow = p + nBits + nStride * (bTopDown ? row : nRows - 1 - row);
        uint32_t* pDst = &pOut->pixels[static_cast<size_t>(row) * nWidth];
        for (int32_t col = 0; col < nWidth; ++col) {
            const unsigned char* px = pRow + col * nPixelBytes;
            // The file stores blue, green, red; the fourth byte of a 32-bit pixel is dropped.
            pDst[col] = (uint32_t(px[2]) << 16) | (uint32_t(px[1]) << 8) | px[0];
        }
    }
    return true;
}

}  // namespace

// ---- Cursor, icons, stock objects ----

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    HCURSOR hOld = g_hCursor;
    g_hCursor = hCursor;
    Win32Cursor_Apply();
    return hOld;
}

int WINAPI ShowCursor(BOOL bShow) {
    g_nShowCount += bShow ? 1 : -1;
    Win32Cursor_Apply();
    return g_nShowCount;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // Only the system arrow exists; every system cursor shows as it.
    if (!hInstance && IS_INTRESOURCE(lpCursorName)) return reinterpret_cast<HCURSOR>(&g_arrowCursor);
    return nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    if (!hInstance) return IS_INTRESOURCE(lpIconName) ? reinterpret_cast<HICON>(&g_appIcon) : nullptr;
    // The resource is only checked for existence; its image is not decoded, and every icon found
    // shares one handle.
    if (FindResourceA(hInstance, lpIconName, RT_GROUP_ICON) || FindResourceA(hInstance, lpIconName, RT_ICON))
        return reinterpret_cast<HICON>(&g_appIcon);
    return nullptr;
}

HGDIOBJ WINAPI GetStockObject(int i) {
    if (i < 0 || i >= 20) return nullptr;
    return &g_stock[i];
}

// ---- Bitmaps and device contexts ----

HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
    HMODULE hModule = hInstance ? hInstance : GetModuleHandleA(nullptr);
    HRSRC hRes = FindResourceA(hModule, lpBitmapName, RT_BITMAP);
    if (!hRes) return nullptr;
    HGLOBAL hData = LoadResource(hModule, hRes);
    const unsigned char* p = static_cast<const unsigned char*>(LockResource(hData));
    DWORD n = SizeofResource(hModule, hRes);
    if (!p || n == 0) return nullptr;
    auto* pBitmap = new GdiBitmap;
    // Decoding runs outside the lock, and the bitmap is registered only on success, so a failed
    // one never becomes a valid handle.
    if (!DecodeBmp(p, n, pBitmap)) {
        delete pBitmap;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_gdiLock);
    g_bitmaps.insert(pBitmap);
    return reinterpret_cast<HBITMAP>(pBitmap);
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    Win32Window* pWindow = Win32Window_Find(hWnd);
    if (!pWindow || !lpPaint) return nullptr;
    pWindow->bPaintPending = false;
    std::memset(lpPaint, 0, sizeof(*lpPaint));
    GetClientRect(hWnd, &lpPaint->rcPaint);
    lpPaint->fErase = TRUE;  // the black background is already there
    auto* pDC = new GdiDC;
    pDC->hWnd = hWnd;
    std::lock_guard<std::mutex> lock(g_gdiLock);
    g_dcs.insert(pDC);
    lpPaint->hdc = reinterpret_cast<HDC>(pDC);
    return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND /*hWnd*/, const PAINTSTRUCT* lpPaint) {
    if (!lpPaint) return FALSE;
    std::lock_guard<std::mutex> lock(g_gdiLock);
    GdiDC* pDC = AsDC(lpPaint->hdc);
    // A memory DC is refused here; DeleteDC is what frees it.
    if (!pDC || !pDC->hWnd) return FALSE;
    g_dcs.erase(pDC);
    delete pDC;
    return TRUE;
}

HDC WINAPI CreateCompatibleDC(HDC /*hdc*/) {
    auto* pDC = new GdiDC;
    // Gives the first SelectObject an old bitmap to return, which the caller can select back
    // before deleting its own.
    pDC->hSelected = &g_defaultBitmap;
    std::lock_guard<std::mutex> lock(g_gdiLock);
    g_dcs.insert(pDC);
    return reinterpret_cast<HDC>(pDC);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard<std::mutex> lock(g_gdiLock);
    GdiDC* pDC = AsDC(hdc);
    if (!pDC || !h) return nullptr;
    // Tested before IsStock, because the default bitmap is both and must really be selected when
    // it is put back.
    if (AsBitmap(h)) {
        if (pDC->hWnd) return nullptr;  // only memory DCs hold a bitmap
        HGDIOBJ hOld = pDC->hSelected;
        pDC->hSelected = h;
        return hOld;
    }
    // Brushes and other stock objects: accepted, nothing to keep.
    return IsStock(h) ? GetStockObject(WHITE_BRUSH) : nullptr;
}

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
    std::lock_guard<std::mutex> lock(g_gdiLock);
    GdiBitmap* pBitmap = AsBitmap(h);
    if (!pBitmap) return 0;
    if (!pv) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm = {};
    bm.bmWidth = pBitmap->nWidth;
    bm.bmHeight = pBitmap->nHeight;
    // Rows are reported padded to two bytes: width 3 gives (72 + 15) / 16 = 5 words, so 10 bytes.
    // A 32-bit source is also reported as 24-bit.
    bm.bmWidthBytes = ((pBitmap->nWidth * 24 + 15) / 16) * 2;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 24;
    std::memcpy(pv, &bm, sizeof(bm));
    return sizeof(BITMAP);
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    if (rop != SRCCOPY) return FALSE;
    HWND hWnd;
    const GdiBitmap* pBitmap;
    {
        std::lock_guard<std::mutex> lock(g_gdiLock);
        GdiDC* pDst = AsDC(hdc);
        GdiDC* pSrc = AsDC(hdcSrc);
        if (!pDst || !pSrc || !pDst->hWnd || pSrc->hWnd) return FALSE;
        pBitmap = AsBitmap(pSrc->hSelected);
        hWnd = pDst->hWnd;
        if (!pBitmap) return FALSE;
    }
    // Clip to the source bitmap and to the window's client area.
    RECT rcClient;
    if (!GetClientRect(hWnd, &rcClient)) return FALSE;
    // A negative source start moves the target instead: x1 = -5, x = 10, cx = 20 becomes x1 = 0, x
    // = 15, cx = 15.
    if (x1 < 0) {
        x -= x1;
        cx += x1;
        x1 = 0;
    }
    if (y1 < 0) {
        y -= y1;
        cy += y1;
        y1 = 0;
    }
    // Runs after the source shift, which may have changed x: x = -4, x1 = 0, cx = 20 becomes x =
    // 0, x1 = 4, cx = 16.
    if (x < 0) {
        x1 -= x;
        cx += x;
        x = 0;
    }
    if (y < 0) {
        y1 -= y;
        cy += y;
        y = 0;
    }
    cx = std::min({cx, pBitmap->nWidth - x1, static_cast<int>(rcClient.right) - x});
    cy = std::min({cy, pBitmap->nHeight - y1, static_cast<int>(rcClient.bottom) - y});
    // Also catches a start beyond either edge, where the widths above turn negative, before the
    // pixel index below is formed.
    if (cx <= 0 || cy <= 0) return TRUE;  // nothing visible to copy
    unsigned long xWindow = Win32Window_XWindowOf(hWnd);
    if (!xWindow) return FALSE;
    const uint32_t* pFirst = &pBitmap->pixels[static_cast<size_t>(y1) * pBitmap->nWidth + x1];
    return Win32X_PutPixels(xWindow, x, y, cx, cy, pFirst, pBitmap->nWidth) ? TRUE : FALSE;
}

BOOL WINAPI DeleteDC(HDC hdc) {
    std::lock_guard<std::mutex> lock(g_gdiLock);
    GdiDC* pDC = AsDC(hdc);
    if (!pDC) return FALSE;
    g_dcs.erase(pDC);
    delete pDC;
    return TRUE;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    std::lock_guard<std::mutex> lock(g_gdiLock);
    // Stock objects succeed without being freed; this must come first, since AsBitmap accepts the
    // static default bitmap and it would reach delete.
    if (IsStock(ho)) return TRUE;
    GdiBitmap* pBitmap = AsBitmap(ho);
    if (!pBitmap) return FALSE;
    // Keeps a DC from holding a freed bitmap: select another one or delete the DC first.
    for (const void* p : g_dcs)
        if (static_cast<const GdiDC*>(p)->hSelected == ho) return FALSE;  // still selected, as on Windows
    g_bitmaps.erase(pBitmap);
    delete pBitmap;
    return TRUE;
}

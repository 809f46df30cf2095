// The preview child inside a foreign X window, its bitmap painting, and bitmap decoding.
#include <gtest/gtest.h>
// Xlib after GoogleTest: its None and Bool macros would break GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
#include "window_fixture.h"

namespace {

// A .bmp file: 24 bits, rows padded to four bytes, bottom-up unless bTopDown.
std::vector<unsigned char> MakeBmp(int w, int h, const std::vector<uint32_t>& rgbTopFirst, bool bTopDown = false,
                                   int nBpp = 24) {
    // Rounds a row up to whole 32-bit units: three pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 units, so 12 bytes of which 9 hold pixels.
    int nStride = ((w * nBpp + 31) / 32) * 4;
    // The pixels start after a 14-byte file header and a 40-byte info header. Filling with zeros
    // also sets the row padding and the fields not written below, such as compression 0 for plain
    // pixels. A 3 x 2 image takes 54 + 24 = 78 bytes.
    std::vector<unsigned char> f(54 + static_cast<size_t>(nStride) * h, 0);
    // Writes the value low byte first, as the format wants, whatever the byte order of the
    // machine.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A negative height marks rows stored from the top down; for two rows the field becomes
    // 0xFFFFFFFE.
    put32(22, static_cast<uint32_t>(bTopDown ? -h : h));
    f[26] = 1;
    f[28] = static_cast<unsigned char>(nBpp);
    for (int y = 0; y < h; ++y) {
        // Bottom-up files start with the lowest row: with h = 2, the top row y = 0 goes to file
        // row 1.
        int nFileRow = bTopDown ? y : h - 1 - y;
        // Pixels are written only for 24 bits; at another depth they stay zero.
        for (int x = 0; x < w && nBpp == 24; ++x) {
            uint32_t c = rgbTopFirst[static_cast<size_t>(y) * w + x];
            unsigned char* p = &f[54 + static_cast<size_t>(nFileRow) * nStride + x * 3];
            // The file stores blue, green, red, while the colours are given as 0xRRGGBB, so
            // 0xFF0000 becomes 00 00 FF.
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    }
    return f;
}

const std::vector<uint32_t> kPixels = {0xFF0000, 0x00FF00, 0x0000FF,   // top row
                                       0xFFFFFF, 0x808080, 0x123456};  // bottom row

// Installs a resource table with a single bitmap for as long as the object lives. The entry points
// into the object's own copy of the bytes, so a caller may pass a temporary. The destructor
// removes the table altogether instead of restoring an earlier one, so scopes must not be nested.
class ResourceScope {
  public:
    explicit ResourceScope(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {
        // The last pointer is one past the final byte, which gives the loader the size it needs to
        // notice cut-off data. The number 432 is the resource ID the tests load.
        m_entry = {2, nullptr, 432, m_bytes.data(), m_bytes.data() + m_bytes.size()};
        Win32Test::SetResourceTable(&m_entry, 1);
    }
    ~ResourceScope() { Win32Test::SetResourceTable(nullptr, 0); }

  private:
    std::vector<unsigned char> m_bytes;
    Win32ResourceEntry m_entry;
};

TEST(BitmapTest, LoadsBottomUpAndTopDownBitmaps) {
    // Both row orders must load with the same properties, and the height must read 2 even when the
    // file stores -2.
    for (bool bTopDown : {false, true}) {
        ResourceScope res(MakeBmp(3, 2, kPixels, bTopDown));
        HBITMAP hBitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(432));
        ASSERT_NE(hBitmap, nullptr);
        BITMAP bm = {};
        ASSERT_EQ(GetObjectA(hBitmap, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(bm.bmWidth, 3);
        EXPECT_EQ(bm.bmHeight, 2);
        EXPECT_EQ(bm.bmBitsPixel, 24);
        EXPECT_EQ(GetObjectA(hBitmap, 4, &bm), 0) << "too small a buffer";
        EXPECT_EQ(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(433)), nullptr);
        EXPECT_TRUE(DeleteObject(hBitmap));
        // The first call has ended the handle, so a second one must report failure.
        EXPECT_FALSE(DeleteObject(hBitmap));
    }
}

TEST(BitmapTest, RejectsMalformedBitmaps) {
    std::vector<unsigned char> good = MakeBmp(3, 2, kPixels);
    struct Case {
        const char* szWhat;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    // Leaves 77 of 78 bytes, so just the last padding byte of the last row is gone.
    cases.push_back({"truncated bits", std::vector<unsigned char>(good.begin(), good.end() - 1)});
    // Thirty bytes end in the middle of the info header, so the later fields cannot be read at
    // all.
    cases.push_back({"header only", std::vector<unsigned char>(good.begin(), good.begin() + 30)});
    auto zeroWidth = good;
    // The width 3 fits in the lowest byte of its field, so clearing this one byte makes the whole
    // width zero.
    zeroWidth[18] = 0;
    cases.push_back({"zero width", zeroWidth});
    auto compressed = good;
    compressed[30] = 1;
    cases.push_back({"RLE compression", compressed});
    auto eightBit = good;
    eightBit[28] = 8;
    cases.push_back({"8-bit palette", eightBit});
    auto hugeOffset = good;
    // This is the highest byte of the pixel offset, so 54 becomes 0x7F000036, far past the 78
    // bytes there are.
    hugeOffset[13] = 0x7F;
    cases.push_back({"bits offset past the end", hugeOffset});
    auto hugeHeight = good;
    // This is the third byte of the height, so 2 becomes 0x100002, over a million rows against
    // data for two.
    hugeHeight[24] = 0x10;
    cases.push_back({"height past the data", hugeHeight});
    for (const Case& c : cases) {
        ResourceScope res(c.bytes);
        EXPECT_EQ(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(432)), nullptr) << c.szWhat;
    }
}

// The saver's preview procedure in small: load the bitmap on WM_CREATE, paint it on WM_PAINT.
HBITMAP g_hPreviewBitmap = nullptr;
// WM_CREATE arrives while CreateWindowExA is still running, so a ResourceScope has to be in place
// before the window is created. The bitmap handle outlives the window, and the test deletes it.
LRESULT CALLBACK PreviewProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    Recorded().push_back({hWnd, uMsg, wParam, lParam});
    if (uMsg == WM_CREATE) g_hPreviewBitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(432));
    if (uMsg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hWnd, &ps);
        HDC hMem = CreateCompatibleDC(hdc);
        HGDIOBJ hOld = SelectObject(hMem, g_hPreviewBitmap);
        BITMAP bm = {};
        GetObjectA(g_hPreviewBitmap, sizeof(bm), &bm);
        EXPECT_TRUE(BitBlt(hdc, 0, 0, bm.bmWidth, bm.bmHeight, hMem, 0, 0, SRCCOPY));
        // The bitmap must leave the memory DC before the DC is deleted, since the handle is used
        // again for the next paint.
        SelectObject(hMem, hOld);
        DeleteDC(hMem);
        // EndPaint marks the window as painted; without the BeginPaint and EndPaint pair the paint
        // request would stay open.
        EndPaint(hWnd, &ps);
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// The fixture plays the foreign program: it makes the parent window over its own X connection, and
// the code under test gets nothing but that window's ID. Setting parent to 0 tells TearDown that
// the window is gone already.
class PreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr) << "these tests need an X display";
        // Placed where other tests on the same display put no windows, so nothing covers it.
        parent = XCreateSimpleWindow(d, DefaultRootWindow(d), DisplayWidth(d, DefaultScreen(d)) - 180, 200, 152, 112, 0,
                                     0, WhitePixel(d, DefaultScreen(d)));
        XMapWindow(d, parent);
        // Xlib buffers requests. Waiting here makes sure that the server has the parent before the
        // window calls look it up over another connection.
        XSync(d, False);
        // The class stays registered between tests of this process, and a second registration
        // under the same name would fail.
        static bool bRegistered = false;
        if (!bRegistered) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = PreviewProc;
            wc.lpszClassName = "PreviewProbe";
            bRegistered = RegisterClassA(&wc) != 0;
        }
        Recorded().clear();
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, so both values may still be unset.
        if (parent) XDestroyWindow(d, parent);
        if (d) XCloseDisplay(d);
        DrainMessages();
    }
    // The handle of a foreign window is simply its X window ID, widened to pointer size.
    HWND ParentHandle() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(parent)); }
    Display* d = nullptr;
    Window parent = 0;
};

TEST_F(PreviewTest, ChildPaintsTheBitmapAndEndsWithItsParent) {
    // This must stand before the window is created, because the bitmap is loaded during WM_CREATE.
    ResourceScope res(MakeBmp(3, 2, kPixels));
    RECT rc;
    ASSERT_TRUE(GetClientRect(ParentHandle(), &rc));
    EXPECT_EQ(rc.right, 152);
    EXPECT_EQ(rc.bottom, 112);

    HWND h = CreateWindowExA(0, "PreviewProbe", "", WS_CHILD | WS_VISIBLE, 0, 0, rc.right, rc.bottom, ParentHandle(),
                             nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_FALSE(Recorded().empty());
    EXPECT_EQ(Recorded().front().uMsg, static_cast<UINT>(WM_CREATE));
    ASSERT_NE(g_hPreviewBitmap, nullptr);
    RECT rcChild;
    ASSERT_TRUE(GetClientRect(h, &rcChild));
    EXPECT_EQ(rcChild.right, 152);
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_PAINT, h) >= 1; }));

    // The child is the parent's only subwindow; read back what was painted.
    Window root, up, *pChildren = nullptr;
    unsigned int nChildren = 0;
    ASSERT_TRUE(XQueryTree(d, parent, &root, &up, &pChildren, &nChildren));
    ASSERT_EQ(nChildren, 1u);
    // The ID is copied out first, because the list belongs to Xlib and is freed on the next line.
    Window child = pChildren[0];
    XFree(pChildren);
    XImage* pImage = XGetImage(d, child, 0, 0, 8, 8, AllPlanes, ZPixmap);
    ASSERT_NE(pImage, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(XGetPixel(pImage, x, y) & 0xFFFFFF, kPixels[y * 3 + x]) << x << "," << y;
    // (5, 5) lies outside the 3 x 2 bitmap but inside the 8 x 8 area read back. The mask drops
    // bits above the 24 colour bits, which are not part of the colour.
    EXPECT_EQ(XGetPixel(pImage, 5, 5) & 0xFFFFFF, 0u) << "outside the bitmap the background is black";
    XDestroyImage(pImage);

    // The parent goes: the child gets WM_DESTROY and is no window any more.
    XDestroyWindow(d, parent);
    XSync(d, False);
    // Keeps TearDown from destroying the same window a second time.
    parent = 0;
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_DESTROY, h) == 1; }));
    EXPECT_FALSE(IsWindow(h));
    DeleteObject(g_hPreviewBitmap);
    g_hPreviewBitmap = nullptr;
}

TEST_F(PreviewTest, AParentThatDoesNotExistGivesNoWindow) {
    // An ID that no window is expected to have, so the server answers requests for it with an
    // error.
    HWND hMissing = reinterpret_cast<HWND>(uintptr_t{0x7FFFFFF0});
    RECT rc;
    EXPECT_FALSE(GetClientRect(hMissing, &rc));
    EXPECT_FALSE(IsWindow(hMissing));
    EXPECT_TRUE(IsWindow(ParentHandle()));
    EXPECT_EQ(CreateWindowExA(0, "PreviewProbe", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hMissing, nullptr, nullptr,
                              nullptr),
              nullptr);
    // The window procedure must not even see WM_CREATE, so the parent has to be checked before the
    // message is sent.
    EXPECT_EQ(CountRecorded(WM_CREATE), 0);
    // The X connection survived the failed requests.
    ASSERT_TRUE(GetClientRect(ParentHandle(), &rc));
    EXPECT_EQ(rc.right, 152);
}

}  // namespace

// Window classes, creation, sizes and destruction.
#include <gtest/gtest.h>
// SDL_syswm.h brings Xlib, whose None macro would break GoogleTest's names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "window_fixture.h"

namespace {

// Shared between CreateProc and the tests: the procedure writes the count and the creation data,
// and a test sets nAnswer to choose what WM_CREATE returns. It outlives a single test, so a test
// that uses it resets it first.
struct CreateSeen {
    int nCreates = 0;
    CREATESTRUCTA cs = {};
    LRESULT nAnswer = 0;
} g_create;

LRESULT CALLBACK CreateProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        ++g_create.nCreates;
        // Copied by value because the structure behind lParam is only good while WM_CREATE is
        // being handled, and the tests look at it after creation returns.
        g_create.cs = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
        return g_create.nAnswer;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

const char* CreateClass() {
    // Registers once per process, since a second registration of the same name fails, as
    // CreationFailures checks.
    static bool bDone = false;
    if (!bDone) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CreateProc;
        wc.lpszClassName = "CreateProbe";
        bDone = RegisterClassA(&wc) != 0;
    }
    return "CreateProbe";
}

TEST(WindowTest, CreateSendsWmCreateAtOnceWithTheCreationData) {
    g_create = {};
    int nParam = 42;
    HWND h = CreateWindowExA(0, CreateClass(), "", WS_POPUP, 10, 20, 320, 240, nullptr, nullptr, nullptr, &nParam);
    ASSERT_NE(h, nullptr);
    // WM_CREATE is sent, not posted: the count is already 1 here though no message has been
    // pumped.
    EXPECT_EQ(g_create.nCreates, 1);
    // The pointer itself must come through unchanged, so the address is compared and not the 42
    // behind it.
    EXPECT_EQ(g_create.cs.lpCreateParams, &nParam);
    EXPECT_EQ(g_create.cs.cx, 320);
    EXPECT_EQ(g_create.cs.cy, 240);
    EXPECT_EQ(g_create.cs.x, 10);
    EXPECT_EQ(g_create.cs.y, 20);
    EXPECT_EQ(static_cast<DWORD>(g_create.cs.style), static_cast<DWORD>(WS_POPUP));
    SDL_Window* pSDL = Win32Internal_GetSDLWindow(h);
    ASSERT_NE(pSDL, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(pSDL) & SDL_WINDOW_OPENGL);
    RECT rc;
    ASSERT_TRUE(GetClientRect(h, &rc));
    EXPECT_EQ(rc.right - rc.left, 320);
    EXPECT_EQ(rc.bottom - rc.top, 240);
    DestroyWindow(h);
}

TEST(WindowTest, CreationFailures) {
    g_create = {};
    g_create.nAnswer = -1;  // the procedure refuses WM_CREATE
    EXPECT_EQ(CreateWindowExA(0, CreateClass(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // Back to accepting, so the next two failures can only come from the unknown class and the
    // missing parent, not from the procedure's refusal.
    g_create.nAnswer = 0;
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(
        CreateWindowExA(0, CreateClass(), "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr)
        << "a child needs a parent";
    // CreateClass() has registered "CreateProbe" by now, so this name, differing only in case,
    // collides and RegisterClassA returns 0.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CreateProc;
    wc.lpszClassName = "createprobe";  // class names ignore case
    EXPECT_EQ(RegisterClassA(&wc), 0);
}

TEST(WindowTest, CaptionedWindowRoundTripsThroughAdjustWindowRect) {
    // The wanted client area is 600 by 400 (650 - 50 and 450 - 50). AdjustWindowRect grows it
    // outwards by the frame, and a window created with the grown size must give the same client
    // area back.
    RECT rc = {50, 50, 650, 450};
    const DWORD dwStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    ASSERT_TRUE(AdjustWindowRect(&rc, dwStyle, FALSE));
    EXPECT_LT(rc.left, 50);
    EXPECT_LT(rc.top, 50);
    EXPECT_GT(rc.right, 650);
    EXPECT_GT(rc.bottom, 450);
    // Created hidden, so it covers nothing that other tests on the display read back.
    HWND h = CreateWindowExA(0, RecordingClass(), "", dwStyle & ~WS_VISIBLE, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    RECT rcClient, rcWindow;
    ASSERT_TRUE(GetClientRect(h, &rcClient));
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    EXPECT_EQ(rcClient.right, 600);
    EXPECT_EQ(rcClient.bottom, 400);
    ASSERT_TRUE(GetWindowRect(h, &rcWindow));
    EXPECT_EQ(rcWindow.right - rcWindow.left, rc.right - rc.left);
    EXPECT_EQ(rcWindow.bottom - rcWindow.top, rc.bottom - rc.top);

    // A child style without border or caption has no frame, so the rectangle must come back as it
    // went in.
    RECT rcChild = {0, 0, 155, 115};
    AdjustWindowRect(&rcChild, WS_CHILD | WS_VISIBLE, FALSE);
    EXPECT_EQ(rcChild.left, 0);
    EXPECT_EQ(rcChild.top, 0);
    EXPECT_EQ(rcChild.right, 155);
    EXPECT_EQ(rcChild.bottom, 115);
    DestroyWindow(h);
}

TEST(WindowTest, DesktopIsTheSizeOfTheFirstDisplay) {
    HWND hDesktop = GetDesktopWindow();
    EXPECT_TRUE(IsWindow(hDesktop));
    RECT rc, rcClient;
    ASSERT_TRUE(GetWindowRect(hDesktop, &rc));
    ASSERT_TRUE(GetClientRect(hDesktop, &rcClient));
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, mode.w);
    EXPECT_EQ(rc.bottom, mode.h);
    EXPECT_EQ(rcClient.right, mode.w);
    EXPECT_EQ(rcClient.bottom, mode.h);
}

TEST(WindowTest, DestroyEndsOwnerThenOwnedWindows) {
    // The list is shared by the whole process; without this, WM_DESTROY messages from earlier
    // tests would be counted below.
    Recorded().clear();
    HWND hOwner = CreateRecordingWindow();
    ASSERT_NE(hOwner, nullptr);
    HWND hOwned = CreateWindowExA(0, RecordingClass(), "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, hOwner, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(hOwned, nullptr);
    EXPECT_TRUE(IsWindow(hOwned));
    // Only the owner is destroyed here; the owned window has to go with it, after the owner has
    // had its own WM_DESTROY.
    ASSERT_TRUE(DestroyWindow(hOwner));
    std::vector<HWND> destroyed;
    for (const RecordedMessage& m : Recorded())
        if (m.uMsg == WM_DESTROY) destroyed.push_back(m.hWnd);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0], hOwner);
    EXPECT_EQ(destroyed[1], hOwned);
    EXPECT_FALSE(IsWindow(hOwner));
    EXPECT_FALSE(IsWindow(hOwned));
    // The handle is dead by now, so destroying it again and asking for its rectangle both report
    // failure.
    EXPECT_FALSE(DestroyWindow(hOwner));
    RECT rc;
    EXPECT_FALSE(GetWindowRect(hOwner, &rc));
}

TEST(WindowTest, ShowWindowReportsThePreviousVisibility) {
    HWND h = CreateRecordingWindow(50, 50, false, FromRight(50, 30), FromBottom(50, 24));
    ASSERT_NE(h, nullptr);
    // The result tells whether the window was visible before the call, not whether the call
    // worked: a hidden window gives FALSE when shown, then TRUE on the first hide and FALSE on the
    // second.
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_TRUE(SDL_GetWindowFlags(Win32Internal_GetSDLWindow(h)) & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(ShowWindow(h, SW_HIDE));
    DestroyWindow(h);
}

TEST(WindowTest, AWindowWithNothingDrawnShowsBlack) {
    HWND h = CreateRecordingWindow(64, 48, true, FromRight(64, 36), 20);  // a corner other tests leave alone
    ASSERT_NE(h, nullptr);
    SDL_SysWMinfo info;
    // SDL reads the version from this structure to know its layout, so it must be filled in before
    // the query.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(Win32Internal_GetSDLWindow(h), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* d = info.info.x11.display;
    // Wait until the server has mapped it.
    XWindowAttributes attrs = {};
    // The X server maps windows asynchronously, and XGetImage on a window that is not viewable is
    // an X error. The result of the wait is ignored because the assertion after it checks the
    // state itself.
    PumpUntil([&] {
        XGetWindowAttributes(d, info.info.x11.window, &attrs);
        return attrs.map_state == IsViewable;
    });
    ASSERT_EQ(attrs.map_state, IsViewable);
    XSync(d, False);
    XImage* pImage = XGetImage(d, info.info.x11.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(pImage, nullptr);
    // The mask keeps the 24 colour bits and drops the top byte, which carries no colour. The two
    // pixels are opposite corners of the 64 by 48 window.
    EXPECT_EQ(XGetPixel(pImage, 0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(XGetPixel(pImage, 63, 47) & 0xFFFFFF, 0u);
    XDestroyImage(pImage);
    DestroyWindow(h);
}

TEST(WindowTest, WrappedSdlWindowMapsBothWays) {
    ASSERT_TRUE(Win32Internal_InitVideo());
    SDL_Window* pWindow = SDL_CreateWindow("", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(pWindow, nullptr);
    HWND h = Win32Internal_WrapSDLWindow(pWindow);
    ASSERT_NE(h, nullptr);
    // Wrapping the same SDL window again must find the existing handle and not make a second one.
    EXPECT_EQ(Win32Internal_WrapSDLWindow(pWindow), h);
    EXPECT_EQ(Win32Internal_GetSDLWindow(h), pWindow);
    // The desktop has a window handle but no SDL window behind it.
    EXPECT_EQ(Win32Internal_GetSDLWindow(GetDesktopWindow()), nullptr);
    RECT rc;
    ASSERT_TRUE(GetClientRect(h, &rc));
    EXPECT_EQ(rc.right, 32);
    DestroyWindow(h);  // the wrapper goes, the SDL window stays its creator's
    EXPECT_EQ(SDL_GetWindowID(pWindow) != 0, true);
    SDL_DestroyWindow(pWindow);
}

}  // namespace

namespace {

TEST(WindowTest, AHeldSdlWindowOutlivesItsHandleUntilReleased) {
    HWND hPlain = CreateRecordingWindow();
    ASSERT_NE(hPlain, nullptr);
    // The ID is kept because the pointer may not be used once the window is destroyed, while
    // looking up an ID that is gone simply gives null.
    Uint32 nPlainID = SDL_GetWindowID(Win32Internal_GetSDLWindow(hPlain));
    DestroyWindow(hPlain);
    EXPECT_EQ(SDL_GetWindowFromID(nPlainID), nullptr) << "nobody holds it: gone with its handle";

    HWND h = CreateRecordingWindow(40, 30, true, FromRight(40, 40), FromBottom(30, 44));
    ASSERT_NE(h, nullptr);
    SDL_Window* pSDL = Win32Internal_GetSDLWindow(h);
    Uint32 nID = SDL_GetWindowID(pSDL);
    // Two holds are taken, so the window must survive DestroyWindow and the first release, and end
    // with the second.
    Win32Internal_RetainSDLWindow(pSDL);
    Win32Internal_RetainSDLWindow(pSDL);
    DestroyWindow(h);
    EXPECT_FALSE(IsWindow(h));
    ASSERT_EQ(SDL_GetWindowFromID(nID), pSDL) << "the device may still draw into it";
    // While held, the SDL window still exists but is no longer shown, so nothing stays on the
    // screen after its handle has gone.
    EXPECT_FALSE(SDL_GetWindowFlags(pSDL) & SDL_WINDOW_SHOWN);
    Win32Internal_ReleaseSDLWindow(pSDL);
    EXPECT_EQ(SDL_GetWindowFromID(nID), pSDL);
    Win32Internal_ReleaseSDLWindow(pSDL);
    EXPECT_EQ(SDL_GetWindowFromID(nID), nullptr);
}

}  // namespace

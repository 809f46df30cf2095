// SDL input events arrive as the Win32 messages the window procedure expects.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "window_fixture.h"

namespace {

// These tests push made-up SDL events for a recording window, pump the queue and look at the Win32
// messages its window procedure recorded. SetUp creates the window and clears the record, so a
// test sees just what it caused. Events name their target by SDL window ID while messages carry
// the HWND, which is why the fixture keeps both. The order is push, pump, then filter with Only;
// checks that something does not arrive pump for a fixed time instead of waiting for a message.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Away from the corner and the centre, where other tests on the same display click.
        hWnd = CreateRecordingWindow(300, 200, true, FromRight(300, 20), FromBottom(200, 24));
        ASSERT_NE(hWnd, nullptr);
        nWindowID = SDL_GetWindowID(Win32Internal_GetSDLWindow(hWnd));
        ASSERT_NE(nWindowID, 0u);
        PumpUntil([] { return false; }, 100);  // let the window's own start-up events pass
        Recorded().clear();
    }
    void TearDown() override {
        // A test may have destroyed the window already, as the close request test does, hence the
        // check before destroying it.
        if (IsWindow(hWnd)) DestroyWindow(hWnd);
        DrainMessages();
    }
    // The recorded messages of kinds the test looks at, in order.
    std::vector<RecordedMessage> Only(std::initializer_list<UINT> kinds) {
        // The result is a copy, so a test can keep it while later pumping adds to the record.
        std::vector<RecordedMessage> v;
        for (const RecordedMessage& m : Recorded())
            for (UINT k : kinds)
                if (m.uMsg == k) v.push_back(m);
        return v;
    }
    void PushWindowEvent(Uint8 nEvent, Uint32 nID) {
        // SDL_PushEvent copies the event into its queue, so a local variable is enough.
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = nID;
        e.window.event = nEvent;
        SDL_PushEvent(&e);
    }
    HWND hWnd = nullptr;
    Uint32 nWindowID = 0;
};

TEST_F(InputTest, KeysArriveAsKeyDownWithTheirVirtualKey) {
    struct Case {
        SDL_Keycode sym;
        WPARAM vk;
    } cases[] = {{SDLK_SPACE, VK_SPACE},
                 {SDLK_a, 'A'},
                 {SDLK_z, 'Z'},
                 {SDLK_7, '7'},
                 {SDLK_ESCAPE, VK_ESCAPE},
                 {SDLK_RETURN, VK_RETURN},
                 {SDLK_F1, VK_F1},
                 {SDLK_LEFT, VK_LEFT},
                 {SDLK_LSHIFT, VK_SHIFT},
                 {SDLK_RCTRL, VK_CONTROL},
                 {SDLK_LALT, VK_MENU},
                 {SDLK_PAGEDOWN, VK_NEXT}};
    // All keys are pushed before any pumping, so the checks below also show that they arrive in
    // the order pressed. Left shift, right control and left alt are expected as the general codes
    // VK_SHIFT, VK_CONTROL and VK_MENU.
    for (const Case& c : cases) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.windowID = nWindowID;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = c.sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(c.sym);
        SDL_PushEvent(&e);
    }
    // The 12 is the number of rows in cases. A new row needs it raised too, or the wait can end
    // before the last key has arrived.
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_KEYDOWN, hWnd) >= 12; }));
    auto keys = Only({WM_KEYDOWN});
    ASSERT_EQ(keys.size(), std::size(cases));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].wParam, cases[i].vk) << "case " << i;
        // The low 16 bits of lParam hold the repeat count and bits 16 to 23 the scan code, which
        // here is SDL's own number. With SDL's scancode 4 for the A key, the low 24 bits are
        // 0x040001.
        EXPECT_EQ(keys[i].lParam & 0xFFFF, 1) << "repeat count, case " << i;
        EXPECT_EQ((keys[i].lParam >> 16) & 0xFF, SDL_GetScancodeFromKey(cases[i].sym)) << "scan code, case " << i;
    }
    // TranslateMessage turned the letter and the space into characters.
    auto chars = Only({WM_CHAR});
    // Other keys of the list make characters too, so only a lower bound is checked. Space and a
    // are pressed first and so come first; the a is lower case because shift comes later in the
    // list.
    ASSERT_GE(chars.size(), 2u);
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(' '));
    EXPECT_EQ(chars[1].wParam, static_cast<WPARAM>('a'));
}

TEST_F(InputTest, ButtonsAndMotionCarryClientCoordinates) {
    struct Case {
        Uint8 button;
        UINT uMsg;
        int x, y;
    } cases[] = {{SDL_BUTTON_LEFT, WM_LBUTTONDOWN, 10, 20},
                 {SDL_BUTTON_RIGHT, WM_RBUTTONDOWN, 299, 0},
                 {SDL_BUTTON_MIDDLE, WM_MBUTTONDOWN, 0, 199}};
    // The window's client area is 300 by 200, so (299, 0) and (0, 199) are its last column and
    // last row; they would show an offset or swapped coordinates.
    for (const Case& c : cases) {
        SDL_Event e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = nWindowID;
        e.button.button = c.button;
        e.button.state = SDL_PRESSED;
        e.button.x = c.x;
        e.button.y = c.y;
        SDL_PushEvent(&e);
    }
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = nWindowID;
    e.motion.x = 123;
    e.motion.y = 45;
    SDL_PushEvent(&e);
    // The cursor is cleared before pumping, so that the arrow found at the end can only have been
    // set while the messages were handled.
    SetCursor(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_MOUSEMOVE, hWnd) >= 1; }));

    auto buttons = Only({WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN});
    // The motion was pushed after the buttons, so once its message has arrived the clicks are
    // expected in the record as well.
    ASSERT_EQ(buttons.size(), std::size(cases));
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].uMsg, cases[i].uMsg);
        EXPECT_EQ(LOWORD(buttons[i].lParam), cases[i].x);
        EXPECT_EQ(HIWORD(buttons[i].lParam), cases[i].y);
    }
    auto moves = Only({WM_SETCURSOR, WM_MOUSEMOVE});
    ASSERT_GE(moves.size(), 2u);
    // Earlier moves may be recorded too, so only the last two entries count: the cursor question
    // and then the move it belongs to.
    EXPECT_EQ(moves[moves.size() - 2].uMsg, static_cast<UINT>(WM_SETCURSOR)) << "the cursor is asked for first";
    // x sits in the low word and y in the high word: 123 and 45 give 0x002D007B.
    EXPECT_EQ(moves.back().lParam, static_cast<LPARAM>(123 | (45 << 16)));
    // The default answer to WM_SETCURSOR put the class cursor (the arrow) back.
    EXPECT_EQ(SetCursor(nullptr), LoadCursorA(nullptr, IDC_ARROW));
}

TEST_F(InputTest, MotionWaitsAsOneMoveWithTheLatestPositionBehindOtherInput) {
    auto motion = [&](int x, int y) {
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = nWindowID;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    };
    auto moves = [&] {
        // A click is written as -1, which none of the packed positions used here equals, so one
        // list shows both the order and the positions.
        std::vector<LPARAM> v;
        for (const RecordedMessage& m : Only({WM_MOUSEMOVE, WM_LBUTTONDOWN}))
            v.push_back(m.uMsg == WM_LBUTTONDOWN ? -1 : m.lParam);
        return v;
    };
    // Read in one go: the moves before the click give way to the one after it, which carries
    // the last position; the repeated last position adds nothing.
    for (int i = 0; i < 10; ++i) motion(10 + 8 * i, 30);
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = nWindowID;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = 90;
    e.button.y = 30;
    SDL_PushEvent(&e);
    // The click lies between two runs of motion. Ten moves go before it, from x = 10 to 82, and
    // four after it, the last two both at 120.
    for (int x : {100, 110, 120, 120}) motion(x, 30);
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_MOUSEMOVE, hWnd) >= 1; }));
    // The wait above ends at the first move; this extra time lets a surplus one show up before the
    // list is compared.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(moves(), (std::vector<LPARAM>{-1, MAKELPARAM(120, 30)}));

    // A pointer that stays put makes no message; moves read one at a time each arrive.
    Recorded().clear();
    // This is the position last delivered, so no move may come of it even though the record was
    // cleared.
    motion(120, 30);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(CountRecorded(WM_MOUSEMOVE), 0);
    // Pumping between the two motions lets each be read alone, so neither is merged into the
    // other.
    motion(130, 31);
    PumpUntil([] { return false; }, 50);
    motion(140, 32);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(moves(), (std::vector<LPARAM>{MAKELPARAM(130, 31), MAKELPARAM(140, 32)}));
}

TEST_F(InputTest, FocusChangesAreActivationOfTheProgram) {
    HWND hSecond = CreateRecordingWindow(100, 100, false);
    ASSERT_NE(hSecond, nullptr);
    Uint32 nSecondID = SDL_GetWindowID(Win32Internal_GetSDLWindow(hSecond));
    // The first window takes the focus first, so that the program counts as active whatever
    // happened before; the record is then cleared of what this caused.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, nWindowID);
    PumpUntil([] { return false; }, 50);
    Recorded().clear();

    // Focus moving between two windows of the program is no loss of activation.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, nWindowID);
    // Loss and gain are both queued before the next pump, so the loss is read with its matching
    // gain right behind it.
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, nSecondID);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(CountRecorded(WM_ACTIVATEAPP), 0);

    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, nSecondID);
    // The loss must be pumped out by itself. Pushed together with the gain below, it would look
    // like the move between windows above and give no message.
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_ACTIVATEAPP) >= 1; }));
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, nWindowID);
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_ACTIVATEAPP) >= 2; }));
    auto act = Only({WM_ACTIVATEAPP});
    ASSERT_EQ(act.size(), 2u);
    // The deactivation, with wParam 0, goes to the window that lost the focus, and the activation,
    // with wParam 1, to the one that gained it.
    EXPECT_EQ(act[0].hWnd, hSecond);
    EXPECT_EQ(act[0].wParam, 0u);
    EXPECT_EQ(act[1].hWnd, hWnd);
    EXPECT_EQ(act[1].wParam, 1u);
    // TearDown destroys only the fixture's own window, so the second one has to go here.
    DestroyWindow(hSecond);
}

TEST_F(InputTest, CloseRequestIsSysCommandCloseAndTheDefaultDestroysTheWindow) {
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE, nWindowID);
    // Waiting for the last message of the chain lets the three expected ones be checked together,
    // in order and without duplicates.
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_DESTROY, hWnd) >= 1; }));
    auto seq = Only({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY});
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(seq[0].uMsg, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(seq[0].wParam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(seq[1].uMsg, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(seq[2].uMsg, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(hWnd));
}

TEST_F(InputTest, ExposeBecomesOnePaint) {
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED, nWindowID);
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED, nWindowID);
    ASSERT_TRUE(PumpUntil([&] { return CountRecorded(WM_PAINT, hWnd) >= 1; }));
    // A second paint could come after the first, so pumping goes on a little before the count is
    // checked.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(CountRecorded(WM_PAINT, hWnd), 1);
}

}  // namespace

/*
 * Sends window messages directly to SaverWindowProc, with a made-up handle and no real window, and
 * reads from the test core's counters whether the saver ended or passed the message to default
 * processing. A table covers single messages in each mode; separate tests cover return values,
 * timers and the mouse. Each core is reset before its mode and settings are chosen. The mouse rule
 * depends on history: ten moves are let through, and later ones are compared with the position
 * before. Since an exit posts quit messages to the thread's queue, tests that may exit drain it
 * afterwards.
 */
#include <gtest/gtest.h>

#include "SaverCoreFixture.h"
#include "core/DebugLog.h"

namespace {

HWND const kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));

// Each coordinate is cut to 16 bits: -5 travels as 0xFFFB, and the receiver has to extend the
// sign.
LPARAM MousePos(int x, int y) { return MAKELPARAM(x, y); }

// Drains the quit messages that Exit posts, so they do not reach later tests.
void DrainQueue() {
    MSG msg;
    // A null window and an empty range accept any message of this thread, WM_QUIT included.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// One message and whether it ends the saver in the given mode. The test sends 0 as lParam in each
// case.
struct InputCase {
    SaverMode mode;
    UINT uMsg;
    WPARAM wParam;
    bool bExits;
};

class ExitRules : public ::testing::TestWithParam<InputCase> {
  protected:
    void TearDown() override { DrainQueue(); }
};

TEST_P(ExitRules, DecideWhichEventsEndTheSaver) {
    const InputCase& c = GetParam();
    // A new core for each case, so the exit count can be compared with exactly 0 or 1.
    TestCore core;
    core.ResetCore();
    core.m_Mode = c.mode;
    core.SaverWindowProc(kWindow, c.uMsg, c.wParam, 0);
    EXPECT_EQ(core.m_nExitCalls, c.bExits ? 1 : 0)
        << "mode " << c.mode << " message 0x" << std::hex << c.uMsg << " wParam 0x" << c.wParam;
}

// The mouse move of the full-screen block expects no exit because it is a first move, within the
// ten that are let through. Closing in windowed mode expects none from the command itself; the
// exit belongs to the WM_DESTROY that ends the window.
INSTANTIATE_TEST_SUITE_P(
    Messages, ExitRules,
    ::testing::Values(
        // Full screen: keys (the space bar too), buttons, losing activation, system commands, suspend.
        InputCase{MODE_SAVER, WM_KEYDOWN, VK_SPACE, true}, InputCase{MODE_SAVER, WM_LBUTTONDOWN, 0, true},
        InputCase{MODE_SAVER, WM_RBUTTONDOWN, 0, true}, InputCase{MODE_SAVER, WM_MBUTTONDOWN, 0, true},
        InputCase{MODE_SAVER, WM_ACTIVATEAPP, 0, true}, InputCase{MODE_SAVER, WM_ACTIVATEAPP, 1, false},
        InputCase{MODE_SAVER, WM_SYSCOMMAND, SC_CLOSE, true}, InputCase{MODE_SAVER, WM_SYSCOMMAND, SC_NEXTWINDOW, true},
        InputCase{MODE_SAVER, WM_SYSCOMMAND, SC_PREVWINDOW, true},
        InputCase{MODE_SAVER, WM_SYSCOMMAND, SC_SCREENSAVE, true},
        InputCase{MODE_SAVER, WM_SYSCOMMAND, SC_MINIMIZE, false},
        InputCase{MODE_SAVER, WM_POWERBROADCAST, PBT_APMSUSPEND, true},
        InputCase{MODE_SAVER, WM_POWERBROADCAST, 7, false}, InputCase{MODE_SAVER, WM_MOUSEMOVE, 0, false},
        InputCase{MODE_SAVER, WM_DESTROY, 0, true},
        // Windowed: keys, clicks and losing activation do not end it; closing does (through default).
        InputCase{MODE_WINDOWED, WM_KEYDOWN, VK_SPACE, false}, InputCase{MODE_WINDOWED, WM_LBUTTONDOWN, 0, false},
        InputCase{MODE_WINDOWED, WM_ACTIVATEAPP, 0, false}, InputCase{MODE_WINDOWED, WM_SYSCOMMAND, SC_CLOSE, false},
        InputCase{MODE_WINDOWED, WM_POWERBROADCAST, PBT_APMSUSPEND, true},
        InputCase{MODE_WINDOWED, WM_DESTROY, 0, true},
        // Preview: no input ends it; the parent destroying the window does.
        InputCase{MODE_PREVIEW, WM_KEYDOWN, 'A', false}, InputCase{MODE_PREVIEW, WM_LBUTTONDOWN, 0, false},
        InputCase{MODE_PREVIEW, WM_ACTIVATEAPP, 0, false}, InputCase{MODE_PREVIEW, WM_SYSCOMMAND, SC_CLOSE, false},
        InputCase{MODE_PREVIEW, WM_DESTROY, 0, true},
        // Hosted: input, activation and suspend are the host's business; only the window's end counts.
        InputCase{MODE_HOSTED, WM_KEYDOWN, VK_SPACE, false}, InputCase{MODE_HOSTED, WM_LBUTTONDOWN, 0, false},
        InputCase{MODE_HOSTED, WM_ACTIVATEAPP, 0, false}, InputCase{MODE_HOSTED, WM_SYSCOMMAND, SC_CLOSE, false},
        InputCase{MODE_HOSTED, WM_POWERBROADCAST, PBT_APMSUSPEND, false}, InputCase{MODE_HOSTED, WM_DESTROY, 0, true}));

TEST(SaverWindow, SystemCommandsOfTheSaverSkipDefaultProcessing) {
    TestCore core;
    core.ResetCore();
    core.m_Mode = MODE_SAVER;
    EXPECT_EQ(core.SaverWindowProc(kWindow, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(core.m_nDefaultCalls, 0);
    core.SaverWindowProc(kWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The counter runs on through the test: SC_CLOSE left it at 0, so 1 means that only
    // SC_MINIMIZE was passed on.
    EXPECT_EQ(core.m_nDefaultCalls, 1);
    core.m_Mode = MODE_WINDOWED;
    core.SaverWindowProc(kWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(core.m_uLastDefault, static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(core.SaverWindowProc(kWindow, WM_SETCURSOR, 0, 0), 0);
    core.m_Mode = MODE_SAVER;
    // TRUE tells Windows that the cursor has been dealt with, which stops further processing. The
    // same message returned 0 in windowed mode just above.
    EXPECT_EQ(core.SaverWindowProc(kWindow, WM_SETCURSOR, 0, 0), TRUE);
    DrainQueue();
}

TEST(SaverWindow, SuspendIsPassedOnWhileAPasswordCheckIsLoaded) {
    TestCore core;
    core.ResetCore();
    core.m_Mode = MODE_SAVER;
    // The check would accept, so asking it would end the saver. An exit count of 0 thus shows that
    // suspend neither asks nor exits, whereas the table above expects an exit when no check is
    // loaded.
    core.m_pfnVerifyPassword = [](HWND) -> BOOL { return TRUE; };
    core.SaverWindowProc(kWindow, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_EQ(core.m_nExitCalls, 0);
    EXPECT_EQ(core.m_nDefaultCalls, 1);
}

TEST(SaverWindow, FrameRateTimerClosesTheSecond) {
    TestCore core;
    core.ResetCore();
    core.m_Mode = MODE_SAVER;
    // Timer 7 has to move the count to m_nFramesShown and start again from 0, so the 57 appears in
    // one field and leaves the other.
    core.m_nFrameCounter = 57;
    core.SaverWindowProc(kWindow, WM_TIMER, 7, 0);
    EXPECT_EQ(core.m_nFramesShown, 57);
    EXPECT_EQ(core.m_nFrameCounter, 0);
    // Only the low 16 bits name the timer.
    core.m_nFrameCounter = 3;
    // 0x10007 keeps 7 in its low 16 bits and has to act like timer 7.
    core.SaverWindowProc(kWindow, WM_TIMER, 0x10007, 0);
    EXPECT_EQ(core.m_nFramesShown, 3);
    core.m_bPreviewWait = 1;
    core.SaverWindowProc(kWindow, WM_TIMER, 1, 0);
    EXPECT_EQ(core.m_bPreviewWait, 0);
}

// Starts in full-screen mode with the mouse setting on and no moves seen, so each test begins with
// the whole allowance of ten.
class MouseRule : public ::testing::Test {
  protected:
    void SetUp() override {
        core.ResetCore();
        core.m_Mode = MODE_SAVER;
        core.m_Settings.ExitOnMouseMove = 1;
    }
    void TearDown() override { DrainQueue(); }
    void Move(int x, int y) { core.SaverWindowProc(kWindow, WM_MOUSEMOVE, 0, MousePos(x, y)); }
    TestCore core;
};

TEST_F(MouseRule, FirstTenMovesNeverEndTheSaver) {
    // The points alternate between (0, 0) and (500, 500), so nearly every move would be a jump if
    // it counted. The tenth ends at (500, 500), and the eleventh, back at (0, 0), is measured
    // against it.
    for (int i = 0; i < 10; ++i) Move((i % 2) * 500, (i % 2) * 500);
    EXPECT_EQ(core.m_nExitCalls, 0);
    Move(0, 0);
    EXPECT_EQ(core.m_nExitCalls, 1);
}

// The limit is exclusive and holds for each axis alone: 20 stays and 21 exits, in either
// direction. A step of (-20, -20) stays although its length is about 28, so neither sum nor
// distance may be used.
TEST_F(MouseRule, AJumpOfMoreThanTwentyPixelsAlongOneAxisEndsIt) {
    struct Step {
        int dx, dy;
        bool bExits;
    };
    for (Step step : {Step{20, 0, false}, Step{0, 20, false}, Step{-20, -20, false}, Step{21, 0, true},
                      Step{0, -21, true}, Step{-21, 5, true}}) {
        // The fixture's core would carry the move count and last position from one step into the
        // next.
        TestCore fresh;
        fresh.ResetCore();
        fresh.m_Mode = MODE_SAVER;
        fresh.m_Settings.ExitOnMouseMove = 1;
        // Ten moves use up the allowance and the eleventh has distance 0, so the step that follows
        // is the first with anything to judge.
        for (int i = 0; i < 11; ++i) fresh.SaverWindowProc(kWindow, WM_MOUSEMOVE, 0, MousePos(300, 300));
        fresh.SaverWindowProc(kWindow, WM_MOUSEMOVE, 0, MousePos(300 + step.dx, 300 + step.dy));
        EXPECT_EQ(fresh.m_nExitCalls, step.bExits ? 1 : 0) << step.dx << "," << step.dy;
        DrainQueue();
    }
}

// The pointer travels 300 pixels in steps of 10. That stays below the limit only if the stored
// position follows each move; measured from the start, the third step would already exit.
TEST_F(MouseRule, SmallStepsNeverAddUp) {
    for (int i = 0; i < 11; ++i) Move(100, 100);
    for (int i = 1; i <= 30; ++i) Move(100 + 10 * i, 100);
    EXPECT_EQ(core.m_nExitCalls, 0);
}

TEST_F(MouseRule, MovesAreIgnoredWhenTheSettingIsOffOrInThePreview) {
    core.m_Settings.ExitOnMouseMove = 0;
    for (int i = 0; i < 20; ++i) Move((i % 2) * 500, 0);
    EXPECT_EQ(core.m_nExitCalls, 0);
    // Ignored moves are still passed to default processing, all 20 of them.
    EXPECT_EQ(core.m_nDefaultCalls, 20);
    core.m_Settings.ExitOnMouseMove = 1;
    core.m_Mode = MODE_PREVIEW;
    for (int i = 0; i < 20; ++i) Move((i % 2) * 500, 0);
    EXPECT_EQ(core.m_nExitCalls, 0);
}

// The tenth move is at (100, 0) and the eleventh at (0, 0): a jump of 100 right after the
// allowance, hence exactly one exit.
TEST_F(MouseRule, WindowedModeEndsOnAMouseJumpToo) {
    core.m_Mode = MODE_WINDOWED;
    for (int i = 0; i < 11; ++i) Move((i % 2) * 100, 0);
    EXPECT_EQ(core.m_nExitCalls, 1);
}

// From -5 to -15 is a step of 10 and stays; from -15 to -40 is one of 25 and exits.
TEST_F(MouseRule, NegativeCoordinatesAreSigned) {
    for (int i = 0; i < 11; ++i) Move(5, -5);
    Move(5, -15);
    EXPECT_EQ(core.m_nExitCalls, 0);
    Move(5, -40);
    EXPECT_EQ(core.m_nExitCalls, 1);
}

}  // namespace

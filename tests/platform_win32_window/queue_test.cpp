// The message queue: order of posted, quit, paint and timer messages; timers on the fake clock.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
#include "window_fixture.h"

namespace {

// These tests check in which order the message queue hands out messages and when timers fall due.
// SetUp creates a recording window, empties the queue and then stops time at 1000 ms on a fake
// clock, so timers move only when a test advances it. Most tests take messages straight from the
// queue with PeekMessageA or GetMessageA, and the procedures run only where a test dispatches.
// TearDown goes back to the real clock before it destroys the window and drains what is left.
class QueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hWnd = CreateRecordingWindow();
        ASSERT_NE(hWnd, nullptr);
        DrainMessages();
        Recorded().clear();
        Win32Test::SetFakeClock(true, 1000);
    }
    void TearDown() override {
        Win32Test::SetFakeClock(false);
        if (IsWindow(hWnd)) DestroyWindow(hWnd);
        DrainMessages();
    }
    // Timer messages waiting for the test window now (each one taken).
    int TakeTimers(UINT_PTR nId) {
        int n = 0;
        MSG m;
        // Taking each message is what shows whether several ticks were waiting: the loop ends when
        // no timer message is left for this window.
        while (PeekMessageA(&m, hWnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            EXPECT_EQ(m.wParam, nId);
            ++n;
        }
        return n;
    }
    HWND hWnd = nullptr;
};

TEST_F(QueueTest, PostedMessagesComeBeforeQuitPaintAndTimers) {
    ASSERT_EQ(SetTimer(hWnd, 5, 100, nullptr), 5u);
    // The timer is made due and the paint requested before anything is posted, so the order
    // checked below cannot come from the order of the calls.
    Win32Test::AdvanceFakeClock(100);
    InvalidateRect(hWnd, nullptr, FALSE);
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER + 1, 11, 12));
    ASSERT_TRUE(PostMessageA(hWnd, WM_USER + 2, 21, 22));
    PostQuitMessage(3);

    std::vector<MSG> got;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(got[0].wParam, 11u);
    EXPECT_EQ(got[0].lParam, 12);
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(got[2].message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(got[2].wParam, 3u);
    EXPECT_EQ(got[3].message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(got[3].hwnd, hWnd);
    EXPECT_EQ(got[4].message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(got[4].wParam, 5u);
}

TEST_F(QueueTest, PeekWithoutRemoveLeavesTheMessage) {
    PostMessageA(hWnd, WM_USER, 1, 0);
    MSG m;
    // The first look must leave the message in place for the second, and after that one has taken
    // it nothing may be found.
    ASSERT_TRUE(PeekMessageA(&m, hWnd, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&m, hWnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    EXPECT_FALSE(PeekMessageA(&m, hWnd, WM_USER, WM_USER, PM_REMOVE));
}

TEST_F(QueueTest, GetMessageReportsQuitWithItsCodeEvenWhenFilteredByWindow) {
    PostQuitMessage(7);
    MSG m;
    // WM_QUIT belongs to no window, yet it must pass the window filter; GetMessageA marks it by
    // returning 0.
    EXPECT_EQ(GetMessageA(&m, hWnd, 0, 0), 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(QueueTest, WindowFilterDispatchAndForeignHandles) {
    HWND hOther = CreateRecordingWindow();
    ASSERT_NE(hOther, nullptr);
    PostMessageA(hOther, WM_USER + 5, 0, 0);
    PostMessageA(hWnd, WM_USER + 6, 66, 67);
    MSG m;
    // The message for the other window was posted first, but the filter must step over it and
    // leave it queued for the later peek.
    ASSERT_EQ(GetMessageA(&m, hWnd, 0, 0), TRUE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 6));
    DispatchMessageA(&m);
    ASSERT_FALSE(Recorded().empty());
    EXPECT_EQ(Recorded().back().hWnd, hWnd);
    EXPECT_EQ(Recorded().back().wParam, 66u);
    EXPECT_EQ(Recorded().back().lParam, 67);
    ASSERT_TRUE(PeekMessageA(&m, hOther, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));

    // Messages and timers of a destroyed window are gone; waiting on it fails at once.
    PostMessageA(hOther, WM_USER + 7, 0, 0);
    SetTimer(hOther, 3, 10, nullptr);
    DestroyWindow(hOther);
    // Far more than the timer's 10 ms, so a timer that outlived its window would show up in the
    // count.
    Win32Test::AdvanceFakeClock(1000);
    int nLeft = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) nLeft += (m.hwnd == hOther);
    EXPECT_EQ(nLeft, 0);
    // A return of -1 reports an error, unlike 0 for quit; waiting on a dead window would otherwise
    // never end.
    EXPECT_EQ(GetMessageA(&m, hOther, 0, 0), -1);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(uintptr_t{0x1234}), WM_USER, 0, 0));
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(uintptr_t{0x1234}), 1, 100, nullptr), 0u);
}

TEST_F(QueueTest, TimersFollowTheFakeClock) {
    // The clock starts at 1000, so the tick is due at 1500: nothing at 1499, one at 1500. At 3500
    // four periods have passed but one tick comes, and the next is due at 4000, so 3999 gives
    // none.
    SetTimer(hWnd, 1, 500, nullptr);
    Win32Test::AdvanceFakeClock(499);
    EXPECT_EQ(TakeTimers(1), 0);
    Win32Test::AdvanceFakeClock(1);
    EXPECT_EQ(TakeTimers(1), 1);
    EXPECT_EQ(TakeTimers(1), 0) << "a taken tick waits for the next period";
    Win32Test::AdvanceFakeClock(2000);
    EXPECT_EQ(TakeTimers(1), 1) << "missed periods coalesce into one tick";
    Win32Test::AdvanceFakeClock(499);
    EXPECT_EQ(TakeTimers(1), 0) << "the next period counts from the tick taken";
    EXPECT_TRUE(KillTimer(hWnd, 1));
    EXPECT_FALSE(KillTimer(hWnd, 1));
    Win32Test::AdvanceFakeClock(5000);
    EXPECT_EQ(TakeTimers(1), 0);
}

TEST_F(QueueTest, SettingATimerAgainRestartsIt) {
    SetTimer(hWnd, 2, 300, nullptr);
    Win32Test::AdvanceFakeClock(200);
    // Set again at 1200, the timer is due at 1500 and no longer at 1300, so 1400 gives nothing and
    // 1500 gives one tick.
    SetTimer(hWnd, 2, 300, nullptr);
    Win32Test::AdvanceFakeClock(200);
    EXPECT_EQ(TakeTimers(2), 0);
    Win32Test::AdvanceFakeClock(100);
    EXPECT_EQ(TakeTimers(2), 1);
    KillTimer(hWnd, 2);
}

TEST_F(QueueTest, TimersSurviveTheClockWrap) {
    // From 0xFFFFFF00, 500 ms later is 244 in 32 bits. Comparing the clock directly with 244 would
    // make the timer due at once, so elapsed time has to be worked out by wrapping subtraction.
    Win32Test::SetFakeClock(true, 0xFFFFFF00u);
    SetTimer(hWnd, 4, 500, nullptr);
    Win32Test::AdvanceFakeClock(499);  // the clock has wrapped past 0
    EXPECT_EQ(TakeTimers(4), 0);
    Win32Test::AdvanceFakeClock(1);
    EXPECT_EQ(TakeTimers(4), 1);
    KillTimer(hWnd, 4);
}

UINT_PTR g_nProcId = 0;
int g_nProcCalls = 0;
// Keeps the ID and the number of calls in globals, because a timer procedure gets no pointer to
// the test.
void CALLBACK CountingTimerProc(HWND, UINT uMsg, UINT_PTR nId, DWORD) {
    EXPECT_EQ(uMsg, static_cast<UINT>(WM_TIMER));
    g_nProcId = nId;
    ++g_nProcCalls;
}

TEST_F(QueueTest, ThreadTimerCallsItsProcedure) {
    // Without a window the caller cannot choose the ID: the returned one is what the procedure
    // receives and what KillTimer needs.
    UINT_PTR nId = SetTimer(nullptr, 0, 50, CountingTimerProc);
    ASSERT_NE(nId, 0u);
    Win32Test::AdvanceFakeClock(50);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, WM_TIMER, WM_TIMER), TRUE);
    EXPECT_EQ(m.hwnd, nullptr);
    // The message has no window, so dispatching it must lead to the timer's own procedure.
    DispatchMessageA(&m);
    EXPECT_EQ(g_nProcCalls, 1);
    EXPECT_EQ(g_nProcId, nId);
    EXPECT_TRUE(KillTimer(nullptr, nId));
}

TEST_F(QueueTest, GetMessageWakesForATimerOnTheRealClock) {
    // The only test here on real time: GetMessageA has to block and wake by itself, as nobody
    // advances a clock.
    Win32Test::SetFakeClock(false);
    SetTimer(hWnd, 9, 60, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    MSG m;
    ASSERT_EQ(GetMessageA(&m, hWnd, WM_TIMER, WM_TIMER), TRUE);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(m.wParam, 9u);
    // The lower bound leaves 10 ms for rounding between clocks, and the wide upper one allows for
    // a busy machine.
    EXPECT_GE(ms, 50);
    EXPECT_LT(ms, 1000);
    KillTimer(hWnd, 9);
}

}  // namespace

// The login manager's suspend signal on the system bus arrives as WM_POWERBROADCAST.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"
#include "support/SystemBus.h"
#include "window_fixture.h"

namespace {

class SystemBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pBus->Ok()) << "dbus-daemon could not be started";
        UseBus(m_pBus->Address().c_str());
        hFirst = CreateRecordingWindow();
        hSecond = CreateRecordingWindow();
        ASSERT_TRUE(hFirst && hSecond);
        Recorded().clear();
    }
    void TearDown() override {
        for (HWND h : {hFirst, hSecond})
            if (IsWindow(h)) DestroyWindow(h);
        DrainMessages();
        UseBus(nullptr);
    }
    static void UseBus(const char* szAddress) {
        if (szAddress)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", szAddress, 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        Win32Test::ReconnectSystemBus();
    }
    int Suspends(HWND h) {
        int n = 0;
        for (const RecordedMessage& m : Recorded())
            if (m.hWnd == h && m.uMsg == WM_POWERBROADCAST && m.wParam == PBT_APMSUSPEND) ++n;
        return n;
    }
    std::unique_ptr<xdriver::PrivateBus> m_pBus = std::make_unique<xdriver::PrivateBus>();
    HWND hFirst = nullptr;
    HWND hSecond = nullptr;
};

TEST_F(SystemBusTest, OnlyTheLoginManagersSuspendReachesEveryWindow) {
    // Sent again until the subscription, made without waiting, is in place on a slow machine.
    bool bArrived = false;
    for (int i = 0; i < 20 && !bArrived; ++i) {
        ASSERT_TRUE(m_pBus->EmitPrepareForSleep(true));
        bArrived = PumpUntil([&] { return Suspends(hFirst) > 0; }, 500);
    }
    ASSERT_TRUE(bArrived);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Suspends(hFirst), Suspends(hSecond));
    EXPECT_EQ(CountRecorded(WM_POWERBROADCAST), 2 * Suspends(hFirst)) << "nothing else is broadcast";

    // The end of a sleep, and a suspend claimed by a sender that is not the login manager: nothing.
    Recorded().clear();
    ASSERT_TRUE(m_pBus->EmitPrepareForSleep(false));
    ASSERT_TRUE(m_pBus->EmitPrepareForSleep(true, true));
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(CountRecorded(WM_POWERBROADCAST), 0);
}

// The name's owner sends 100,000 PrepareForSleep(false) and then true: every pump reads all that
// the bus daemon has passed on, so the suspend comes as soon as the daemon has delivered the
// backlog, and only once.
TEST_F(SystemBusTest, ASuspendBehindABacklogOfSignalsIsBroadcastOnce) {
    bool bArrived = false;
    for (int i = 0; i < 20 && !bArrived; ++i) {
        ASSERT_TRUE(m_pBus->EmitPrepareForSleep(true));
        bArrived = PumpUntil([&] { return Suspends(hFirst) > 0; }, 500);
    }
    ASSERT_TRUE(bArrived) << "no subscription";
    PumpUntil([] { return false; }, 100);
    Recorded().clear();

    ASSERT_TRUE(m_pBus->EmitPrepareForSleep(true, false, 100000));
    const DWORD dwStart = timeGetTime();
    int nDrains = 0;
    ASSERT_TRUE(PumpUntil([&] { return ++nDrains, Suspends(hFirst) > 0; }, 20000));
    std::printf("[ backlog ] 100,001 signals read in %u ms, %d reads of the queue\n",
                static_cast<unsigned>(timeGetTime() - dwStart), nDrains);
    // Each read drains the bus for up to a quarter of a second: a few reads, where the old reader
    // of 64 signals a read needed over 1,500.
    EXPECT_LE(nDrains, 100);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Suspends(hFirst), 1);
    EXPECT_EQ(Suspends(hSecond), 1);
    EXPECT_EQ(CountRecorded(WM_POWERBROADCAST), 2) << "the false ones broadcast nothing";
}

TEST_F(SystemBusTest, TheQueueGoesOnWithoutABus) {
    // The bus daemon ends under a live connection, then no bus is there at all.
    PumpUntil([] { return false; }, 300);
    m_pBus.reset();
    for (const char* szAddress : {"", "unix:path=/nonexistent/fellumbra-bus"}) {
        if (*szAddress) UseBus(szAddress);
        PostMessageA(hFirst, WM_USER + 5, 1, 2);
        EXPECT_TRUE(PumpUntil([&] { return CountRecorded(WM_USER + 5, hFirst) == 1; })) << szAddress;
        Recorded().clear();
    }
}

}  // namespace

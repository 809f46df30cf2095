// The dialog stand-in without a window: template geometry, the controls' own behaviour and the
// notifications they send to the dialog procedure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/dialogs/dialogs_internal.h"
#include "platform/dialogs/dialogs_testhooks.h"
#include "platform/win32/win32.h"

namespace {

// Dialogs are opened by template number and worked through simulated clicks, keys and Win32 calls,
// then checked by the state they hold and the messages they sent. RecordingProc is the procedure
// given to the dialogs here, and it appends what it receives to g_Messages, which the tests read
// back in order of arrival. That list and g_nCloseResult are globals shared between tests, so the
// fixture resets both, and a test clears the list again just before an action whose messages it
// counts.
struct Message {
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT nSliderPos;  // position of slider 1020 when the message arrived
};
std::vector<Message> g_Messages;
INT_PTR g_nCloseResult = FALSE;

// The slider is read at the moment of arrival, so a test can tell whether the thumb had moved
// before the notification went out. A TRUE result for WM_CLOSE claims the message as handled. An
// OK or Cancel command ends the dialog with its own id as the result.
INT_PTR CALLBACK RecordingProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    g_Messages.push_back({uMsg, wParam, lParam, SendDlgItemMessageA(hDlg, 1020, TBM_GETPOS, 0, 0)});
    if (uMsg == WM_CLOSE) return g_nCloseResult;
    if (uMsg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) EndDialog(hDlg, LOWORD(wParam));
    return FALSE;
}

class DialogModel : public ::testing::Test {
  protected:
    void SetUp() override {
        g_Messages.clear();
        g_nCloseResult = FALSE;
        m_hDlg = DialogTest::Open(2003, RecordingProc, nullptr, 77);
        ASSERT_NE(m_hDlg, nullptr);
        // Opening the dialog has already sent messages such as WM_INITDIALOG. Dropping them lets
        // the tests count from zero and index from g_Messages[0].
        g_Messages.clear();
    }
    void TearDown() override { DialogTest::Close(m_hDlg); }
    HWND m_hDlg = nullptr;
};

TEST(DialogTemplates, PlacesControlsInPixelsOfTheDialogFont) {
    // The fixture would have discarded WM_INITDIALOG, so this test opens its own dialog to see
    // that message and the 77 passed through as lParam.
    HWND hDlg = DialogTest::Open(2003, RecordingProc, nullptr, 77);
    ASSERT_FALSE(g_Messages.empty());
    EXPECT_EQ(g_Messages.back().uMsg, static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(g_Messages.back().lParam, 77);
    // One horizontal unit is 1.5 pixels and one vertical unit 1.625. Each edge is rounded by
    // itself, not the size: for 1011 the top is 15 * 1.625 = 24.375, so 24, and the bottom is (15
    // + 74) * 1.625 = 144.625, so 145. Adding a rounded height of 120 to the top would give 144
    // instead.
    const struct {
        int nId;
        RECT rc;
    } kCases[] = {
        {0, {0, 0, 525, 421}},         // 350 x 259 units
        {1011, {21, 24, 288, 145}},    // 14, 15, 178, 74
        {1020, {102, 99, 305, 120}},   // 68, 61, 135, 13
        {1110, {366, 239, 476, 255}},  // 244, 147, 73, 10
        {IDOK, {326, 382, 414, 405}},  // 217, 235, 59, 14
        {IDCANCEL, {423, 382, 512, 405}},
    };
    for (const auto& c : kCases) {
        RECT rc{};
        ASSERT_TRUE(DialogTest::GetRect(hDlg, c.nId, &rc)) << c.nId;
        EXPECT_EQ(rc.left, c.rc.left) << c.nId;
        EXPECT_EQ(rc.top, c.rc.top) << c.nId;
        EXPECT_EQ(rc.right, c.rc.right) << c.nId;
        EXPECT_EQ(rc.bottom, c.rc.bottom) << c.nId;
    }
    DialogTest::Close(hDlg);
    for (int nId : {235, 465}) {
        HWND h = DialogTest::Open(nId, RecordingProc);
        EXPECT_NE(h, nullptr) << nId;
        DialogTest::Close(h);
    }
    EXPECT_EQ(DialogTest::Open(999, RecordingProc), nullptr);
    // A closed dialog's handle is no longer one of ours.
    EXPECT_EQ(GetDlgItem(hDlg, IDOK), nullptr);
}

TEST_F(DialogModel, ButtonsCheckThemselvesAsTheirKindSays) {
    // A self-toggling check box toggles before its owner hears of the click.
    ASSERT_TRUE(DialogTest::Click(m_hDlg, 1044));
    EXPECT_EQ(IsDlgButtonChecked(m_hDlg, 1044), static_cast<UINT>(BST_CHECKED));
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0].uMsg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(g_Messages[0].wParam, MAKEWPARAM(1044, BN_CLICKED));
    EXPECT_EQ(reinterpret_cast<HWND>(g_Messages[0].lParam), GetDlgItem(m_hDlg, 1044));
    DialogTest::Click(m_hDlg, 1044);
    EXPECT_EQ(IsDlgButtonChecked(m_hDlg, 1044), static_cast<UINT>(BST_UNCHECKED));

    // The desktop check box is set only by the procedure.
    DialogTest::Click(m_hDlg, 1012);
    EXPECT_EQ(IsDlgButtonChecked(m_hDlg, 1012), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(g_Messages.back().wParam, MAKEWPARAM(1012, BN_CLICKED));

    // A radio button checks itself and unchecks its partner.
    CheckDlgButton(m_hDlg, 1110, BST_CHECKED);
    DialogTest::Click(m_hDlg, 1111);
    EXPECT_EQ(IsDlgButtonChecked(m_hDlg, 1111), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(m_hDlg, 1110), static_cast<UINT>(BST_UNCHECKED));

    // A disabled control takes no clicks and keeps its state.
    g_Messages.clear();
    // EnableWindow returns whether the window was disabled before the call, so the first call
    // gives FALSE and the same call repeated gives TRUE.
    EXPECT_FALSE(EnableWindow(GetDlgItem(m_hDlg, 1111), FALSE));
    EXPECT_TRUE(EnableWindow(GetDlgItem(m_hDlg, 1111), FALSE));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(m_hDlg, 1111)));
    // With both partners disabled, a click that slipped through to 1110 would move the check mark
    // away from 1111, which the last line of this test would notice.
    EnableWindow(GetDlgItem(m_hDlg, 1110), FALSE);
    EXPECT_FALSE(DialogTest::Click(m_hDlg, 1111));
    EXPECT_FALSE(DialogTest::Click(m_hDlg, 1110));
    EXPECT_TRUE(g_Messages.empty());
    EXPECT_EQ(IsDlgButtonChecked(m_hDlg, 1111), static_cast<UINT>(BST_CHECKED));
}

TEST_F(DialogModel, SlidersReportEveryMoveAfterTheThumbMoved) {
    // The range is packed with the minimum in the low word and the maximum in the high word.
    // Positions outside it are clamped, so 500 becomes 100 and -3 becomes 1.
    SendDlgItemMessageA(m_hDlg, 1020, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
    SendDlgItemMessageA(m_hDlg, 1020, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1020, TBM_GETPOS, 0, 0), 100);
    SendDlgItemMessageA(m_hDlg, 1020, TBM_SETPOS, TRUE, -3);
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1020, TBM_GETPOS, 0, 0), 1);

    const struct {
        int nVirtualKey;
        int nCode;
        // A line step is 1 and a page step is 19 in this range, so from 50 the page keys reach 31
        // and 69. Home and End go to the ends of the range.
        LRESULT nPos;  // from 50
    } kKeys[] = {
        {VK_LEFT, TB_LINEUP, 49},  {VK_UP, TB_LINEUP, 49},     {VK_RIGHT, TB_LINEDOWN, 51}, {VK_DOWN, TB_LINEDOWN, 51},
        {VK_PRIOR, TB_PAGEUP, 31}, {VK_NEXT, TB_PAGEDOWN, 69}, {VK_HOME, TB_TOP, 1},        {VK_END, TB_BOTTOM, 100},
    };
    for (const auto& k : kKeys) {
        // The thumb goes back to 50 for each key because the expected positions are counted from
        // there. The list is cleared afterwards, so only the key's own messages remain.
        SendDlgItemMessageA(m_hDlg, 1020, TBM_SETPOS, TRUE, 50);
        g_Messages.clear();
        ASSERT_TRUE(DialogTest::SliderKey(m_hDlg, 1020, k.nVirtualKey));
        ASSERT_EQ(g_Messages.size(), 2u) << k.nVirtualKey;
        EXPECT_EQ(g_Messages[0].uMsg, static_cast<UINT>(WM_HSCROLL));
        EXPECT_EQ(LOWORD(g_Messages[0].wParam), k.nCode) << k.nVirtualKey;
        EXPECT_EQ(g_Messages[0].nSliderPos, k.nPos) << k.nVirtualKey;
        EXPECT_EQ(reinterpret_cast<HWND>(g_Messages[0].lParam), GetDlgItem(m_hDlg, 1020));
        // One key press gives exactly two messages, the move and then the end of tracking.
        EXPECT_EQ(LOWORD(g_Messages[1].wParam), TB_ENDTRACK);
    }
    EXPECT_FALSE(DialogTest::SliderKey(m_hDlg, 1020, 'A'));

    g_Messages.clear();
    ASSERT_TRUE(DialogTest::SliderDrag(m_hDlg, 1020, 42));
    ASSERT_EQ(g_Messages.size(), 3u);
    // While the thumb is dragged, the high word carries the new position. The closing TB_ENDTRACK
    // carries 0 there, so a handler must not take a position from it.
    EXPECT_EQ(g_Messages[0].wParam, MAKEWPARAM(TB_THUMBTRACK, 42));
    EXPECT_EQ(g_Messages[1].wParam, MAKEWPARAM(TB_THUMBPOSITION, 42));
    EXPECT_EQ(g_Messages[2].wParam, MAKEWPARAM(TB_ENDTRACK, 0));

    g_Messages.clear();
    DialogTest::SliderPage(m_hDlg, 1020, false);
    EXPECT_EQ(LOWORD(g_Messages[0].wParam), TB_PAGEDOWN);
    // The page step starts from where the drag left the thumb: 42 + 19 = 61.
    EXPECT_EQ(g_Messages[0].nSliderPos, 61);

    EnableWindow(GetDlgItem(m_hDlg, 1020), FALSE);
    EXPECT_FALSE(DialogTest::SliderKey(m_hDlg, 1020, VK_HOME));
    EXPECT_EQ(SendDlgItemMessageA(m_hDlg, 1020, TBM_GETPOS, 0, 0), 61);
}

TEST_F(DialogModel, DropListKeepsItemsDataAndSelection) {
    auto Send = [&](UINT m, WPARAM w, LPARAM l) { return SendDlgItemMessageA(m_hDlg, 1011, m, w, l); };
    // Adding returns the new item's index. The items stay in the order they were added; sorted as
    // text, "1024 x 768" would have come first.
    EXPECT_EQ(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("800 x 600 32 bits")), 0);
    EXPECT_EQ(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("1024 x 768 32 bits")), 1);
    EXPECT_EQ(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("640 x 480 16 bits")), 2);
    EXPECT_EQ(Send(CB_SETITEMDATA, 1, 7), TRUE);
    EXPECT_EQ(Send(CB_GETITEMDATA, 1, 0), 7);
    // Three items have indices 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(Send(CB_SETITEMDATA, 3, 7), CB_ERR);
    EXPECT_EQ(Send(CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(Send(CB_SETCURSEL, 1, 0), 1);
    char szText[64];
    Send(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(szText));
    EXPECT_STREQ(szText, "1024 x 768 32 bits");
    // An index out of range does more than fail: it also clears the selection of item 1 made
    // above.
    EXPECT_EQ(Send(CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(Send(CB_GETCURSEL, 0, 0), CB_ERR);

    // A pick in the list is confirmed with CBN_SELENDOK.
    g_Messages.clear();
    ASSERT_TRUE(DialogTest::Select(m_hDlg, 1011, 2));
    EXPECT_EQ(Send(CB_GETCURSEL, 0, 0), 2);
    // The pick may send other notifications too, so the list is searched for this one and neither
    // its place nor the total is fixed.
    bool bSelEndOk = false;
    for (const Message& m : g_Messages)
        if (m.uMsg == WM_COMMAND && m.wParam == MAKEWPARAM(1011, CBN_SELENDOK)) bSelEndOk = true;
    EXPECT_TRUE(bSelEndOk);

    Send(CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(Send(CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(Send(CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST_F(DialogModel, CloseBoxEscAndEnterBecomeCommands) {
    // The close box asks the procedure first; left to the default it is Cancel.
    g_nCloseResult = TRUE;
    DialogTest::CloseBox(m_hDlg);
    // Since the procedure claimed WM_CLOSE, no Cancel command followed and the dialog stays open.
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_FALSE(DialogTest::IsEnded(m_hDlg));
    g_nCloseResult = FALSE;
    DialogTest::CloseBox(m_hDlg);
    INT_PTR nResult = 0;
    ASSERT_TRUE(DialogTest::IsEnded(m_hDlg, &nResult));
    // The result passes through the procedure: the unclaimed WM_CLOSE turns into an IDCANCEL
    // command, and RecordingProc answers that with EndDialog.
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(g_Messages.back().wParam, MAKEWPARAM(IDCANCEL, BN_CLICKED));

    g_Messages.clear();
    // The dialog has already ended here, yet its procedure still receives commands, because the
    // handle stays valid until DialogTest::Close.
    DialogTest::Key(m_hDlg, VK_ESCAPE);
    DialogTest::Key(m_hDlg, VK_RETURN);
    ASSERT_EQ(g_Messages.size(), 2u);
    EXPECT_EQ(LOWORD(g_Messages[0].wParam), IDCANCEL);
    EXPECT_EQ(LOWORD(g_Messages[1].wParam), IDOK);
}

TEST_F(DialogModel, TextsAndPlacement) {
    SetWindowTextA(m_hDlg, "Titel");
    SetDlgItemTextA(m_hDlg, 811, "Besuchen Sie \xFC");
    char szText[32];
    GetWindowTextA(m_hDlg, szText, sizeof(szText));
    EXPECT_STREQ(szText, "Titel");
    // The size of 5 includes the terminating zero, so four characters are copied and 4 is
    // returned.
    EXPECT_EQ(GetDlgItemTextA(m_hDlg, 811, szText, 5), 4u);
    EXPECT_STREQ(szText, "Besu");
    EXPECT_FALSE(SetDlgItemTextA(m_hDlg, 4242, "x"));

    // Dialog sizes are outer sizes; controls move in client pixels and keep their size.
    ASSERT_TRUE(SetWindowPos(m_hDlg, nullptr, 0, 0, 526, 414, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(SetWindowPos(GetDlgItem(m_hDlg, IDOK), nullptr, 320, 350, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    RECT rcDlg{}, rcOk{};
    DialogTest::GetRect(m_hDlg, 0, &rcDlg);
    DialogTest::GetRect(m_hDlg, IDOK, &rcOk);
    // The frame takes 3 pixels on each side and the caption 19 more in height, which leaves a
    // client area of 520 x 389.
    EXPECT_EQ(rcDlg.right - rcDlg.left, 526 - 2 * 3);
    EXPECT_EQ(rcDlg.bottom - rcDlg.top, 414 - 2 * 3 - 19);
    EXPECT_EQ(rcOk.left, 320);
    EXPECT_EQ(rcOk.top, 350);
    // SWP_NOSIZE makes the zero width and height passed above count for nothing, so the button
    // keeps its template width of 414 - 326 = 88.
    EXPECT_EQ(rcOk.right - rcOk.left, 88);
}

TEST(DialogBox, WithoutADisplayReturnsMinusOneWithOneLine) {
    setenv("DISPLAY", ":4711", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(465), nullptr, RecordingProc, 0), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("display"), std::string::npos);
    // The first line break being the last character proves that exactly one line was printed.
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4242), nullptr, RecordingProc, 0), -1);
}

}  // namespace

namespace {

TEST(DialogTexts, LabelBytesAreShownAsUtf8) {
    // The literal is split after \xDC because a hex escape takes in all hex digits that follow,
    // and the "be" of "ber" would be read as part of it. Byte 0x80 becomes the euro sign, as in
    // Windows-1252; in Latin-1 it would be a control character.
    EXPECT_EQ(Dlg_ToUtf8("Lautst\xE4rke: \xDC"
                         "ber \xA9 \x80"),
              "Lautst\xC3\xA4rke: \xC3\x9C"
              "ber \xC2\xA9 \xE2\x82\xAC");
    EXPECT_EQ(Dlg_ToUtf8(""), "");
}

}  // namespace

/*
 * Checks how the list of display modes is built and how one mode is chosen from it. The
 * enumeration tests fill a FakeD3D with modes, install it as the object the list will create, run
 * EnumDisplayModes and compare the linked list, copied to a vector, with the expected order. The
 * choosing tests need no Direct3D: they link a list by hand and call ChooseDisplayMode. The
 * installed fake and the message box hook hold beyond a single test, so TearDown removes both.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "RecordingDevice.h"
#include "core/DisplayModes.h"
#include "platform/win32/win32_testhooks.h"

namespace {

struct Mode {
    UINT w, h, rate;
    D3DFORMAT fmt;
    bool operator==(const Mode& o) const { return std::tie(w, h, rate, fmt) == std::tie(o.w, o.h, o.rate, o.fmt); }
};

// GoogleTest finds this by argument lookup and prints a failed mode as, for example, 800x600@85/22
// instead of raw bytes.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.w << "x" << m.h << "@" << m.rate << "/" << m.fmt; }

std::vector<Mode> Modes(const DisplayModeList& list) {
    std::vector<Mode> v;
    for (const DisplayModeNode* p = list.m_pHead; p; p = p->pNext)
        v.push_back({p->Width, p->Height, p->RefreshRate, p->Format});
    return v;
}

struct Box {
    std::string text, caption;
    UINT type;
    HWND owner;
};
std::vector<Box> g_Boxes;
// Stands in for the real message box, which would block the run until someone pressed a button.
// The texts are copied into strings, so they stay valid after the call.
int RecordBox(HWND hWnd, const char* szText, const char* szCaption, UINT uType) {
    g_Boxes.push_back({szText, szCaption, uType, hWnd});
    return IDOK;
}

class DisplayModes : public ::testing::Test {
  protected:
    void SetUp() override {
        g_Boxes.clear();
        Win32Test::SetMessageBoxHook(&RecordBox);
    }
    void TearDown() override {
        fake::FakeD3D::Uninstall();
        Win32Test::SetMessageBoxHook(nullptr);
    }
    // Enumerates over the fake and checks that the list's own Direct3D object was given back.
    std::vector<Mode> Enumerate(fake::FakeD3D& d3d) {
        fake::FakeD3D::Install(&d3d);
        EXPECT_EQ(list.EnumDisplayModes(), 0);
        EXPECT_EQ(fake::FakeD3D::LastSDKVersion(), 31u);
        EXPECT_EQ(list.m_pD3D, nullptr);
        // One reference is the fake's own. A higher count would mean that the list kept the object
        // it had created.
        EXPECT_EQ(d3d.RefCount(), 1u);
        std::vector<Mode> v = Modes(list);
        EXPECT_EQ(list.m_nCount, (int32_t)v.size());
        if (!v.empty()) {
            // Walks to the real end, because a stale tail pointer would not show in the copied
            // modes. An empty list has no node to start from, hence the guard.
            const DisplayModeNode* last = list.m_pHead;
            while (last->pNext) last = last->pNext;
            EXPECT_EQ(list.m_pTail, last);
        }
        return v;
    }
    DisplayModeList list;
};

const D3DFORMAT X = D3DFMT_X8R8G8B8, R = D3DFMT_R5G6B5;

TEST_F(DisplayModes, MergesRatesAndOrdersSixteenBitFirstWithinASize) {
    fake::FakeD3D d3d;
    d3d.AddMode(0, X, 800, 600, 60);
    d3d.AddMode(0, X, 800, 600, 75);
    d3d.AddMode(0, X, 800, 600, 85);
    d3d.AddMode(0, X, 640, 480, 60);
    d3d.AddMode(0, R, 640, 480, 60);
    // The three rates of 800x600 become one entry with 85, while 640x480 keeps two because the
    // formats differ. Its 16-bit mode was added last and still comes first.
    EXPECT_EQ(Enumerate(d3d), (std::vector<Mode>{{640, 480, 60, R}, {640, 480, 60, X}, {800, 600, 85, X}}));
    EXPECT_TRUE(g_Boxes.empty());
}

TEST_F(DisplayModes, DropsNarrowModesAndSortsByWidthThenHeight) {
    fake::FakeD3D d3d;
    d3d.AddMode(0, X, 1280, 1024, 60);
    d3d.AddMode(0, X, 320, 240, 60);
    d3d.AddMode(0, X, 1280, 720, 60);
    d3d.AddMode(0, X, 512, 384, 60);
    // One pixel under 640, the narrowest width kept in the test above, so the two tests together
    // pin the limit.
    d3d.AddMode(0, R, 639, 480, 60);
    d3d.AddMode(0, X, 1024, 768, 70);
    d3d.AddMode(0, R, 320, 200, 70);
    EXPECT_EQ(Enumerate(d3d), (std::vector<Mode>{{1024, 768, 70, X}, {1280, 720, 60, X}, {1280, 1024, 60, X}}));
}

TEST_F(DisplayModes, AdaptersWithTheSameModesGiveNoDuplicates) {
    fake::FakeD3D d3d;
    // Both adapters offer 1024x768 in both formats, at 60 and 61 Hz. The four modes must end as
    // two entries at 61, so merging also works across adapters.
    for (UINT a = 0; a < 2; ++a) {
        d3d.AddMode(a, X, 1024, 768, 60 + a);
        d3d.AddMode(a, R, 1024, 768, 60 + a);
    }
    d3d.AddMode(1, X, 1600, 1200, 60);
    EXPECT_EQ(Enumerate(d3d), (std::vector<Mode>{{1024, 768, 61, R}, {1024, 768, 61, X}, {1600, 1200, 60, X}}));
    // The adapter count is asked again after each adapter.
    EXPECT_EQ(d3d.adapterCountQueries.size(), 3u);
}

TEST_F(DisplayModes, AnAdapterWithoutModesAddsNothingAndARunEmptiesTheOldList) {
    fake::FakeD3D d3d;
    // The mode sits on adapter 1, which leaves adapter 0 without any.
    d3d.AddMode(1, X, 800, 600, 60);
    EXPECT_EQ(Enumerate(d3d), (std::vector<Mode>{{800, 600, 60, X}}));

    fake::FakeD3D empty;
    empty.adapters.resize(1);
    // The list still holds the 800x600 entry of the first run, so an empty result shows that a run
    // starts by dropping the old nodes.
    EXPECT_TRUE(Enumerate(empty).empty());
    EXPECT_EQ(list.m_pHead, nullptr);
    EXPECT_EQ(list.m_pTail, nullptr);
}

TEST_F(DisplayModes, NoDirect3DObjectShowsTheMessageAndFails) {
    fake::FakeD3D::Install(nullptr);
    EXPECT_EQ(list.EnumDisplayModes(), E_FAIL);
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_EQ(list.m_pHead, nullptr);
    ASSERT_EQ(g_Boxes.size(), 1u);
    EXPECT_EQ(g_Boxes[0].text, "Not Create Direct3D9 object");
    EXPECT_EQ(g_Boxes[0].caption, "Error");
    // Equality, not a bit test: the box has the topmost flag and no icon or extra buttons.
    EXPECT_EQ(g_Boxes[0].type, (UINT)MB_TOPMOST);
    EXPECT_EQ(g_Boxes[0].owner, nullptr);
}

// ChooseDisplayMode over a fixed list.
struct ChooseCase {
    const char* name;
    std::vector<Mode> list;
    int32_t selectedBefore;
    int32_t selectedAfter;
    ChosenDisplayMode expected;
};

class ChooseDisplayModeCases : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseDisplayModeCases, SetsTheIndexAndTheChosenMode) {
    const ChooseCase& c = GetParam();
    DisplayModeSelection sel;
    // Appends at the tail as a singly linked list needs: the first node becomes the head, later
    // ones hang on the old tail. With no modes, the head and tail stay as constructed.
    for (const Mode& m : c.list) {
        auto* p = new DisplayModeNode{m.w, m.h, m.rate, m.fmt, nullptr};
        if (sel.m_List.m_pTail)
            sel.m_List.m_pTail->pNext = p;
        else
            sel.m_List.m_pHead = p;
        sel.m_List.m_pTail = p;
        ++sel.m_List.m_nCount;
    }
    sel.m_nSelectedMode = c.selectedBefore;
    // The same odd values as kUntouched, so a case that must not choose anything can tell "left
    // alone" from "set to some default".
    sel.m_Chosen = {111, 222, D3DFMT_R5G6B5, D3DFMT_D16, 7};
    ChooseDisplayMode(&sel);
    EXPECT_EQ(sel.m_nSelectedMode, c.selectedAfter);
    EXPECT_EQ(sel.m_Chosen.Width, c.expected.Width);
    EXPECT_EQ(sel.m_Chosen.Height, c.expected.Height);
    EXPECT_EQ(sel.m_Chosen.BackBufferFormat, c.expected.BackBufferFormat);
    EXPECT_EQ(sel.m_Chosen.DepthStencilFormat, c.expected.DepthStencilFormat);
    EXPECT_EQ(sel.m_Chosen.Spare, c.expected.Spare);
}

// Positions matter: index 2 is 1024 wide but 16-bit, index 3 is the first match, and index 4
// matches too but comes later. Valid indexes run from 0 to 5, so 6 is the first one beyond the
// list.
const std::vector<Mode> kList = {{640, 480, 60, R},  {640, 480, 60, X},  {1024, 768, 60, R},
                                 {1024, 768, 75, X}, {1024, 600, 60, X}, {1280, 1024, 60, X}};
const ChosenDisplayMode kUntouched = {111, 222, D3DFMT_R5G6B5, D3DFMT_D16, 7};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseDisplayModeCases,
    ::testing::Values(
        // The first 1024-wide 32-bit entry, not the 16-bit one before it nor a later one.
        ChooseCase{"NoneSelectedTakesFirst1024By32Bit", kList, -1, 3, {1024, 768, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0}},
        ChooseCase{"StoredIndexWins", kList, 0, 0, {640, 480, D3DFMT_R5G6B5, D3DFMT_D24S8, 0}},
        ChooseCase{"LastEntry", kList, 5, 5, {1280, 1024, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 0}},
        ChooseCase{"IndexBeyondListKeepsChosen", kList, 6, 6, kUntouched},
        ChooseCase{"EmptyListKeepsChosen", {}, -1, -1, kUntouched},
        ChooseCase{"No1024By32BitKeepsChosen", {{1024, 768, 60, R}, {800, 600, 60, X}}, -1, -1, kUntouched},
        ChooseCase{"A8R8G8B8CountsAs32Bit",
                   {{800, 600, 60, X}, {1024, 768, 60, D3DFMT_A8R8G8B8}},
                   -1,
                   1,
                   {1024, 768, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Message boxes and the single-byte code pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_testhooks.h"

namespace {

// "Ошибка" and "Не найден файл" in Windows-1251.
const char kError1251[] = "\xce\xf8\xe8\xe1\xea\xe0";
const char kNotFound1251[] = "\xcd\xe5 \xed\xe0\xe9\xe4\xe5\xed \xf4\xe0\xe9\xeb";

std::string ToUtf8(const char* sz, Win32CodePage cp, size_t nOut = 256) {
    std::string out(nOut, '\x7f');
    Win32Internal_ToUtf8(sz, cp, out.data(), nOut);
    EXPECT_NE(out.find('\0'), std::string::npos) << "always terminated";
    return out.substr(0, out.find('\0'));
}

TEST(CodePageTest, ConvertsSingleByteTexts) {
    struct Case {
        const char* szIn;
        Win32CodePage cp;
        const char* szOut;
    } cases[] = {
        {kError1251, CP_WINDOWS_1251, "Ошибка"},
        {kNotFound1251, CP_WINDOWS_1251, "Не найден файл"},
        {"\xc4nderungen f\xfcr \xdc"
         "bersicht \x80",
         CP_WINDOWS_1252, "Änderungen für Übersicht €"},
        {"plain ASCII", CP_WINDOWS_1251, "plain ASCII"},
        {"a\x98z", CP_WINDOWS_1251, "a?z"},  // 0x98 has no character in Windows-1251
        {"", CP_WINDOWS_1252, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.szIn, c.cp), c.szOut) << c.szOut;
}

TEST(CodePageTest, TruncatesOnACharacterBoundary) {
    // Each Cyrillic letter is two UTF-8 bytes; 6 bytes of room (5 + terminator) hold two of them.
    EXPECT_EQ(ToUtf8(kError1251, CP_WINDOWS_1251, 6), "Ош");
    EXPECT_EQ(ToUtf8(kError1251, CP_WINDOWS_1251, 1), "");
    Win32Internal_ToUtf8(kError1251, CP_WINDOWS_1251, nullptr, 0);  // no room at all: nothing written
}

std::string g_text, g_caption;
UINT g_type = 0;
int CaptureBox(HWND, const char* szText, const char* szCaption, UINT uType) {
    g_text = szText;
    g_caption = szCaption;
    g_type = uType;
    return IDCANCEL;
}

TEST(MessageBoxTest, HookSeesTheOriginalBytesAndItsAnswerIsReturned) {
    Win32Test::SetMessageBoxHook(CaptureBox);
    EXPECT_EQ(MessageBoxA(nullptr, kNotFound1251, kError1251, MB_TOPMOST | MB_ICONERROR), IDCANCEL);
    Win32Test::SetMessageBoxHook(nullptr);
    EXPECT_EQ(g_text, kNotFound1251);
    EXPECT_EQ(g_caption, kError1251);
    EXPECT_EQ(g_type, static_cast<UINT>(MB_TOPMOST | MB_ICONERROR));
}

// Without a display the box is one line on stderr, converted, and counts as OK. Each runs in a
// fresh process, so video has not been started yet.
TEST(MessageBoxDeathTest, WithoutDisplayPrintsOneConvertedLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::exit(MessageBoxA(nullptr, kNotFound1251, kError1251, MB_OK) == IDOK ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^Ошибка: Не найден файл\n$");
}

TEST(MessageBoxDeathTest, WithoutDisplayVideoStartReportsOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            bool bFirst = Win32Internal_InitVideo();
            bool bSecond = Win32Internal_InitVideo();
            WNDCLASSA wc = {};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "NoDisplay";
            RegisterClassA(&wc);
            HWND h = CreateWindowExA(0, "NoDisplay", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            std::exit(!bFirst && !bSecond && !h ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^fellumbra: no display available[^\n]*\n$");
}

}  // namespace

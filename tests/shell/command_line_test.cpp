#include <gtest/gtest.h>

#include "SaverCoreFixture.h"

namespace {

struct CommandLineCase {
    const char* szLine;
    SaverMode mode;
    uintptr_t nHandle;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, GivesModeAndArgumentWindow) {
    TestCore core;
    core.m_hArgWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(999));
    const CommandLineCase& c = GetParam();
    EXPECT_EQ(core.ParseCommandLine(c.szLine), c.mode) << c.szLine;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(core.m_hArgWnd), c.nHandle) << c.szLine;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLine,
    ::testing::Values(
        // No switch at all: the configuration dialog without a parent.
        CommandLineCase{"fellumbra", MODE_CONFIG, 0}, CommandLineCase{"", MODE_CONFIG, 0},
        CommandLineCase{"fellumbra some text", MODE_CONFIG, 0},
        // Full screen: S, any other letter, and a slash at the very end.
        CommandLineCase{"fellumbra /s", MODE_SAVER, 0}, CommandLineCase{"fellumbra -S", MODE_SAVER, 0},
        CommandLineCase{"fellumbra /x", MODE_SAVER, 0}, CommandLineCase{"fellumbra /", MODE_SAVER, 0},
        CommandLineCase{"fellumbra /Save", MODE_SAVER, 0},
        // Preview with its window number, whatever the separator.
        CommandLineCase{"fellumbra /p 1234", MODE_PREVIEW, 1234},
        CommandLineCase{"fellumbra /P:1234", MODE_PREVIEW, 1234},
        CommandLineCase{"fellumbra /preview", MODE_PREVIEW, 0},
        CommandLineCase{"fellumbra /p 12ab34", MODE_PREVIEW, 12},
        // The preview also takes an X window id in hexadecimal; the other switches stay decimal.
        CommandLineCase{"fellumbra /p 0x1A2b", MODE_PREVIEW, 0x1A2B},
        CommandLineCase{"fellumbra /P:0X10", MODE_PREVIEW, 16}, CommandLineCase{"fellumbra /p 0x", MODE_PREVIEW, 0},
        CommandLineCase{"fellumbra /c 0x10", MODE_CONFIG, 0},
        // Configuration as a child of a window, or alone.
        CommandLineCase{"fellumbra /c:1234", MODE_CONFIG, 1234}, CommandLineCase{"fellumbra /c", MODE_CONFIG, 0},
        CommandLineCase{"fellumbra -C 77", MODE_CONFIG, 77},
        // Password change.
        CommandLineCase{"fellumbra /a 1234", MODE_PASSWORD, 1234},
        CommandLineCase{"fellumbra -a1234", MODE_PASSWORD, 1234}, CommandLineCase{"fellumbra /A", MODE_PASSWORD, 0},
        // Windowed; only the first switch counts.
        CommandLineCase{"fellumbra /t", MODE_WINDOWED, 0}, CommandLineCase{"fellumbra /t /s", MODE_WINDOWED, 0},
        CommandLineCase{"fellumbra /T 55", MODE_WINDOWED, 0},
        // A quoted program name is skipped whole, slashes and hyphens included.
        CommandLineCase{"\"/opt/my-savers/fellumbra\" /p 55", MODE_PREVIEW, 55},
        CommandLineCase{"\"/opt/my-savers/fellumbra\"", MODE_CONFIG, 0},
        CommandLineCase{"\"/opt/unterminated/fel", MODE_CONFIG, 0},
        // An unquoted name ends at its first blank; switch characters inside it do not count.
        CommandLineCase{"/usr/bin/fell-umbra", MODE_CONFIG, 0},
        CommandLineCase{"/usr/bin/fellumbra -t", MODE_WINDOWED, 0}));

}  // namespace

// The shell launch hands the address to xdg-open as exactly one argument, with no shell between.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/win32.h"

namespace {

// Puts a fake xdg-open in a fresh temporary directory at the front of PATH, so a launch runs the
// script and leaves its arguments in a file for the test to compare.
class ShellExecuteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/fellumbra-shellexec-XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        dir = szTemplate;
        out = dir + "/args";
        // Writes its argument count, then each argument on a line of its own.
        std::ofstream script(dir + "/xdg-open");
        // The script fills args.tmp and then renames it, so the wait for args to exist cannot
        // catch it half written.
        script << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" << out
               << ".tmp\"\nmv \"" << out << ".tmp\" \"" << out << "\"\n";
        script.close();
        chmod((dir + "/xdg-open").c_str(), 0700);
        const char* szPath = getenv("PATH");
        oldPath = szPath ? szPath : "";
        // The old PATH stays behind the new directory because the script itself still needs to
        // find mv.
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string WaitForArgs() {
        // Polls 500 times, 10 ms apart, so about five seconds. The empty string returned on a
        // timeout cannot match an expected text that begins with the count.
        for (int i = 0; i < 500; ++i) {
            std::ifstream f(out);
            if (f) {
                std::stringstream ss;
                ss << f.rdbuf();
                return ss.str();
            }
            usleep(10000);
        }
        return "";
    }
    std::string dir, out, oldPath;
};

TEST_F(ShellExecuteTest, OpenPassesTheAddressAsOneArgument) {
    // A shell would split this at the space and act on the semicolon, substitutions, ampersand and
    // pipe.
    const std::string strAddress = "http://example.com/a b;touch " + dir + "/pwned $(id) `id` & |x";
    HINSTANCE h = ShellExecuteA(nullptr, "open", strAddress.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    EXPECT_GT(reinterpret_cast<uintptr_t>(h), 32u);
    EXPECT_EQ(WaitForArgs(), "1\n" + strAddress + "\n");
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0) << "no shell ran the address";
}

TEST_F(ShellExecuteTest, FailuresAreReportedAsSmallValues) {
    EXPECT_LE(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "print", "x", nullptr, nullptr, SW_SHOWNORMAL)), 32u);
    EXPECT_LE(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, SW_SHOWNORMAL)), 32u);
    // Replaces PATH entirely, so no xdg-open can be found. TearDown restores it.
    setenv("PATH", "/nonexistent-fellumbra-dir", 1);
    EXPECT_LE(reinterpret_cast<uintptr_t>(
                  ShellExecuteA(nullptr, "open", "http://example.com/", nullptr, nullptr, SW_SHOWNORMAL)),
              32u);
}

}  // namespace

/*
 * Checks DebugLog::Write by reading back the file it leaves. Each test gets a new temporary folder
 * from the fixture, so the log does not exist until a test writes it and appended text cannot come
 * from another test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/DebugLog.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Log : public ::testing::Test {
  protected:
    void SetUp() override {
        char szTemplate[] = "/tmp/fellumbra-log-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Dir = szTemplate;
        m_Path = m_Dir + "/debug.log";
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty folder; a test that wrote no log
        // makes this call fail harmlessly.
        remove(m_Path.c_str());
        rmdir(m_Dir.c_str());
    }
    std::string m_Dir, m_Path;
};

TEST_F(Log, EmptyPathWritesNothing) {
    DebugLog::Write("", "%s\n", "hal hardware");
    DebugLog::Write(nullptr, "%s\n", "hal hardware");
    EXPECT_NE(access(m_Path.c_str(), F_OK), 0);
}

TEST_F(Log, LinesAreOnDiskAtOnceAndAppended) {
    DebugLog::Write(m_Path.c_str(), "%s\t%s\n", "command line", "fellumbra /s");
    // Read while the test still runs, so text held back in a buffer would show up as missing.
    EXPECT_EQ(ReadAll(m_Path), "command line\tfellumbra /s\n");
    DebugLog::Write(m_Path.c_str(), "0x%08x\n", 0x8876086Cu);
    DebugLog::Write(m_Path.c_str(), "%d %s %d\n", 601, "Velmora/src/ClassBase/CWorld", 12);
    EXPECT_EQ(ReadAll(m_Path), "command line\tfellumbra /s\n0x8876086c\n601 Velmora/src/ClassBase/CWorld 12\n");
}

TEST_F(Log, LongMessagesAreCutAt1023Characters) {
    std::string text(1500, 'x');
    DebugLog::Write(m_Path.c_str(), "%s", text.c_str());
    EXPECT_EQ(ReadAll(m_Path), std::string(1023, 'x'));
}

TEST_F(Log, AFolderThatCannotBeOpenedDropsTheMessage) {
    // The folder "missing" is never created, so opening the file fails.
    std::string bad = m_Dir + "/missing/debug.log";
    DebugLog::Write(bad.c_str(), "%s\n", "lost");
    EXPECT_NE(access(bad.c_str(), F_OK), 0);
}

}  // namespace

// The Unix options of a hosted run: which command lines choose host mode, where the run draws,
// the values it takes, and the overrides it lays over the stored settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/HostOptions.h"
#include "settings/Settings.h"

namespace {

HostParseResult Parse(std::vector<const char*> args, const char* szEnv, HostOptions* pOptions, std::string* pText) {
    args.insert(args.begin(), "fellumbra");
    std::vector<char*> argv;
    for (const char* sz : args) argv.push_back(const_cast<char*>(sz));
    argv.push_back(nullptr);
    return ParseHostCommandLine(static_cast<int>(args.size()), argv.data(), szEnv, pOptions, pText);
}

struct TargetCase {
    std::vector<const char*> args;
    const char* szEnv;  // $XSCREENSAVER_WINDOW
    HostParseResult result;
    HostTarget target;
    unsigned long nWindowId;
};

class HostTargets : public ::testing::TestWithParam<TargetCase> {};

// Parses a case's arguments and checks the result; true when it is a run whose options to check.
bool ParsesAs(const std::vector<const char*>& args, const char* szEnv, HostParseResult expected, HostOptions* pOptions) {
    std::string text;
    const HostParseResult result = Parse(args, szEnv, pOptions, &text);
    EXPECT_EQ(result, expected) << ::testing::PrintToString(args) << " " << text;
    return result == expected && expected == HOST_RUN;
}

TEST_P(HostTargets, ChooseModeAndWindow) {
    const TargetCase& c = GetParam();
    HostOptions options;
    const std::string line = ::testing::PrintToString(c.args);
    if (!ParsesAs(c.args, c.szEnv, c.result, &options)) return;
    EXPECT_EQ(options.target, c.target) << line;
    if (c.target == HOST_TARGET_WINDOW_ID) {
        EXPECT_EQ(options.nWindowId, c.nWindowId) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, HostTargets,
    ::testing::Values(
        // No argument: the configuration dialog, unless a host names its window in the environment.
        TargetCase{{}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{}, "0x2a", HOST_RUN, HOST_TARGET_WINDOW_ID, 42},
        TargetCase{{}, "not a window", HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        // The Win32 switches keep their meaning, whatever the environment says.
        TargetCase{{"/s"}, "0x2a", HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-s"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"/p", "0x2a"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        // The root, unless the host's window is known; the single-dash spellings too.
        TargetCase{{"--root"}, nullptr, HOST_RUN, HOST_TARGET_ROOT, 0},
        TargetCase{{"-root"}, nullptr, HOST_RUN, HOST_TARGET_ROOT, 0},
        TargetCase{{"--root"}, "12345", HOST_RUN, HOST_TARGET_WINDOW_ID, 12345},
        TargetCase{{"--root"}, "0xzz", HOST_RUN, HOST_TARGET_ROOT, 0},
        // A window id in decimal or hexadecimal, as a separate or attached value; the last target counts.
        TargetCase{{"--window-id", "1234"}, "0x99", HOST_RUN, HOST_TARGET_WINDOW_ID, 1234},
        TargetCase{{"-window-id", "0x1A"}, nullptr, HOST_RUN, HOST_TARGET_WINDOW_ID, 26},
        TargetCase{{"--window-id=0XfFfFfFfF"}, nullptr, HOST_RUN, HOST_TARGET_WINDOW_ID, 0xFFFFFFFFu},
        TargetCase{{"--root", "--window-id", "5"}, nullptr, HOST_RUN, HOST_TARGET_WINDOW_ID, 5},
        TargetCase{{"--window-id", "5", "--window"}, nullptr, HOST_RUN, HOST_TARGET_OWN_WINDOW, 0},
        // Options without a target: the host's window, else a window of its own.
        TargetCase{{"--fps"}, nullptr, HOST_RUN, HOST_TARGET_OWN_WINDOW, 0},
        TargetCase{{"--fps"}, "77", HOST_RUN, HOST_TARGET_WINDOW_ID, 77},
        TargetCase{{"-window"}, "77", HOST_RUN, HOST_TARGET_OWN_WINDOW, 0},
        // Bad ids and values, unknown options and stray arguments are usage errors.
        TargetCase{{"--window-id", "0"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--window-id", "12ab"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--window-id", "0x"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--window-id", "-5"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--window-id", "0x100000000"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--window-id"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--bogus"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--root", "extra"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--root", "/s"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--fps=1"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        // Help and version end the run before anything else, even after another error-free option.
        TargetCase{{"--help"}, nullptr, HOST_PRINT_EXIT, HOST_TARGET_NONE, 0},
        TargetCase{{"--root", "--version"}, nullptr, HOST_PRINT_EXIT, HOST_TARGET_NONE, 0}));

struct ValueCase {
    std::vector<const char*> args;
    HostParseResult result;
    int32_t nDelayUs, nRain, nLeaves, nVolume;
};

class HostValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(HostValues, AreReadAndClampedAsTheDialogStoresThem) {
    const ValueCase& c = GetParam();
    HostOptions options;
    const std::string line = ::testing::PrintToString(c.args);
    if (!ParsesAs(c.args, nullptr, c.result, &options)) return;
    EXPECT_EQ(options.nDelayUs, c.nDelayUs) << line;
    EXPECT_EQ(options.nRain, c.nRain) << line;
    EXPECT_EQ(options.nLeaves, c.nLeaves) << line;
    EXPECT_EQ(options.nVolume, c.nVolume) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Options, HostValues,
    ::testing::Values(ValueCase{{"--root"}, HOST_RUN, 33333, -1, -1, -1},
                      ValueCase{{"--root", "--delay", "0"}, HOST_RUN, 0, -1, -1, -1},
                      ValueCase{{"--root", "-delay", "20000"}, HOST_RUN, 20000, -1, -1, -1},
                      ValueCase{{"--root", "--delay", "99999999999999"}, HOST_RUN, 10000000, -1, -1, -1},
                      ValueCase{{"--root", "--delay", "-1"}, HOST_USAGE_ERROR, 0, 0, 0, 0},
                      ValueCase{{"--root", "--delay", "fast"}, HOST_USAGE_ERROR, 0, 0, 0, 0},
                      ValueCase{{"--root", "--rain", "500", "--leaves", "0", "--volume", "-3"}, HOST_RUN, 33333, 100,
                                1, 1},
                      ValueCase{{"--root", "--rain", "37", "--leaves", "100", "--volume", "64"}, HOST_RUN, 33333, 37,
                                100, 64},
                      ValueCase{{"--root", "--rain", "5", "--no-rain", "--no-leaves"}, HOST_RUN, 33333, 0, 0, -1},
                      ValueCase{{"--root", "--no-rain", "--rain", "5"}, HOST_RUN, 33333, 5, -1, -1},
                      ValueCase{{"--root", "--rain", "5x"}, HOST_USAGE_ERROR, 0, 0, 0, 0},
                      ValueCase{{"--root", "--volume"}, HOST_USAGE_ERROR, 0, 0, 0, 0}));

TEST(HostText, UsageIsOneLineOnErrorAndHelpListsEveryOption) {
    HostOptions options;
    std::string text;
    ASSERT_EQ(Parse({"--frobnicate"}, nullptr, &options, &text), HOST_USAGE_ERROR);
    EXPECT_EQ(text.rfind("fellumbra: ", 0), 0u) << text;
    EXPECT_NE(text.find("--frobnicate"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    // An argument with a line break in it still gives one line.
    ASSERT_EQ(Parse({"--root\nfoo", "x"}, nullptr, &options, &text), HOST_USAGE_ERROR);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    ASSERT_EQ(Parse({"--window-id", "1\n2"}, nullptr, &options, &text), HOST_USAGE_ERROR);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;

    ASSERT_EQ(Parse({"--help"}, nullptr, &options, &text), HOST_PRINT_EXIT);
    for (const char* szOption : {"--root", "--window-id ID", "--window ", "--delay MICROSECONDS", "--fps", "--rain N",
                                 "--no-rain", "--leaves N", "--no-leaves", "--no-reflection", "--clock", "--no-clock",
                                 "--12h", "--sound", "--volume N", "--help", "--version"})
        EXPECT_NE(text.find(szOption), std::string::npos) << szOption;

    ASSERT_EQ(Parse({"--version"}, nullptr, &options, &text), HOST_PRINT_EXIT);
    EXPECT_EQ(text.rfind("fellumbra ", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

TEST(HostOverrides, LieOverTheStoredSettingsAndSoundIsOffUnlessAsked) {
    const SaverSettings stored = {0, 1, 1, 1, 1, 35, 800, 600, 32, 0, 1, 0};
    const SaverSceneSettings storedScene = {1, 1, 50, 1, 50};
    HostOptions options;
    std::string text;

    // Only the target given: the stored settings stay, except the sound.
    ASSERT_EQ(Parse({"--root"}, nullptr, &options, &text), HOST_RUN);
    SaverSettings s = stored;
    SaverSceneSettings scene = storedScene;
    ApplyHostOverrides(options, &s, &scene);
    EXPECT_EQ(s.Music, 0);
    EXPECT_EQ(s.SFX, 0);
    EXPECT_EQ(s.ShowTime, 1);
    EXPECT_EQ(s.MusicVolume, 35);
    EXPECT_EQ(s.ExitOnMouseMove, 1);
    EXPECT_EQ(scene.RainEnable, 1);
    EXPECT_EQ(scene.RainStrenght, 50);
    EXPECT_EQ(scene.WaterReflection, 1);

    ASSERT_EQ(Parse({"--root", "--sound", "--volume", "9", "--no-rain", "--leaves", "7", "--no-reflection",
                     "--no-clock", "--12h", "--fps"},
                    nullptr, &options, &text),
              HOST_RUN);
    s = stored;
    scene = storedScene;
    ApplyHostOverrides(options, &s, &scene);
    EXPECT_EQ(s.Music, 1);
    EXPECT_EQ(s.SFX, 1);
    EXPECT_EQ(s.MusicVolume, 9);
    EXPECT_EQ(s.ShowTime, 0);
    EXPECT_EQ(s.TimeModeAMPM, 1);
    EXPECT_EQ(s.ShowFPS, 1);
    EXPECT_EQ(scene.RainEnable, 0);
    EXPECT_EQ(scene.RainStrenght, 50);
    EXPECT_EQ(scene.LeafeEnable, 1);
    EXPECT_EQ(scene.LeafeStrenght, 7);
    EXPECT_EQ(scene.WaterReflection, 0);

    // Rain given an amount is switched on even when it is stored off.
    ASSERT_EQ(Parse({"--rain", "20", "--clock"}, nullptr, &options, &text), HOST_RUN);
    scene = storedScene;
    scene.RainEnable = 0;
    s = stored;
    s.ShowTime = 0;
    ApplyHostOverrides(options, &s, &scene);
    EXPECT_EQ(scene.RainEnable, 1);
    EXPECT_EQ(scene.RainStrenght, 20);
    EXPECT_EQ(s.ShowTime, 1);
}

}  // namespace

// --quality: auto by default, full (step 0) or a fixed step 0 to 9; anything else is a usage error.
TEST(HostQuality, AutoFullOrAStep) {
    struct Case {
        std::vector<const char*> args;
        HostParseResult result;
        int32_t nQuality;
    } cases[] = {
        {{"--root"}, HOST_RUN, HOST_QUALITY_AUTO},
        {{"--root", "--quality", "auto"}, HOST_RUN, HOST_QUALITY_AUTO},
        {{"--root", "--quality", "full"}, HOST_RUN, 0},
        {{"--root", "--quality", "4"}, HOST_RUN, 4},
        {{"--root", "--quality", "9"}, HOST_RUN, 9},
        {{"--root", "--quality", "full", "--quality", "auto"}, HOST_RUN, HOST_QUALITY_AUTO},
        {{"--root", "--quality", "10"}, HOST_USAGE_ERROR, 0},
        {{"--root", "--quality", "-1"}, HOST_USAGE_ERROR, 0},
        {{"--root", "--quality", "best"}, HOST_USAGE_ERROR, 0},
        {{"--root", "--quality"}, HOST_USAGE_ERROR, 0},
    };
    for (const Case& c : cases) {
        HostOptions options;
        const std::string line = ::testing::PrintToString(c.args);
        if (!ParsesAs(c.args, nullptr, c.result, &options)) continue;
        if (c.result == HOST_RUN) {
            EXPECT_EQ(options.nQuality, c.nQuality) << line;
        }
    }
    std::string text;
    HostOptions options;
    ASSERT_EQ(Parse({"--help"}, nullptr, &options, &text), HOST_PRINT_EXIT);
    EXPECT_NE(text.find("--quality auto|full|N"), std::string::npos) << text;
}

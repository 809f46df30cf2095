// The Unix options of a hosted run: which command lines choose host mode, where the run draws,
// the values it takes, and the overrides it lays over the stored settings.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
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
bool ParsesAs(const std::vector<const char*>& args, const char* szEnv, HostParseResult expected,
              HostOptions* pOptions) {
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
        // A host window variable that is no window id is the host's mistake, said as such.
        TargetCase{{}, "not a window", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{}, "", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{}, "0x", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{}, "-1", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{}, "42 junk", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        // The Win32 switches keep their meaning, whatever the environment says: a single-dash
        // argument that is none of the option names is a switch letter.
        TargetCase{{"/s"}, "0x2a", HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-s"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-S"}, "abc", HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"/p", "0x2a"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-p", "123"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-c:123"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"/a"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-t"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-x"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-preview"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-r"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        TargetCase{{"-"}, nullptr, HOST_NOT_HOSTED, HOST_TARGET_NONE, 0},
        // Every option with one dash as well, as XScreenSaver's hacks take them.
        TargetCase{{"-delay", "20000"}, nullptr, HOST_RUN, HOST_TARGET_OWN_WINDOW, 0},
        TargetCase{{"-fps"}, "0x2a", HOST_RUN, HOST_TARGET_WINDOW_ID, 42},
        TargetCase{{"-rain=5", "-root"}, nullptr, HOST_RUN, HOST_TARGET_ROOT, 0},
        TargetCase{{"-no-clock", "--window-id", "9"}, nullptr, HOST_RUN, HOST_TARGET_WINDOW_ID, 9},
        // The root, unless the host's window is known; the single-dash spellings too.
        TargetCase{{"--root"}, nullptr, HOST_RUN, HOST_TARGET_ROOT, 0},
        TargetCase{{"-root"}, nullptr, HOST_RUN, HOST_TARGET_ROOT, 0},
        TargetCase{{"--root"}, "12345", HOST_RUN, HOST_TARGET_WINDOW_ID, 12345},
        TargetCase{{"--root"}, "0xzz", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"-root"}, "", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--fps"}, "12x", HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        // A target of its own does not read the variable.
        TargetCase{{"--window-id", "5"}, "", HOST_RUN, HOST_TARGET_WINDOW_ID, 5},
        TargetCase{{"--window"}, "abc", HOST_RUN, HOST_TARGET_OWN_WINDOW, 0},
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
        TargetCase{{"--root", "-s"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"-root", "--", "x"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--fps=1"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        TargetCase{{"--wind"}, nullptr, HOST_USAGE_ERROR, HOST_TARGET_NONE, 0},
        // Help and version end the run before anything else, even after another error-free option.
        TargetCase{{"--help"}, nullptr, HOST_PRINT_EXIT, HOST_TARGET_NONE, 0},
        TargetCase{{"--root", "--version"}, nullptr, HOST_PRINT_EXIT, HOST_TARGET_NONE, 0}));

struct ValueCase {
    std::vector<const char*> args;
    HostParseResult result;
    int32_t nDelayUs, nRain, nLeaves, nVolume, nShowTime;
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
    EXPECT_EQ(options.nShowTime, c.nShowTime) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Options, HostValues,
    ::testing::Values(
        ValueCase{{"--root"}, HOST_RUN, 33333, -1, -1, -1, -1},
        ValueCase{{"--root", "--delay", "0"}, HOST_RUN, 0, -1, -1, -1, -1},
        ValueCase{{"--root", "-delay", "20000"}, HOST_RUN, 20000, -1, -1, -1, -1},
        ValueCase{{"--root", "--delay", "99999999999999"}, HOST_RUN, 10000000, -1, -1, -1, -1},
        ValueCase{{"--root", "--delay", "-1"}, HOST_USAGE_ERROR, 0, 0, 0, 0, 0},
        ValueCase{{"--root", "--delay", "fast"}, HOST_USAGE_ERROR, 0, 0, 0, 0, 0},
        ValueCase{{"--root", "--rain", "500", "--leaves", "0", "--volume", "-3"}, HOST_RUN, 33333, 100, 1, 1, -1},
        ValueCase{{"--root", "--rain", "37", "--leaves", "100", "--volume", "64"}, HOST_RUN, 33333, 37, 100, 64, -1},
        ValueCase{{"--root", "--rain", "5", "--no-rain", "--no-leaves"}, HOST_RUN, 33333, 0, 0, -1, -1},
        // An explicit "no" wins over an amount or "on" in either order.
        ValueCase{{"--root", "--no-rain", "--rain", "5"}, HOST_RUN, 33333, 0, -1, -1, -1},
        ValueCase{{"-root", "-no-rain", "-rain", "89", "-no-leaves", "-leaves=3"}, HOST_RUN, 33333, 0, 0, -1, -1},
        ValueCase{{"--leaves", "3", "--no-leaves", "--rain=7"}, HOST_RUN, 33333, 7, 0, -1, -1},
        ValueCase{{"--no-clock", "--clock"}, HOST_RUN, 33333, -1, -1, -1, 0},
        ValueCase{{"--clock", "-no-clock"}, HOST_RUN, 33333, -1, -1, -1, 0},
        ValueCase{{"--clock"}, HOST_RUN, 33333, -1, -1, -1, 1},
        ValueCase{{"-delay", "20000", "-fps"}, HOST_RUN, 20000, -1, -1, -1, -1},
        ValueCase{{"--root", "--rain", "5x"}, HOST_USAGE_ERROR, 0, 0, 0, 0, 0},
        ValueCase{{"--root", "--volume"}, HOST_USAGE_ERROR, 0, 0, 0, 0, 0}));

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

// Every command line XScreenSaver's settings dialog can make from the installed options file:
// each box checked or not, each slider at its default (left out) or moved, each choice of a list.
// The dialog writes the arguments in the file's order, so an unchecked box comes before its
// moved slider ("--no-rain --rain 89"); the run must still have what the dialog shows.
struct DialogWidget {
    std::string kind, id;  // "boolean", "number" or "select"
    std::map<std::string, std::string> attrs;
    std::vector<std::map<std::string, std::string>> options;  // of a select
};

std::map<std::string, std::string> Attributes(const std::string& text) {
    std::map<std::string, std::string> attrs;
    static const std::regex attr(R"re(([\w-]+)="([^"]*)")re");
    for (std::sregex_iterator it(text.begin(), text.end(), attr), end; it != end; ++it) attrs[(*it)[1]] = (*it)[2];
    return attrs;
}

std::vector<DialogWidget> ReadDialogWidgets(const std::string& xml) {
    std::vector<DialogWidget> widgets;
    static const std::regex widget(R"re(<(boolean|number)\b([^>]*)/>|<select\b([^>]*)>([\s\S]*?)</select>)re");
    static const std::regex option(R"re(<option\b([^>]*)/>)re");
    for (std::sregex_iterator it(xml.begin(), xml.end(), widget), end; it != end; ++it) {
        DialogWidget w;
        if ((*it)[1].matched) {
            w.kind = (*it)[1];
            w.attrs = Attributes((*it)[2]);
        } else {
            w.kind = "select";
            w.attrs = Attributes((*it)[3]);
            const std::string body = (*it)[4];
            for (std::sregex_iterator o(body.begin(), body.end(), option); o != end; ++o)
                w.options.push_back(Attributes((*o)[1]));
        }
        w.id = w.attrs["id"];
        widgets.push_back(w);
    }
    return widgets;
}

// The words of an option template such as "--rain %", with the value put in.
void AddArguments(const std::string& pattern, const std::string& value, std::vector<std::string>* pArgs) {
    std::istringstream in(pattern);
    for (std::string word; in >> word;) {
        const size_t at = word.find('%');
        if (at != std::string::npos) word.replace(at, 1, value);
        pArgs->push_back(word);
    }
}

TEST(HostDialog, EveryCommandLineOfTheOptionsFileRunsAsTheDialogShowsIt) {
    std::ifstream in(FELLUMBRA_OPTIONS_XML);
    ASSERT_TRUE(in) << FELLUMBRA_OPTIONS_XML;
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<DialogWidget> widgets = ReadDialogWidgets(xml);
    const size_t nCommand = xml.find("<command");
    ASSERT_NE(nCommand, std::string::npos);
    const auto command = Attributes(xml.substr(nCommand, xml.find('>', nCommand) - nCommand));
    ASSERT_EQ(command.at("arg"), "--root");

    // Each widget's states: a boolean two, a slider two (default, moved), a list one per choice.
    std::vector<size_t> states;
    for (const DialogWidget& w : widgets) {
        ASSERT_FALSE(w.id.empty()) << w.kind;
        states.push_back(w.kind == "select" ? w.options.size() : 2);
    }
    std::vector<size_t> pick(widgets.size(), 0);
    size_t nLines = 0;
    for (;;) {
        std::vector<std::string> args = {"--root"};
        std::map<std::string, bool> checked;   // a box's state
        std::map<std::string, int32_t> moved;  // a moved slider's value as passed
        for (size_t i = 0; i < widgets.size(); ++i) {
            const DialogWidget& w = widgets[i];
            const auto attr = [&](const char* sz) { return w.attrs.count(sz) ? w.attrs.at(sz) : std::string(); };
            if (w.kind == "boolean") {
                // A box with arg-unset is checked by default; one with only arg-set is not. Each
                // passes its argument in the state that differs from the default.
                const bool bDefaultOn = !attr("arg-unset").empty();
                const bool bChecked = bDefaultOn == (pick[i] == 0);
                checked[w.id] = bChecked;
                if (bChecked && !bDefaultOn) AddArguments(attr("arg-set"), "", &args);
                if (!bChecked && bDefaultOn) AddArguments(attr("arg-unset"), "", &args);
            } else if (w.kind == "number") {
                if (pick[i] == 1) {
                    const long nLow = std::stol(attr("low")), nHigh = std::stol(attr("high"));
                    long nValue = nLow + (nHigh - nLow) * 89 / 100;
                    if (nValue == std::stol(attr("default"))) ++nValue;
                    if (attr("convert") == "invert") nValue = nLow + nHigh - nValue;
                    moved[w.id] = static_cast<int32_t>(nValue);
                    AddArguments(attr("arg"), std::to_string(nValue), &args);
                }
            } else {
                const auto& option = w.options[pick[i]];
                if (option.count("arg-set")) AddArguments(option.at("arg-set"), "", &args);
            }
        }

        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        HostOptions options;
        std::string text;
        const std::string line = ::testing::PrintToString(args);
        ASSERT_EQ(Parse(argv, "0x2a", &options, &text), HOST_RUN) << line << " " << text;
        EXPECT_EQ(options.target, HOST_TARGET_WINDOW_ID) << line;
        const auto amount = [&](const char* szBox, const char* szSlider) {
            return !checked.at(szBox) ? 0 : moved.count(szSlider) ? moved.at(szSlider) : -1;
        };
        EXPECT_EQ(options.nDelayUs, moved.count("delay") ? moved.at("delay") : 33333) << line;
        EXPECT_EQ(options.nRain, amount("rain", "rainamount")) << line;
        EXPECT_EQ(options.nLeaves, amount("leaves", "leafamount")) << line;
        EXPECT_EQ(options.nReflection, checked.at("reflection") ? -1 : 0) << line;
        EXPECT_EQ(options.nShowTime, checked.at("clock") ? -1 : 0) << line;
        EXPECT_EQ(options.nTimeModeAMPM, checked.at("twelve") ? 1 : -1) << line;
        EXPECT_EQ(options.nShowFPS, checked.at("showfps") ? 1 : -1) << line;
        EXPECT_EQ(options.nSound, checked.at("sound") ? 1 : 0) << line;
        EXPECT_EQ(options.nVolume, moved.count("volume") ? moved.at("volume") : -1) << line;
        if (::testing::Test::HasFailure()) return;
        ++nLines;

        // The next combination, as an odometer over the widgets' states.
        size_t i = 0;
        while (i < pick.size() && ++pick[i] == states[i]) pick[i++] = 0;
        if (i == pick.size()) break;
    }
    EXPECT_GE(nLines, size_t{1} << 11);
}

// --quality: auto by default, full (step 0) or a fixed step 0 to 10; anything else is a usage error.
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
        {{"--root", "--quality", "10"}, HOST_RUN, 10},
        {{"--root", "--quality", "full", "--quality", "auto"}, HOST_RUN, HOST_QUALITY_AUTO},
        {{"--root", "--quality", "11"}, HOST_USAGE_ERROR, 0},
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

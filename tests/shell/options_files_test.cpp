// The installed descriptions of the Unix options agree with the settings table and the parser:
// XScreenSaver's options file (each argument, slider range and default, each box's default state)
// and the manual page's option list (every option, its argument and an amount's range), and the
// README names every option of a setting.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/SettingsTable.h"
#include "shell/HostOptions.h"
#include "support/FileText.h"

namespace {

// Borrowed pointers into kSettingRows; nothing here owns them. TableOptions binds its loop
// variables by reference so that these are the addresses of the table's own elements; loops by
// value would leave them dangling.
struct TableOption {
    const SettingRow* pRow;
    const SettingHostOption* pOption;
};

// Keys are the names without the leading dashes, so a caller cuts two characters off "--name"
// before looking it up.
std::map<std::string, TableOption> TableOptions() {
    std::map<std::string, TableOption> options;
    for (const SettingRow& row : kSettingRows)
        for (const SettingHostOption& option : row.options)
            if (option.action != HOST_OPTION_NONE) {
                // On a repeated name emplace keeps the first entry and returns false in second, so
                // the clash is reported and the map stays usable for the rest of the test.
                EXPECT_TRUE(options.emplace(option.szName, TableOption{&row, &option}).second)
                    << "two rows give --" << option.szName;
            }
    return options;
}

// What a hosted run does with the setting when the option is not given: the override's own
// start value where it applies one (sound stays off), else the stored default.
int32_t HostedDefault(const SettingRow& row) {
    // A default-constructed SettingOverrides holds the start value of each override, and the row's
    // member pointer picks its own. With OVERRIDE_VALUE, a start of 0 beats a stored default of 1,
    // while a negative start falls back to nDefault.
    const int32_t nOverride = SettingOverrides{}.*row.pOverride;
    return row.overrideRule == OVERRIDE_VALUE && nOverride >= 0 ? nOverride : row.nDefault;
}

HostParseResult Parse(std::vector<std::string> args, std::string* pText) {
    // The program name fills argv[0]. The vector is taken by value, so neither this insertion nor
    // a parser writing through argv touches the caller's words.
    args.insert(args.begin(), "fellumbra");
    std::vector<char*> argv;
    // Pointers are collected only after the insertion, which may move the strings. They point into
    // args, which therefore has to stay unchanged until the parser returns.
    for (std::string& s : args) argv.push_back(s.data());
    // The closing null is not counted: two words give an argc of 3 and four pointers.
    argv.push_back(nullptr);
    HostOptions options;
    return ParseHostCommandLine(static_cast<int>(args.size()), argv.data(), nullptr, &options, pText);
}

// Turns the inside of a tag into a name-to-value map: low="0" high="9" gives two entries. Only
// double-quoted values are recognised, and of a repeated attribute the last one wins.
std::map<std::string, std::string> Attributes(const std::string& strTag) {
    std::map<std::string, std::string> attrs;
    static const std::regex attr(R"re(([\w-]+)="([^"]*)")re");
    for (std::sregex_iterator it(strTag.begin(), strTag.end(), attr), end; it != end; ++it) attrs[(*it)[1]] = (*it)[2];
    return attrs;
}

// Splits at runs of white space, so an empty or blank string gives an empty vector.
std::vector<std::string> Words(const std::string& str) {
    std::istringstream in(str);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

TEST(OptionsFiles, XScreenSaverOptionsAgreeWithTheTableAndTheParser) {
    const auto table = TableOptions();
    const std::string xml = ReadAll(FELLUMBRA_OPTIONS_XML);
    ASSERT_FALSE(xml.empty()) << FELLUMBRA_OPTIONS_XML;
    // Closing tags do not match, as the kind has to follow the angle bracket directly. The
    // attribute part may run over line breaks and ends at the first closing bracket.
    static const std::regex tag(R"re(<(boolean|number|option)\b([^>]*)>)re");
    size_t nChecked = 0;
    for (std::sregex_iterator it(xml.begin(), xml.end(), tag), end; it != end; ++it) {
        const std::string strKind = (*it)[1];
        // Looked up with operator[] below, so a missing attribute reads as an empty string;
        // std::stol then throws, which also fails the test.
        auto attrs = Attributes((*it)[2]);
        for (const char* szAttr : {"arg", "arg-set", "arg-unset"}) {
            if (!attrs.count(szAttr)) continue;
            const std::vector<std::string> words = Words(attrs[szAttr]);
            SCOPED_TRACE(attrs[szAttr]);
            ASSERT_FALSE(words.empty());
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test. It also guarantees the two characters that substr(2) removes.
            ASSERT_EQ(words[0].rfind("--", 0), 0u);
            const bool bSlider = strKind == "number";
            ++nChecked;
            const auto found = table.find(words[0].substr(2));
            if (found == table.end()) {
                // An option of the run itself: the parser takes it at both ends of a slider.
                std::vector<std::string> args = words;
                for (const char* szEnd : {"low", "high"}) {
                    // The slider's end replaces the second word, the placeholder. For a box the
                    // words stay as they are and are simply parsed twice.
                    if (bSlider) args[1] = attrs[szEnd];
                    std::string text;
                    EXPECT_EQ(Parse(args, &text), HOST_RUN) << text;
                }
                if (words[0] == "--delay") {
                    // The delay has no row in the settings table, so its default is compared with
                    // that of a fresh HostOptions.
                    EXPECT_EQ(std::stol(attrs["default"]), HostOptions{}.nDelayUs);
                }
                continue;
            }
            const SettingRow& row = *found->second.pRow;
            const SettingHostOption& option = *found->second.pOption;
            // Compares two truths: a lone "%" has to follow the name exactly when the table gives
            // the option an argument.
            EXPECT_EQ(words.size() == 2 && words[1] == "%", option.szArgument != nullptr);
            if (bSlider) {
                EXPECT_EQ(std::stol(attrs["low"]), row.nLow);
                EXPECT_EQ(std::stol(attrs["high"]), row.nHigh);
                EXPECT_EQ(std::stol(attrs["default"]), row.nDefault);
            } else {
                // A box is ticked by default exactly when the run has the setting on without the
                // option, and its option gives the other state.
                const bool bTickedByDefault = std::string(szAttr) == "arg-unset";
                EXPECT_EQ(HostedDefault(row) != 0, bTickedByDefault) << row.szField;
                // An "off" option gives 0 whatever its nValue holds. For a box with arg-unset the
                // option must therefore give 0, and for one with arg-set something other than 0.
                const int32_t nGives = option.action == HOST_OPTION_OFF ? 0 : option.nValue;
                EXPECT_TRUE(option.action == HOST_OPTION_OFF || option.action == HOST_OPTION_SET);
                EXPECT_EQ(nGives != 0, !bTickedByDefault);
            }
        }
    }
    // Without a floor the test would pass when the pattern matches nothing. The count is of
    // arguments, not of tags.
    EXPECT_GE(nChecked, 10u);
}

TEST(OptionsFiles, ManualPageListsEveryOptionWithItsArgumentAndRange) {
    const auto table = TableOptions();
    std::string page = ReadAll(FELLUMBRA_MANUAL_PAGE);
    ASSERT_FALSE(page.empty()) << FELLUMBRA_MANUAL_PAGE;
    // Manual page source writes the dashes as "\-". They become plain ones before any search, so
    // that "\-\-delay" is found as "--delay".
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    const size_t nSynopsis = page.find(".SH SYNOPSIS"), nOptions = page.find(".SH OPTIONS");
    ASSERT_NE(nSynopsis, std::string::npos);
    ASSERT_NE(nOptions, std::string::npos);
    // The search for the next heading starts one character on, or it would find this heading
    // again. In the last section find returns npos, and substr then stops at the end of the page.
    const std::string synopsis = page.substr(nSynopsis, page.find(".SH", nSynopsis + 1) - nSynopsis);
    const std::string list = page.substr(nOptions, page.find(".SH", nOptions + 1) - nOptions);

    // Each entry: ".TP", the line naming its options, then its text up to the next entry.
    static const std::regex entry(R"(\.TP\n([^\n]*)\n([\s\S]*?)(?=\.TP|\.PP|$))");
    // Group 1 is the name without dashes. Group 2 matches only if white space, a closing quote and
    // the start of another word follow, as in "--delay " usec; its presence marks an option with
    // an argument.
    static const std::regex name(R"(--([a-z0-9][a-z0-9-]*)(\s+"\s+[a-z\\])?)");
    std::set<std::string> listed;
    for (std::sregex_iterator e(list.begin(), list.end(), entry), end; e != end; ++e) {
        const std::string strHead = (*e)[1], strBody = (*e)[2];
        // One head line may name several options, each checked against the same body. The
        // default-constructed end serves both loops, as it marks the end of any such sequence.
        for (std::sregex_iterator n(strHead.begin(), strHead.end(), name); n != end; ++n) {
            const std::string strName = (*n)[1];
            const bool bArgument = (*n)[2].matched;
            SCOPED_TRACE(strHead);
            listed.insert(strName);
            std::string text;
            // The result is ignored on purpose: "1" is only a probe and need not be acceptable to
            // each option. What counts is that the message does not complain about the name or
            // about a missing or surplus value.
            Parse(bArgument ? std::vector<std::string>{"--" + strName, "1"} : std::vector<std::string>{"--" + strName},
                  &text);
            EXPECT_EQ(text.find("unknown option"), std::string::npos) << text;
            EXPECT_EQ(text.find("takes no value"), std::string::npos) << text;
            EXPECT_EQ(text.find("needs a value"), std::string::npos) << text;
            const auto found = table.find(strName);
            if (found == table.end()) continue;
            const SettingRow& row = *found->second.pRow;
            EXPECT_EQ(bArgument, found->second.pOption->szArgument != nullptr);
            if (found->second.pOption->action == HOST_OPTION_AMOUNT) {
                // With limits of 0 and 100 the body has to contain the words "0 to 100".
                EXPECT_NE(strBody.find(std::to_string(row.nLow) + " to " + std::to_string(row.nHigh)),
                          std::string::npos)
                    << strBody;
            }
        }
    }
    // The opposite direction: the loop above starts from the page and cannot notice an option that
    // the page leaves out.
    for (const auto& [strName, option] : table) {
        EXPECT_TRUE(listed.count(strName)) << "--" << strName << " is not in the option list";
        EXPECT_NE(synopsis.find("--" + strName), std::string::npos) << "--" << strName << " is not in the synopsis";
    }
    // These have no table row, so the loop over the table does not ask for them.
    EXPECT_TRUE(listed.count("delay") && listed.count("root") && listed.count("help"));
}

TEST(OptionsFiles, ReadmeNamesEveryOptionOfASetting) {
    const std::string readme = ReadAll(FELLUMBRA_README);
    ASSERT_FALSE(readme.empty()) << FELLUMBRA_README;
    for (const auto& [strName, option] : TableOptions()) {
        std::string strSpelt = "--" + strName;
        if (option.pOption->szArgument != nullptr) strSpelt += std::string(" ") + option.pOption->szArgument;
        // The backticks on both sides make the match exact: `--name` is not satisfied by
        // `--name-more`, and an option with an argument must be shown together with it.
        EXPECT_NE(readme.find("`" + strSpelt + "`"), std::string::npos) << strSpelt;
    }
}

}  // namespace

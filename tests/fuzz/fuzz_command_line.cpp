// The command line over any text: ParseCommandLine gives a mode in range and a window handle
// only where a mode takes one; the same bytes, split at blanks into arguments (the first word as
// the program, a word after a NUL byte as $XSCREENSAVER_WINDOW), go through the Unix options of
// host mode, whose results stay in range and whose messages are single lines.
#include <string>
#include <vector>

#include "SaverCoreFixture.h"
#include "settings/Settings.h"
#include "shell/HostOptions.h"

namespace {

void CheckHostOptions(const std::string& strInput) {
    const size_t nNul = strInput.find('\0');
    const std::string strLine = strInput.substr(0, nNul);
    const std::string strEnv = nNul == std::string::npos ? "" : strInput.substr(nNul + 1);
    std::vector<std::string> words;
    size_t nStart = 0;
    while (nStart <= strLine.size()) {
        size_t nEnd = strLine.find(' ', nStart);
        if (nEnd == std::string::npos) nEnd = strLine.size();
        words.push_back(strLine.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    HostOptions options;
    std::string strText;
    const HostParseResult result =
        ParseHostCommandLine(static_cast<int>(words.size()), argv.data(),
                             nNul == std::string::npos ? nullptr : strEnv.c_str(), &options, &strText);
    switch (result) {
    case HOST_NOT_HOSTED:
        if (options.target != HOST_TARGET_NONE) __builtin_trap();
        break;
    case HOST_RUN: {
        if (options.target == HOST_TARGET_NONE || options.target > HOST_TARGET_OWN_WINDOW) __builtin_trap();
        if (options.target == HOST_TARGET_WINDOW_ID && (options.nWindowId == 0 || options.nWindowId > 0xFFFFFFFFu))
            __builtin_trap();
        if (options.nDelayUs < 0 || options.nDelayUs > 10000000) __builtin_trap();
        for (int32_t n : {options.nRain, options.nLeaves, options.nVolume})
            if (n < -1 || n > 100) __builtin_trap();
        SaverSettings settings = {};
        SaverSceneSettings scene = {1, 1, 50, 1, 50};
        ApplyHostOverrides(options, &settings, &scene);
        if (scene.RainStrenght < 1 || scene.RainStrenght > 100 || scene.LeafeStrenght < 1 || scene.LeafeStrenght > 100)
            __builtin_trap();
        break;
    }
    case HOST_PRINT_EXIT:
        if (strText.empty()) __builtin_trap();
        break;
    case HOST_USAGE_ERROR:
        if (strText.empty() || strText.find('\n') != strText.size() - 1) __builtin_trap();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static TestCore* s_pCore = new TestCore;
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    const std::string strLine = strInput.substr(0, strInput.find('\0'));
    s_pCore->m_hArgWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(7));
    const SaverMode mode = s_pCore->ParseCommandLine(strLine.c_str());
    if (mode < MODE_CONFIG || mode > MODE_PASSWORD) __builtin_trap();
    if ((mode == MODE_SAVER || mode == MODE_WINDOWED) && s_pCore->m_hArgWnd != nullptr) __builtin_trap();
    CheckHostOptions(strInput);
    return 0;
}

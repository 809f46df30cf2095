// ParseCommandLine over any text: a mode in range, and a window handle only where a mode takes one.
#include <string>

#include "SaverCoreFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static TestCore* s_pCore = new TestCore;
    const std::string strLine(reinterpret_cast<const char*>(pData), nSize);
    s_pCore->m_hArgWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(7));
    const SaverMode mode = s_pCore->ParseCommandLine(strLine.c_str());
    if (mode < MODE_CONFIG || mode > MODE_PASSWORD) __builtin_trap();
    if ((mode == MODE_SAVER || mode == MODE_WINDOWED) && s_pCore->m_hArgWnd != nullptr) __builtin_trap();
    return 0;
}

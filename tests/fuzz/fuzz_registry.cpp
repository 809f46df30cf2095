// The settings file of the registry store: whatever a file holds is read leniently, and what the
// writer makes of the result reads back to the same text. Reading must take time and memory in
// proportion to the input: the written text may not outgrow what was read by more than the line
// ends it normalises, and each input must parse within a fixed budget per byte.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/win32/registry_store.h"

namespace {

// Generous for a sanitizer build on a loaded machine, and still far below what a parse that is
// quadratic in the number of lines or keys takes on inputs of a few hundred kilobytes.
constexpr double kBudgetFixedMs = 50.0;
constexpr double kBudgetPerByteUs = 4.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const auto tStart = std::chrono::steady_clock::now();
    RegistryStore::Hive hive;
    const bool bRead = RegistryStore::ParseText(reinterpret_cast<const char*>(pData), nSize, &hive);
    std::string strText;
    if (!bRead) {
        if (!hive.keys.empty()) __builtin_trap();
    } else {
        strText = RegistryStore::FormatText(hive);
        // Every line gains at most a CR and the header's and sections' blank lines two bytes each.
        if (strText.size() > 3 * nSize + 64) {
            std::fprintf(stderr, "%zu bytes read became %zu bytes written\n", nSize, strText.size());
            __builtin_trap();
        }
    }
    const double fMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count();
    if (fMs > kBudgetFixedMs + kBudgetPerByteUs * double(nSize) / 1000.0) {
        std::fprintf(stderr, "%zu bytes took %.1f ms\n", nSize, fMs);
        __builtin_trap();
    }
    if (!bRead) return 0;
    RegistryStore::Hive again;
    if (!RegistryStore::ParseText(strText.data(), strText.size(), &again)) __builtin_trap();
    if (RegistryStore::FormatText(again) != strText) __builtin_trap();
    return 0;
}

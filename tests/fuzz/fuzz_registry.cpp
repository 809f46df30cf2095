// The settings file of the registry store: whatever a file holds is read leniently, and what the
// writer makes of the result reads back to the same text. Reading must take time and memory in
// proportion to the input: the written text may not outgrow what was read by more than the line
// ends it normalises, and the processor time of each parse may not exceed a fixed multiple of a
// pass over the same bytes that is linear by construction, measured in the same run. Both are
// processor time of this thread, so the check does not depend on what else the machine runs.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/win32/registry_store.h"

namespace {

// How much more a parse may cost than the linear pass over its input plus the fixed allowance.
// Honest inputs stay below a fifth of it (keys that imply parents cost most per byte); a reader
// that searches values one by one exceeds it fifteenfold on the 20,000-value seed.
constexpr double kMargin = 40.0;
// The reader may add up to 1 MB of implied key paths to any file, however small: the allowance is
// a linear pass over that much text.
constexpr size_t kAllowanceBytes = size_t(1) << 20;

uint64_t ThreadCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Linear by construction: each line copied with its letters lowered and hashed into a set, the
// work the reader does for every key and value name it keeps.
uint64_t LinearPassNs(std::string_view text) {
    const uint64_t nStart = ThreadCpuNs();
    std::unordered_set<std::string> lines;
    size_t nAt = 0;
    while (nAt < text.size()) {
        size_t nEnd = text.find('\n', nAt);
        if (nEnd == std::string_view::npos) nEnd = text.size();
        std::string line(text.substr(nAt, nEnd - nAt));
        for (char& c : line)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        lines.insert(std::move(line));
        nAt = nEnd + 1;
    }
    return ThreadCpuNs() - nStart;
}

const std::string& AllowanceText() {
    static const std::string s_text = [] {
        // Lines as long as the key paths that make up most of it.
        std::string text;
        for (int i = 0; text.size() < kAllowanceBytes; ++i) {
            std::string line = "[HKEY_CURRENT_USER\\Software\\" + std::to_string(i);
            while (line.size() < 2048) line += "\\Key";
            text += line + "]\r\n";
        }
        return text;
    }();
    return s_text;
}

template <typename F>
uint64_t Fastest(int nRuns, F run) {
    uint64_t nBest = UINT64_MAX;
    for (int i = 0; i < nRuns; ++i) nBest = std::min<uint64_t>(nBest, run());
    return nBest;
}

// A parse and a format of the text, in processor time; the text written goes to *pOut.
uint64_t ReadAndWriteNs(const uint8_t* pData, size_t nSize, bool* pbRead, std::string* pOut) {
    const uint64_t nStart = ThreadCpuNs();
    RegistryStore::Hive hive;
    *pbRead = RegistryStore::ParseText(reinterpret_cast<const char*>(pData), nSize, &hive);
    if (!*pbRead && !hive.keys.empty()) __builtin_trap();
    pOut->clear();
    if (*pbRead) *pOut = RegistryStore::FormatText(hive);
    return ThreadCpuNs() - nStart;
}

// The linear pass over the allowance and over one byte of typical text, measured at the start
// and again whenever a parse looks too slow.
struct Reference {
    double fAllowanceNs = 0;
    double fPerByteNs = 0;
    void Measure() {
        fAllowanceNs = double(Fastest(3, [] { return LinearPassNs(AllowanceText()); }));
        fPerByteNs = fAllowanceNs / double(AllowanceText().size());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static Reference s_Reference = [] {
        Reference r;
        r.Measure();
        return r;
    }();
    bool bRead = false;
    std::string strText;
    uint64_t nParseNs = ReadAndWriteNs(pData, nSize, &bRead, &strText);
    // Every line gains at most a CR and the header's and sections' blank lines two bytes each.
    if (bRead && strText.size() > 3 * nSize + 64) {
        std::fprintf(stderr, "%zu bytes read became %zu bytes written\n", nSize, strText.size());
        __builtin_trap();
    }
    if (double(nParseNs) > kMargin * (s_Reference.fAllowanceNs + s_Reference.fPerByteNs * double(nSize))) {
        // Too slow against the first measurement: measure both again now, on this input, and
        // take the fastest of a few runs of each, so that a moment of contention cannot decide.
        s_Reference.Measure();
        const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
        const double fLinearNs = double(Fastest(3, [&] { return LinearPassNs(input); }));
        const double fBudgetNs = kMargin * (s_Reference.fAllowanceNs + fLinearNs);
        // A parse far beyond it is not worth a second run.
        if (double(nParseNs) > fBudgetNs && double(nParseNs) < 4 * fBudgetNs) {
            std::string strAgain;
            nParseNs = std::min(nParseNs, ReadAndWriteNs(pData, nSize, &bRead, &strAgain));
        }
        if (double(nParseNs) > fBudgetNs) {
            std::fprintf(stderr,
                         "%zu bytes took %.1f ms of processor time to read and write, more than %.0f times the "
                         "%.2f ms of a linear pass over them and the %.2f ms allowance\n",
                         nSize, double(nParseNs) / 1e6, kMargin, fLinearNs / 1e6, s_Reference.fAllowanceNs / 1e6);
            __builtin_trap();
        }
    }
    if (!bRead) return 0;
    RegistryStore::Hive again;
    if (!RegistryStore::ParseText(strText.data(), strText.size(), &again)) __builtin_trap();
    if (RegistryStore::FormatText(again) != strText) __builtin_trap();
    return 0;
}

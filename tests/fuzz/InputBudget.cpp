// Every input of a fuzz target runs under a budget of processor time, not of wall-clock time: an
// input is stopped as a hang only when it keeps the processor busy that long itself, however many
// other processes share the machine. The targets' own entry is wrapped at link time
// (--wrap=LLVMFuzzerTestOneInput), so every target gets the budget without a line of its own.
// libFuzzer's -timeout (wall clock) stays as a distant backstop for an input that waits idle.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

namespace {

// Far above the slowest honest input seen (a small JPEG that declares a large picture takes 6 s
// to decode and compress in the sanitizer build), far below what a loop that never ends costs.
constexpr long kBudgetSeconds = 20;

void OnBudgetSpent(int) {
    static const char kText[] = "an input took more than 20 s of processor time\n";
    if (write(STDERR_FILENO, kText, sizeof(kText) - 1) < 0) {
    }
    __builtin_trap();
}

void Arm(long nSeconds) {
    itimerval timer = {};
    timer.it_value.tv_sec = nSeconds;
    setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const bool s_bInstalled = [] {
        struct sigaction action = {};
        action.sa_handler = OnBudgetSpent;
        return sigaction(SIGPROF, &action, nullptr) == 0;
    }();
    if (s_bInstalled) Arm(kBudgetSeconds);
    const int nResult = __real_LLVMFuzzerTestOneInput(pData, nSize);
    if (s_bInstalled) Arm(0);
    return nResult;
}

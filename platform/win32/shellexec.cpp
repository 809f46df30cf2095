// The shell launch: "open" hands the address to xdg-open as its single argument, never to a shell.
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "win32_window.h"

extern char** environ;

namespace {
constexpr uintptr_t kLaunched = 42;       // any value above 32 means success
constexpr uintptr_t kFileNotFound = 2;    // ERROR_FILE_NOT_FOUND
constexpr uintptr_t kNoAssociation = 31;  // SE_ERR_NOASSOC
constexpr uintptr_t kOutOfResources = 0;
}  // namespace

HINSTANCE WINAPI ShellExecuteA(HWND /*hwnd*/, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR /*lpParameters*/,
                               LPCSTR /*lpDirectory*/, INT /*nShowCmd*/) {
    if (lpOperation && *lpOperation && strcasecmp(lpOperation, "open") != 0)
        return reinterpret_cast<HINSTANCE>(kNoAssociation);
    if (!lpFile || !*lpFile) return reinterpret_cast<HINSTANCE>(kFileNotFound);
    char szProgram[] = "xdg-open";
    char* argv[] = {szProgram, const_cast<char*>(lpFile), nullptr};
    pid_t pid = 0;
    int nError = posix_spawnp(&pid, szProgram, nullptr, nullptr, argv, environ);
    if (nError != 0) return reinterpret_cast<HINSTANCE>(nError == ENOENT ? kFileNotFound : kOutOfResources);
    // Reap the launcher when it ends, without making the caller wait for it.
    std::thread([pid] {
        int nStatus = 0;
        while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return reinterpret_cast<HINSTANCE>(kLaunched);
}

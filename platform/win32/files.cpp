// Temporary files and plain file handles: what the audio library's temporary copy needs.
// A temporary file made by GetTempFileNameA lives in memory (an anonymous file, or an unnamed one
// in the temporary folder where the system has no anonymous files): its name is reserved in this
// process only and nothing with that name ever appears on disk, so no other user can swap what is
// behind the name, a noexec temporary folder does not matter, and a killed run leaves nothing.
// Every call given that name (CreateFileA, WriteFile, LoadLibraryA, DeleteFileA) goes to that
// file through its descriptor. Handles of other files wrap plain descriptors.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "win32.h"
#include "win32_private.h"
#include "win32_testhooks.h"

namespace {

struct FileHandle {
    int fd;
};

// Handles this file has handed out, so CloseHandle and WriteFile reject anything else; and the
// temporary files in memory, by name.
std::mutex g_HandleLock;
std::set<FileHandle*> g_Handles;
std::map<std::string, int> g_MemoryFiles;
bool g_bAnonymousFiles = true;

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// A file with no name: anonymous memory where the system has it (executable, for a library),
// else an unnamed file in the folder. -1 on failure.
int MakeUnnamedFile(const std::string& dir, const char* szTag) {
    if (g_bAnonymousFiles) {
        int fd = memfd_create(szTag, MFD_CLOEXEC | MFD_EXEC);
        if (fd < 0 && errno == EINVAL) fd = memfd_create(szTag, MFD_CLOEXEC);  // a kernel before MFD_EXEC
        if (fd >= 0) return fd;
    }
    return open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

int MemoryFileLocked(const char* szName) {
    auto it = g_MemoryFiles.find(szName);
    return it == g_MemoryFiles.end() ? -1 : it->second;
}

FileHandle* NewHandle(int fd) {
    auto* pHandle = new FileHandle{fd};
    g_Handles.insert(pHandle);
    return pHandle;
}

FileHandle* LookUp(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_HandleLock);
    auto it = g_Handles.find(static_cast<FileHandle*>(h));
    return it == g_Handles.end() ? nullptr : *it;
}

DWORD ErrorFromErrno(int nErr) {
    switch (nErr) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST: return ERROR_ACCESS_DENIED;
    default: return static_cast<DWORD>(nErr);
    }
}

}  // namespace

namespace {

// A folder the caller can create files in.
bool UsableFolder(const char* szDir) {
    struct stat st;
    return stat(szDir, &st) == 0 && S_ISDIR(st.st_mode) && access(szDir, W_OK | X_OK) == 0;
}

}  // namespace

// $TMPDIR when it names a folder that can take files, else /tmp, as the C library chooses: a
// TMPDIR left pointing at a removed or read-only folder does not cost the program its sound.
DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    const char* szDir = getenv("TMPDIR");
    std::string dir = (szDir != nullptr && szDir[0] == '/' && UsableFolder(szDir)) ? szDir : "/tmp";
    if (dir.back() != '/') dir += '/';
    if (lpBuffer == nullptr || nBufferLength < dir.size() + 1) return static_cast<DWORD>(dir.size() + 1);
    memcpy(lpBuffer, dir.c_str(), dir.size() + 1);
    return static_cast<DWORD>(dir.size());
}

// With uUnique 0 this creates the file, empty and readable by its owner only, under a name no
// other process holds: <path><up to three prefix characters><six random characters>.tmp.
UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
    if (lpPathName == nullptr || lpTempFileName == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string name = lpPathName;
    if (!name.empty() && name.back() != '/') name += '/';
    if (lpPrefixString != nullptr) name.append(lpPrefixString, strnlen(lpPrefixString, 3));
    if (uUnique != 0) {
        // The caller's own number: only the name is made, as on Windows.
        char szHex[16];
        snprintf(szHex, sizeof szHex, "%X.tmp", uUnique & 0xFFFFu);
        name += szHex;
        if (name.size() >= MAX_PATH) return 0;
        memcpy(lpTempFileName, name.c_str(), name.size() + 1);
        return uUnique & 0xFFFFu;
    }
    // The folder must be one the caller could create a file in, as on Windows.
    struct stat st;
    std::string dir = name.substr(0, name.rfind('/') + 1);
    errno = 0;
    if (!UsableFolder(dir.c_str())) {
        SetLastError(ErrorFromErrno(errno != 0 ? errno : ENOTDIR));
        return 0;
    }
    if (name.size() + 10 >= MAX_PATH) {
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_HandleLock);
    // Six random letters and digits that name nothing on disk nor another file of ours.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string full;
    UINT nUnique = 0;
    for (int nTry = 0;; ++nTry) {
        unsigned char random[6];
        if (nTry == 100 || getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        full = name;
        nUnique = 0;
        for (unsigned char r : random) {
            full += kChars[r % (sizeof kChars - 1)];
            nUnique = nUnique * 31 + r;
        }
        full += ".tmp";
        if (g_MemoryFiles.count(full) == 0 && lstat(full.c_str(), &st) != 0 && errno == ENOENT) break;
    }
    int fd = MakeUnnamedFile(dir, full.c_str() + dir.size());
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    g_MemoryFiles[full] = fd;
    memcpy(lpTempFileName, full.c_str(), full.size() + 1);
    return (nUnique & 0xFFFFu) != 0 ? (nUnique & 0xFFFFu) : 1;
}

int Win32Private_TempFileDescriptor(const char* szName) {
    if (szName == nullptr) return -1;
    std::lock_guard<std::mutex> lock(g_HandleLock);
    return MemoryFileLocked(szName);
}

namespace Win32Test {

void SetAnonymousTempFiles(bool bEnabled) {
    std::lock_guard<std::mutex> lock(g_HandleLock);
    g_bAnonymousFiles = bEnabled;
}

}  // namespace Win32Test

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD, HANDLE) {
    if (lpFileName == nullptr || lpFileName[0] == '\0') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool bRead = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool bWrite = (dwDesiredAccess & GENERIC_WRITE) != 0;
    {
        std::lock_guard<std::mutex> lock(g_HandleLock);
        int fdMemory = MemoryFileLocked(lpFileName);
        if (fdMemory >= 0) {
            // A temporary file of ours: it exists, so CREATE_NEW fails; the handle shares its
            // descriptor's offset, which starts at the beginning.
            if (dwCreationDisposition == CREATE_NEW) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            if (dwCreationDisposition == CREATE_ALWAYS && bWrite && ftruncate(fdMemory, 0) != 0) {
                SetLastError(ErrorFromErrno(errno));
                return INVALID_HANDLE_VALUE;
            }
            int fd = fcntl(fdMemory, F_DUPFD_CLOEXEC, 0);
            if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
                if (fd >= 0) close(fd);
                SetLastError(ErrorFromErrno(errno));
                return INVALID_HANDLE_VALUE;
            }
            return NewHandle(fd);
        }
    }
    int nFlags = O_CLOEXEC | O_NOFOLLOW;
    nFlags |= bRead && bWrite ? O_RDWR : (bWrite ? O_WRONLY : O_RDONLY);
    switch (dwCreationDisposition) {
    case CREATE_NEW: nFlags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: nFlags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: SetLastError(ERROR_INVALID_HANDLE); return INVALID_HANDLE_VALUE;
    }
    int fd = open(lpFileName, nFlags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(g_HandleLock);
    return NewHandle(fd);
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPVOID) {
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
    FileHandle* pHandle = LookUp(hFile);
    if (pHandle == nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite != 0)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char* p = static_cast<const char*>(lpBuffer);
    DWORD nDone = 0;
    while (nDone < nNumberOfBytesToWrite) {
        ssize_t n = write(pHandle->fd, p + nDone, nNumberOfBytesToWrite - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetLastError(ErrorFromErrno(errno));
            if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = nDone;
            return FALSE;
        }
        nDone += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = nDone;
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    FileHandle* pHandle = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_HandleLock);
        auto it = g_Handles.find(static_cast<FileHandle*>(hObject));
        if (it != g_Handles.end()) {
            pHandle = *it;
            g_Handles.erase(it);
        }
    }
    if (pHandle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A failed close (a write that reached no disk) is reported, as a lost write would be.
    BOOL bOk = close(pHandle->fd) == 0;
    if (!bOk) SetLastError(ErrorFromErrno(errno));
    delete pHandle;
    return bOk;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr || lpFileName[0] == '\0') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_HandleLock);
        auto it = g_MemoryFiles.find(lpFileName);
        if (it != g_MemoryFiles.end()) {
            close(it->second);
            g_MemoryFiles.erase(it);
            return TRUE;
        }
    }
    struct stat st;
    if (lstat(lpFileName, &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(lpFileName) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

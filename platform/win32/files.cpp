// Temporary files and plain file handles: what the audio library's temporary copy needs.
// Names are made with mkstemps (unique, owner-only, exclusive create); handles wrap descriptors.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "win32.h"

namespace {

struct FileHandle {
    int fd;
};

// Handles this file has handed out, so CloseHandle and WriteFile reject anything else.
std::mutex g_HandleLock;
std::set<FileHandle*> g_Handles;

FileHandle* LookUp(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_HandleLock);
    auto it = g_Handles.find(static_cast<FileHandle*>(h));
    return it == g_Handles.end() ? nullptr : *it;
}

DWORD ErrorFromErrno(int nErr) {
    switch (nErr) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EEXIST:
            return ERROR_ACCESS_DENIED;
        default:
            return static_cast<DWORD>(nErr);
    }
}

}  // namespace

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    const char* szDir = getenv("TMPDIR");
    std::string dir = (szDir != nullptr && szDir[0] == '/') ? szDir : "/tmp";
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
    name += "XXXXXX.tmp";
    if (name.size() >= MAX_PATH) {
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    char szTemplate[MAX_PATH];
    memcpy(szTemplate, name.c_str(), name.size() + 1);
    int fd = mkstemps(szTemplate, 4);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    fchmod(fd, S_IRUSR | S_IWUSR);
    close(fd);
    memcpy(lpTempFileName, szTemplate, name.size() + 1);
    // A non-zero number derived from the random part of the name.
    UINT nUnique = 0;
    for (const char* p = szTemplate + name.size() - 10; *p != '.'; ++p) nUnique = nUnique * 31 + static_cast<UINT>(*p);
    return (nUnique & 0xFFFFu) != 0 ? (nUnique & 0xFFFFu) : 1;
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD, HANDLE) {
    if (lpFileName == nullptr || lpFileName[0] == '\0') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool bRead = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool bWrite = (dwDesiredAccess & GENERIC_WRITE) != 0;
    int nFlags = O_CLOEXEC | O_NOFOLLOW;
    nFlags |= bRead && bWrite ? O_RDWR : (bWrite ? O_WRONLY : O_RDONLY);
    switch (dwCreationDisposition) {
        case CREATE_NEW:
            nFlags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            nFlags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return INVALID_HANDLE_VALUE;
    }
    int fd = open(lpFileName, nFlags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto* pHandle = new FileHandle{fd};
    std::lock_guard<std::mutex> lock(g_HandleLock);
    g_Handles.insert(pHandle);
    return pHandle;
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

// The registry functions over the HKEY_CURRENT_USER hive kept in a REGEDIT4 file of the user's
// configuration folder. The file is read when the first key is opened (and again whenever no key
// is open and nothing is waiting to be saved), and written whole and atomically when a changed
// key is flushed or closed.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "registry_store.h"
#include "win32_registry.h"
#include "win32_testhooks.h"

namespace {

constexpr LONG kErrorWriteFault = 29;
constexpr LONG kErrorDiskFull = 112;
constexpr LONG kErrorInvalidParameter = 87;
// A settings file larger than this is not ours; it counts as unreadable.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;
constexpr size_t kMaxNameLength = 16383;

struct OpenKey {
    size_t nKey;  // index into the hive's keys
    REGSAM samDesired;
};

struct Store {
    std::mutex mutex;
    RegistryStore::Hive hive;
    std::map<uintptr_t, OpenKey> handles;
    uintptr_t nNextHandle = 0x1000;
    std::string strOverridePath;
    // The file exists but could not be read or is not a registry file: it is kept until values
    // are actually written, so that merely opening a key never replaces it.
    bool bLoadFailed = false;
    bool bValuesChanged = false;
    bool bKeysCreated = false;
    // The last save that failed: the file and the system's reason; both empty once a save succeeds.
    std::string strFailedPath;
    std::string strFailure;
    // The file whose folder was swept of stale temporaries by this run (at its first RegCreateKeyExA).
    std::string strSweptPath;
};

Store& TheStore() {
    static Store s;
    return s;
}

// Says once per run why a settings file is not used, so a user can see why their settings are gone.
void ReportRefusal(const std::string& strPath, const char* szWhy) {
    static bool s_bReported = false;
    if (s_bReported) return;
    s_bReported = true;
    std::fprintf(stderr, "fellumbra: the settings file %s is not used: %s\n", strPath.c_str(), szWhy);
}

void ReadFileLocked(Store& s) {
    s.hive.Clear();
    s.bLoadFailed = false;
    s.bKeysCreated = false;
    std::string strPath = RegistryStore::FilePath();
    if (strPath.empty()) return;
    // Non-blocking, so that a FIFO or a device in the file's place cannot hold the open.
    int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        s.bLoadFailed = (errno != ENOENT);
        return;
    }
    struct stat st;
    std::string strText;
    bool bOk = fstat(fd, &st) == 0;
    if (bOk && !S_ISREG(st.st_mode)) {
        ReportRefusal(strPath, "it is not a regular file");
        bOk = false;
    } else if (bOk && st.st_size > kMaxFileSize) {
        ReportRefusal(strPath, "it is larger than 16 MB");
        bOk = false;
    }
    if (bOk) {
        char buf[8192];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) bOk = false;
            if (n <= 0) break;
            strText.append(buf, size_t(n));
            if (strText.size() > size_t(kMaxFileSize)) {
                ReportRefusal(strPath, "it is larger than 16 MB");
                bOk = false;
                break;
            }
        }
    }
    close(fd);
    std::string strRefusal;
    if (!bOk || !RegistryStore::ParseText(strText.data(), strText.size(), &s.hive, &strRefusal)) {
        if (!strRefusal.empty()) ReportRefusal(strPath, strRefusal.c_str());
        s.hive.Clear();
        s.bLoadFailed = true;
    }
}

// The file is re-read while nothing of ours is open or unsaved, so that a save made by another
// run of the program is seen.
void RefreshLocked(Store& s) {
    if (s.handles.empty() && !s.bValuesChanged) ReadFileLocked(s);
}

LONG SaveLocked(Store& s) {
    // Only new keys are not worth replacing an unreadable file for.
    if (!s.bValuesChanged && !(s.bKeysCreated && !s.bLoadFailed)) return ERROR_SUCCESS;
    std::string strPath = RegistryStore::FilePath();
    if (strPath.empty()) {
        s.strFailedPath.clear();
        s.strFailure = "no home folder is known to keep the settings in";
        return ERROR_ACCESS_DENIED;
    }
    int nErr = 0;
    LONG rc = RegistryStore::SaveFileAtomically(strPath, RegistryStore::FormatText(s.hive), &nErr);
    if (rc == ERROR_SUCCESS) {
        s.bValuesChanged = false;
        s.bKeysCreated = false;
        s.bLoadFailed = false;
        s.strFailedPath.clear();
        s.strFailure.clear();
    } else {
        s.strFailedPath = strPath;
        s.strFailure = nErr ? std::strerror(nErr) : "the file could not be written";
    }
    return rc;
}

// Resolves a handle to its key; HKEY_CURRENT_USER itself is the root key (path "").
LONG ResolveLocked(Store& s, HKEY hKey, size_t* pnKey, REGSAM* pSam, bool bCreateRoot) {
    if (hKey == HKEY_CURRENT_USER) {
        RefreshLocked(s);
        RegistryStore::Key* pKey = s.hive.FindKey("");
        if (!pKey) {
            if (!bCreateRoot) return ERROR_FILE_NOT_FOUND;
            pKey = s.hive.FindOrAddKey("", nullptr);
        }
        *pnKey = size_t(pKey - s.hive.keys.data());
        *pSam = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
    *pnKey = it->second.nKey;
    *pSam = it->second.samDesired;
    return ERROR_SUCCESS;
}

LONG ErrnoToError(int nErr) {
    if (nErr == EACCES || nErr == EPERM || nErr == EROFS) return ERROR_ACCESS_DENIED;
    if (nErr == ENOSPC || nErr == EDQUOT) return kErrorDiskFull;
    return kErrorWriteFault;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A save killed between creating its temporary and renaming it leaves "<file>.XXXXXX" behind.
// Those of our own making (regular files of ours that no live save holds locked) are removed.
void RemoveStaleTemporaries(const std::string& strPath) {
    size_t nSlash = strPath.rfind('/');
    std::string strDir = nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash + 1);
    std::string strBase = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    DIR* pDir = opendir(strDir.c_str());
    if (!pDir) return;
    int dfd = dirfd(pDir);
    while (dirent* pEntry = readdir(pDir)) {
        const char* szName = pEntry->d_name;
        if (std::strlen(szName) != strBase.size() + 7 || std::strncmp(szName, strBase.c_str(), strBase.size()) != 0 ||
            szName[strBase.size()] != '.')
            continue;
        bool bOurs = true;
        for (const char* p = szName + strBase.size() + 1; *p; ++p)
            if (!std::isalnum(static_cast<unsigned char>(*p))) bOurs = false;
        if (!bOurs) continue;
        int fd = openat(dfd, szName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dfd, szName, 0);
        close(fd);
    }
    closedir(pDir);
}

// mkdir -p with owner-only folders; existing folders keep their modes.
bool MakeFolders(const std::string& strDir) {
    if (strDir.empty()) return true;
    for (size_t i = 1; i <= strDir.size(); ++i) {
        if (i == strDir.size() || strDir[i] == '/') {
            std::string strPrefix = strDir.substr(0, i);
            if (mkdir(strPrefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    if (stat(strDir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace

namespace RegistryStore {

std::string FilePath() {
    Store& s = TheStore();
    if (!s.strOverridePath.empty()) return s.strOverridePath;
    const char* szXdg = std::getenv("XDG_CONFIG_HOME");
    if (szXdg && szXdg[0] == '/') return std::string(szXdg) + "/fellumbra/user.reg";
    std::string strHome;
    const char* szHome = std::getenv("HOME");
    if (szHome && szHome[0] == '/') {
        strHome = szHome;
    } else {
        struct passwd pw;
        struct passwd* pResult = nullptr;
        char buf[4096];
        if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &pResult) == 0 && pResult && pResult->pw_dir &&
            pResult->pw_dir[0] == '/')
            strHome = pResult->pw_dir;
    }
    // A home folder that does not exist is no place to keep settings, and not one to create.
    struct stat st;
    if (strHome.empty() || stat(strHome.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return strHome + "/.config/fellumbra/user.reg";
}

LONG SaveFileAtomically(const std::string& strPath, const std::string& strText, int* pnErrno) {
    int nIgnored = 0;
    int& nFailure = pnErrno ? *pnErrno : nIgnored;
    nFailure = 0;
    auto fail = [&nFailure](int nErr) {
        nFailure = nErr;
        return ErrnoToError(nErr);
    };
    size_t nSlash = strPath.rfind('/');
    std::string strDir = nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash);
    if (strDir.empty()) strDir.push_back('/');
    if (!MakeFolders(strDir)) return fail(errno);

    RemoveStaleTemporaries(strPath);
    std::string strTemp;
    int fd = -1;
    // Held locked while the temporary exists, so another run's clean-up can tell it is in use. A
    // clean-up that came between creating and locking it took the name: make another.
    for (int nTry = 0; nTry < 3 && fd < 0; ++nTry) {
        strTemp = strPath + ".XXXXXX";
        fd = mkostemp(strTemp.data(), O_CLOEXEC);
        if (fd < 0) return fail(errno);
        struct stat stOpen, stNamed;
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &stOpen) != 0 || stat(strTemp.c_str(), &stNamed) != 0 ||
            stOpen.st_ino != stNamed.st_ino || stOpen.st_dev != stNamed.st_dev) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        nFailure = EBUSY;
        return kErrorWriteFault;
    }
    bool bOk = WriteAll(fd, strText.data(), strText.size()) && fsync(fd) == 0;
    int nErr = errno;
    if (bOk && rename(strTemp.c_str(), strPath.c_str()) != 0) {
        bOk = false;
        nErr = errno;
    }
    if (close(fd) != 0 && bOk) {
        bOk = false;
        nErr = errno;
    }
    if (!bOk) {
        unlink(strTemp.c_str());
        return fail(nErr);
    }
    // Make the rename itself durable.
    int dfd = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return ERROR_SUCCESS;
}

}  // namespace RegistryStore

namespace Win32Test {

void SetRegistryPath(const char* szPath) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.strOverridePath = szPath ? szPath : "";
    // A new file: forget the old hive and every handle into it.
    s.handles.clear();
    s.hive.Clear();
    s.bLoadFailed = false;
    s.bValuesChanged = false;
    s.bKeysCreated = false;
    s.strFailedPath.clear();
    s.strFailure.clear();
    s.strSweptPath.clear();
}

}  // namespace Win32Test

namespace {

// Opens the key under hKey, creating every missing key along the path when bCreate is set, as
// the registry does; without it a missing key is not found and nothing is changed.
LSTATUS OpenKeyPath(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, bool bCreate, PHKEY phkResult,
                    LPDWORD lpdwDisposition) {
    if (!phkResult) return kErrorInvalidParameter;
    *phkResult = nullptr;
    std::string strSub;
    if (!RegistryStore::NormalisePath(lpSubKey, &strSub)) return kErrorInvalidParameter;

    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (bCreate) {
        // The first call that may write the file sweeps its folder of what killed saves left,
        // so that a run which never saves does not keep them for ever.
        std::string strFile = RegistryStore::FilePath();
        if (!strFile.empty() && strFile != s.strSweptPath) {
            RemoveStaleTemporaries(strFile);
            s.strSweptPath = strFile;
        }
    }
    std::string strBase;
    if (hKey == HKEY_CURRENT_USER) {
        RefreshLocked(s);
    } else {
        auto it = s.handles.find(reinterpret_cast<uintptr_t>(hKey));
        if (it == s.handles.end()) {
            // Other predefined roots are not kept on this platform.
            return (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CLASSES_ROOT) ? ERROR_ACCESS_DENIED
                                                                             : ERROR_INVALID_HANDLE;
        }
        strBase = s.hive.keys[it->second.nKey].strPath;
    }

    std::string strPath = strBase;
    bool bCreated = false;
    size_t nStart = 0;
    do {
        size_t nEnd = strSub.find('\\', nStart);
        if (nEnd == std::string::npos) nEnd = strSub.size();
        if (nEnd > nStart) {
            if (!strPath.empty()) strPath.push_back('\\');
            strPath.append(strSub, nStart, nEnd - nStart);
        }
        if (bCreate) {
            bool bAdded = false;
            s.hive.FindOrAddKey(strPath, &bAdded);
            if (bAdded) s.bKeysCreated = bCreated = true;
        }
        nStart = nEnd + 1;
    } while (nStart <= strSub.size());

    RegistryStore::Key* pKey = s.hive.FindKey(strPath);
    if (!pKey) return ERROR_FILE_NOT_FOUND;
    uintptr_t nHandle = s.nNextHandle;
    s.nNextHandle += 4;
    s.handles[nHandle] = OpenKey{size_t(pKey - s.hive.keys.data()), samDesired};
    *phkResult = reinterpret_cast<HKEY>(nHandle);
    if (lpdwDisposition) *lpdwDisposition = bCreated ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/, DWORD /*dwOptions*/,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
    return OpenKeyPath(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
    return OpenKeyPath(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    if (lpData && !lpcbData) return kErrorInvalidParameter;
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    size_t nKey = 0;
    REGSAM sam = 0;
    LONG rc = ResolveLocked(s, hKey, &nKey, &sam, false);
    if (rc != ERROR_SUCCESS) return rc;
    if (!(sam & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;

    RegistryStore::Value* pValue = RegistryStore::Hive::FindValue(s.hive.keys[nKey], lpValueName ? lpValueName : "");
    if (!pValue) return ERROR_FILE_NOT_FOUND;
    if (lpType) *lpType = pValue->dwType;
    DWORD nSize = DWORD(pValue->data.size());
    if (!lpcbData) return ERROR_SUCCESS;
    if (lpData) {
        // A buffer that is too small is left untouched.
        if (*lpcbData < nSize) {
            *lpcbData = nSize;
            return ERROR_MORE_DATA;
        }
        if (nSize) std::memcpy(lpData, pValue->data.data(), nSize);
    }
    *lpcbData = nSize;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
    if (!lpData && cbData) return kErrorInvalidParameter;
    const char* szName = lpValueName ? lpValueName : "";
    size_t nNameLength = std::strlen(szName);
    if (nNameLength > kMaxNameLength) return kErrorInvalidParameter;
    for (size_t i = 0; i < nNameLength; ++i)
        if ((unsigned char)szName[i] < 0x20) return kErrorInvalidParameter;

    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    size_t nKey = 0;
    REGSAM sam = 0;
    LONG rc = ResolveLocked(s, hKey, &nKey, &sam, true);
    if (rc != ERROR_SUCCESS) return rc;
    if (!(sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;

    RegistryStore::Hive::SetValue(s.hive.keys[nKey], szName, dwType, std::vector<BYTE>(lpData, lpData + cbData));
    s.bValuesChanged = true;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegFlushKey(HKEY hKey) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (hKey != HKEY_CURRENT_USER && !s.handles.count(reinterpret_cast<uintptr_t>(hKey))) return ERROR_INVALID_HANDLE;
    return SaveLocked(s);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    auto it = s.handles.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
    s.handles.erase(it);
    // The handle is closed either way; a failed save stays pending for the next flush or close.
    return SaveLocked(s);
}

BOOL WINAPI RegGetSaveFailureA(LPSTR lpFile, DWORD cchFile, LPSTR lpReason, DWORD cchReason) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto copy = [](const std::string& str, LPSTR p, DWORD cch) {
        if (!p || cch == 0) return;
        size_t n = std::min(str.size(), size_t(cch - 1));
        std::memcpy(p, str.data(), n);
        p[n] = '\0';
    };
    copy(s.strFailedPath, lpFile, cchFile);
    copy(s.strFailure, lpReason, cchReason);
    return s.strFailure.empty() ? FALSE : TRUE;
}

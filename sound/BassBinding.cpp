/*
 * Copies an audio library out of the program's resources into a temporary file, loads it and fills
 * the function table g_Bass from its exports. BindBass runs these steps in order, and a failure in
 * any of them leaves g_hBassLibrary null and the table unbound. The file name and its exists flag
 * are shared by the helpers, so the cleanup can be called again without deleting twice. UnloadBass
 * empties the table, frees the library and allows a later BindBass to start over.
 */
#include "BassBinding.h"

#include <cstdio>
#include <cstring>

#include "core/DebugLog.h"

BassEntryPoints g_Bass;
HMODULE g_hBassLibrary = nullptr;
char g_szBassLibraryFile[MAX_PATH];
bool g_bBassLibraryFileExists = false;

namespace {

constexpr int kBassResourceId = 458;

struct Slot {
    const char* szName;
    void* pSlot;
};

// Each entry pairs a field's name as text with the field's address, so a field must be spelt
// exactly like the export it holds: BASS_Init becomes {"BASS_Init", &g_Bass.BASS_Init}. The type
// is dropped, as the slots are untyped.
#define FELLUMBRA_BASS_SLOT(name, type) {#name, &g_Bass.name},
const Slot kSlots[] = {FELLUMBRA_BASS_ENTRY_POINTS(FELLUMBRA_BASS_SLOT)};
#undef FELLUMBRA_BASS_SLOT

// The entry points the sound system relies on are looked up a second time after the full table.
const char* const kLookedUpAgain[] = {"BASS_Init",
                                      "BASS_Start",
                                      "BASS_Stop",
                                      "BASS_ErrorGetCode",
                                      "BASS_Free",
                                      "BASS_GetCPU",
                                      "BASS_GetVolume",
                                      "BASS_SetVolume",
                                      "BASS_Set3DFactors",
                                      "BASS_Apply3D",
                                      "BASS_SampleLoad",
                                      "BASS_SampleGetInfo",
                                      "BASS_SampleSetInfo",
                                      "BASS_MusicLoad",
                                      "BASS_MusicGetLength",
                                      "BASS_StreamCreateFile",
                                      "BASS_StreamCreateURL",
                                      "BASS_StreamGetLength",
                                      "BASS_StreamGetFilePosition",
                                      "BASS_StreamFree",
                                      "BASS_ChannelBytes2Seconds",
                                      "BASS_ChannelIsActive",
                                      "BASS_ChannelSlideAttributes",
                                      "BASS_ChannelIsSliding",
                                      "BASS_ChannelGetPosition",
                                      "BASS_ChannelGetLevel",
                                      "BASS_ChannelSetSync",
                                      "BASS_ChannelSet3DPosition",
                                      "BASS_ChannelSetAttributes",
                                      "BASS_ChannelPlay",
                                      "BASS_ChannelPause",
                                      "BASS_ChannelStop",
                                      "BASS_ChannelSetFlags"};

// The pointer's bytes are copied because the fields have different function types behind one
// void*. An export that is not found stores null in its field.
void Bind(const Slot& slot) {
    FARPROC pfn = GetProcAddress(g_hBassLibrary, slot.szName);
    memcpy(slot.pSlot, &pfn, sizeof pfn);
}

void ForgetFile() {
    g_szBassLibraryFile[0] = '\0';
    g_bBassLibraryFileExists = false;
}

void DeleteLibraryFile() {
    if (g_bBassLibraryFileExists) DeleteFileA(g_szBassLibraryFile);
    g_bBassLibraryFileExists = false;
}

// Without the library's copy there is no sound: one line on stderr and in the log says why.
void ReportNoCopy(const char* szDir, DWORD dwError) {
    char szWhy[32];
    if (dwError == ERROR_FILE_NOT_FOUND)
        snprintf(szWhy, sizeof szWhy, "%s", "it does not exist");
    else if (dwError == ERROR_ACCESS_DENIED)
        snprintf(szWhy, sizeof szWhy, "%s", "it cannot be written");
    else
        snprintf(szWhy, sizeof szWhy, "error %lu", static_cast<unsigned long>(dwError));
    char szLine[MAX_PATH + 128];
    snprintf(szLine, sizeof szLine, "fellumbra: sound is off: no temporary file for the audio library in %s (%s)\n",
             szDir, szWhy);
    fputs(szLine, stderr);
    // The line goes through "%s" because a folder name may hold percent signs, which would be read
    // as formats.
    LOG("%s", szLine);
}

// Writes the library's bytes to a fresh temporary file; false (and no file) on any failure.
bool WriteLibraryFile(const void* pBytes, DWORD nSize) {
    char szDir[MAX_PATH];
    DWORD nDir = GetTempPathA(MAX_PATH, szDir);
    // A result of MAX_PATH or more is the size needed, and szDir then holds no usable path. The
    // report therefore names the folder in words and shows "error 234".
    if (nDir == 0 || nDir >= MAX_PATH) {
        ReportNoCopy("the temporary folder", ERROR_MORE_DATA);
        return false;
    }
    if (GetTempFileNameA(szDir, "bas", 0, g_szBassLibraryFile) == 0) {
        ReportNoCopy(szDir, GetLastError());
        ForgetFile();
        return false;
    }
    // GetTempFileNameA with 0 has already created an empty file, so the flag is set before the
    // open; a failed open then still removes it.
    g_bBassLibraryFileExists = true;
    HANDLE hFile =
        CreateFileA(g_szBassLibraryFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        DeleteLibraryFile();
        return false;
    }
    DWORD nWritten = 0;
    BOOL bWritten = WriteFile(hFile, pBytes, nSize, &nWritten, nullptr);
    // The handle must be closed before the library is loaded, as it was opened without sharing. A
    // failed close counts as a failed write.
    BOOL bClosed = CloseHandle(hFile);
    // A short write (a full disk) would leave a truncated library: never load that.
    if (!bWritten || !bClosed || nWritten != nSize) {
        DeleteLibraryFile();
        return false;
    }
    return true;
}

}  // namespace

void BindBass() {
    // A second call keeps the loaded library; a call after a failure tries everything again.
    if (g_hBassLibrary != nullptr) return;
    HMODULE hSelf = GetModuleHandleA(nullptr);
    HRSRC hResource = FindResourceA(hSelf, MAKEINTRESOURCEA(kBassResourceId), "CustomData");
    if (hResource == nullptr) return;
    DWORD nSize = SizeofResource(hSelf, hResource);
    if (nSize == 0) return;
    const void* pBytes = LockResource(LoadResource(hSelf, hResource));
    if (pBytes == nullptr) return;
    if (!WriteLibraryFile(pBytes, nSize)) return;

    g_hBassLibrary = LoadLibraryA(g_szBassLibraryFile);
    // The loaded library no longer needs its file: removing it now leaves nothing behind even
    // when the process does not reach its shutdown.
    DeleteLibraryFile();
    if (g_hBassLibrary == nullptr) return;

    for (const Slot& slot : kSlots) Bind(slot);
    // A name without a slot in the table is passed over.
    for (const char* szName : kLookedUpAgain)
        for (const Slot& slot : kSlots)
            if (strcmp(slot.szName, szName) == 0) Bind(slot);
}

// Works as well when nothing was loaded or when called twice: the handle and the file flag each
// guard their own step.
void UnloadBass() {
    if (g_hBassLibrary != nullptr) {
        // Clear the table first: no call may reach the library once it is unmapped.
        g_Bass = BassEntryPoints{};
        FreeLibrary(g_hBassLibrary);
        g_hBassLibrary = nullptr;
    }
    DeleteLibraryFile();
}

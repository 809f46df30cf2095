// Binding of the audio library: its file comes from the program's resources, is written to a
// temporary file, loaded as a dynamic library, and its entry points are looked up by name.
#pragma once

#include <type_traits>

#include "platform/win32/win32.h"

// Goes into the flags argument of BASS_Init when InitSound opens the output. It has the same value
// as BASS_SAMPLE_LOOP, but the two belong to different calls: this one describes the whole output,
// the other a single sound. The number is part of the library's binary interface, so it must agree
// with the library that is loaded from the resource. When the output can't offer 3D, the start
// fails with BASS_ERROR_NO3D, which InitSound treats more mildly than other failures.
#define BASS_DEVICE_3D 4
// PlaySample hands this to BASS_ChannelSetFlags when its bLoop argument is not zero, and hands
// over 0 otherwise. The scene loads its sounds with the load flags at 0, so for them looping is
// asked for when they are started and not when they are loaded. As with the other constants here,
// the value is fixed by the library's interface and can't be renumbered.
#define BASS_SAMPLE_LOOP 4
// InitSound compares this with the result of BASS_ErrorGetCode after BASS_Init has failed. On a
// match SoundState::m_nEnabled keeps its value; any other code sets it to 0. InitSound starts from
// -1 as its code, which differs from 21, so a library that lacks BASS_Init or BASS_ErrorGetCode
// takes the path that turns the sound off.
#define BASS_ERROR_NO3D 21

// Every entry point of the table, in binding order, with the type of those the program calls.
#define FELLUMBRA_BASS_ENTRY_POINTS(X)                                                \
    X(BASS_SetConfig, FARPROC)                                                        \
    X(BASS_GetConfig, FARPROC)                                                        \
    X(BASS_GetVersion, FARPROC)                                                       \
    X(BASS_GetDeviceDescription, FARPROC)                                             \
    X(BASS_ErrorGetCode, int(WINAPI*)())                                              \
    X(BASS_Init, BOOL(WINAPI*)(int, DWORD, DWORD, HWND, const void*))                 \
    X(BASS_SetDevice, FARPROC)                                                        \
    X(BASS_GetDevice, FARPROC)                                                        \
    X(BASS_Free, BOOL(WINAPI*)())                                                     \
    X(BASS_GetDSoundObject, FARPROC)                                                  \
    X(BASS_GetInfo, FARPROC)                                                          \
    X(BASS_Update, FARPROC)                                                           \
    X(BASS_GetCPU, FARPROC)                                                           \
    X(BASS_Start, BOOL(WINAPI*)())                                                    \
    X(BASS_Stop, BOOL(WINAPI*)())                                                     \
    X(BASS_Pause, FARPROC)                                                            \
    X(BASS_SetVolume, BOOL(WINAPI*)(DWORD))                                           \
    X(BASS_GetVolume, DWORD(WINAPI*)())                                               \
    X(BASS_Set3DFactors, BOOL(WINAPI*)(float, float, float))                          \
    X(BASS_Get3DFactors, FARPROC)                                                     \
    X(BASS_Set3DPosition, FARPROC)                                                    \
    X(BASS_Get3DPosition, FARPROC)                                                    \
    X(BASS_Apply3D, void(WINAPI*)())                                                  \
    X(BASS_SetEAXParameters, FARPROC)                                                 \
    X(BASS_GetEAXParameters, FARPROC)                                                 \
    X(BASS_MusicLoad, FARPROC)                                                        \
    X(BASS_MusicFree, FARPROC)                                                        \
    X(BASS_MusicGetName, FARPROC)                                                     \
    X(BASS_MusicGetLength, FARPROC)                                                   \
    X(BASS_MusicSetAttribute, FARPROC)                                                \
    X(BASS_MusicGetAttribute, FARPROC)                                                \
    X(BASS_SampleLoad, DWORD(WINAPI*)(BOOL, const void*, DWORD, DWORD, DWORD, DWORD)) \
    X(BASS_SampleCreate, FARPROC)                                                     \
    X(BASS_SampleCreateDone, FARPROC)                                                 \
    X(BASS_SampleFree, BOOL(WINAPI*)(DWORD))                                          \
    X(BASS_SampleGetInfo, FARPROC)                                                    \
    X(BASS_SampleSetInfo, FARPROC)                                                    \
    X(BASS_SampleGetChannel, DWORD(WINAPI*)(DWORD, BOOL))                             \
    X(BASS_SampleStop, BOOL(WINAPI*)(DWORD))                                          \
    X(BASS_StreamCreate, FARPROC)                                                     \
    X(BASS_StreamCreateFile, FARPROC)                                                 \
    X(BASS_StreamCreateURL, FARPROC)                                                  \
    X(BASS_StreamCreateFileUser, FARPROC)                                             \
    X(BASS_StreamFree, FARPROC)                                                       \
    X(BASS_StreamGetLength, FARPROC)                                                  \
    X(BASS_StreamGetTags, FARPROC)                                                    \
    X(BASS_StreamGetFilePosition, FARPROC)                                            \
    X(BASS_RecordGetDeviceDescription, FARPROC)                                       \
    X(BASS_RecordInit, FARPROC)                                                       \
    X(BASS_RecordSetDevice, FARPROC)                                                  \
    X(BASS_RecordGetDevice, FARPROC)                                                  \
    X(BASS_RecordFree, FARPROC)                                                       \
    X(BASS_RecordGetInfo, FARPROC)                                                    \
    X(BASS_RecordGetInputName, FARPROC)                                               \
    X(BASS_RecordSetInput, FARPROC)                                                   \
    X(BASS_RecordGetInput, FARPROC)                                                   \
    X(BASS_RecordStart, FARPROC)                                                      \
    X(BASS_ChannelBytes2Seconds, FARPROC)                                             \
    X(BASS_ChannelSeconds2Bytes, FARPROC)                                             \
    X(BASS_ChannelGetDevice, FARPROC)                                                 \
    X(BASS_ChannelIsActive, DWORD(WINAPI*)(DWORD))                                    \
    X(BASS_ChannelGetInfo, FARPROC)                                                   \
    X(BASS_ChannelSetFlags, BOOL(WINAPI*)(DWORD, DWORD))                              \
    X(BASS_ChannelPreBuf, FARPROC)                                                    \
    X(BASS_ChannelPlay, BOOL(WINAPI*)(DWORD, BOOL))                                   \
    X(BASS_ChannelStop, BOOL(WINAPI*)(DWORD))                                         \
    X(BASS_ChannelPause, FARPROC)                                                     \
    X(BASS_ChannelSetAttributes, BOOL(WINAPI*)(DWORD, int, int, int))                 \
    X(BASS_ChannelGetAttributes, FARPROC)                                             \
    X(BASS_ChannelSlideAttributes, FARPROC)                                           \
    X(BASS_ChannelIsSliding, FARPROC)                                                 \
    X(BASS_ChannelSet3DAttributes, FARPROC)                                           \
    X(BASS_ChannelGet3DAttributes, FARPROC)                                           \
    X(BASS_ChannelSet3DPosition, FARPROC)                                             \
    X(BASS_ChannelGet3DPosition, FARPROC)                                             \
    X(BASS_ChannelSetPosition, FARPROC)                                               \
    X(BASS_ChannelGetPosition, FARPROC)                                               \
    X(BASS_ChannelGetLevel, FARPROC)                                                  \
    X(BASS_ChannelGetData, FARPROC)                                                   \
    X(BASS_ChannelSetSync, FARPROC)                                                   \
    X(BASS_ChannelRemoveSync, FARPROC)                                                \
    X(BASS_ChannelSetDSP, FARPROC)                                                    \
    X(BASS_ChannelRemoveDSP, FARPROC)                                                 \
    X(BASS_ChannelSetFX, FARPROC)                                                     \
    X(BASS_ChannelRemoveFX, FARPROC)                                                  \
    X(BASS_ChannelSetEAXMix, FARPROC)                                                 \
    X(BASS_ChannelGetEAXMix, FARPROC)                                                 \
    X(BASS_ChannelSetLink, FARPROC)                                                   \
    X(BASS_ChannelRemoveLink, FARPROC)                                                \
    X(BASS_FXSetParameters, FARPROC)                                                  \
    X(BASS_FXGetParameters, FARPROC)

// Holds one function pointer for each name in the list, under the name the library exports, so a
// call reads like a direct one: g_Bass.BASS_Start(). The fields have no initializers. g_Bass
// starts out null only because objects of static storage are zeroed before the program runs; a
// local object of this type would hold garbage. A pointer may be null even after BindBass, so test
// it before each call, as the sound code does. An entry typed FARPROC has no usable signature:
// give it its real type in the list before calling it.
struct BassEntryPoints {
// Turns one list entry into one field. A function pointer type can't simply be written before a
// name, since C++ wants the name inside the parentheses; std::type_identity_t wraps the type so
// that it can. X(BASS_Start, BOOL(WINAPI*)()) becomes std::type_identity_t<BOOL(WINAPI*)()>
// BASS_Start. Commas between parameters don't split the macro's arguments, because they stand
// inside parentheses. A type with a bare comma, such as a template with two arguments, would be
// split and fail to compile.
#define FELLUMBRA_BASS_SLOT(name, type) std::type_identity_t<type> name;
    // Expands the list with the slot macro, so the fields stand in list order and a new line in
    // the list is enough to add one. Keep WINAPI in each typed entry: on 32-bit Windows it selects
    // the calling convention, and a mismatch corrupts the stack. The types are not checked against
    // the library, because an entry point found by name carries no signature. The slot macro is
    // undefined right after use, while the list macro stays available to includers for other
    // expansions.
    FELLUMBRA_BASS_ENTRY_POINTS(FELLUMBRA_BASS_SLOT)
#undef FELLUMBRA_BASS_SLOT
};

// The bound entry points: each null until bound, and null for a name the library lacks.
extern BassEntryPoints g_Bass;
// The loaded library, 0 while none is loaded.
extern HMODULE g_hBassLibrary;
// The temporary file the library was written to; empty when none was made.
extern char g_szBassLibraryFile[MAX_PATH];
// Whether that file is still on disk (it is removed as soon as the library is loaded).
extern bool g_bBassLibraryFileExists;

// Writes resource CustomData 458 to a new temporary file with the prefix "bas", loads it and
// binds the entry points. On any failure nothing is bound and no file is left behind.
void BindBass();

// Unloads the library, clears the table and deletes the temporary file if it is still there.
void UnloadBass();

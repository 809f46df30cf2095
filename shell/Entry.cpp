// The process entry: the shared start-up of every mode and the work of the mode.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/LogCodes.h"
#include "app/Velmora.h"
#include "shell/HostOptions.h"

// The dialog procedures of the configuration dialog and of the message dialog.
INT_PTR CALLBACK ConfigDialogProcThunk(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK MessageDialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

CVelmora g_Velmora;

void CSaverCore::Run(HINSTANCE hInstance) {
    ResetCore();
    Init();
    InitCommonControls();
    m_hInstance = hInstance;
    const char* szCommandLine = GetCommandLineA();
    m_Mode = m_Host.target != HOST_TARGET_NONE ? MODE_HOSTED : ParseCommandLine(szCommandLine);
    LOG(LOG_FMT_LABEL_TEXT, LogText::kCommandLine, szCommandLine);
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    m_DisplayModes.m_List.EnumDisplayModes();
    EnumMonitors();
    if (m_Mode == MODE_PREVIEW || m_Mode == MODE_SAVER || m_Mode == MODE_WINDOWED || m_Mode == MODE_HOSTED)
        CreateSaverWindows();
    if (m_Mode == MODE_PREVIEW && m_hWnd != nullptr) {
        // Wait for the first tick of timer 1 before the preview runs.
        m_bPreviewWait = 1;
        PostMessageA(m_hWnd, WM_USER, 0, 0);
        MSG msg;
        while (m_bPreviewWait) {
            BOOL bResult = GetMessageA(&msg, m_hWnd, 0, 0);
            if (bResult == 0) {
                PostQuitMessage(0);
                return;
            }
            if (bResult < 0) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

int CSaverCore::RunMode() {
    switch (m_Mode) {
    case MODE_CONFIG:
        m_nSettingsSaveError = ERROR_SUCCESS;
        DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(2003), m_hArgWnd, ConfigDialogProcThunk, 0);
        // Cancelled after an OK that could not save: the user's choices are lost, and the exit says so.
        return m_nSettingsSaveError != ERROR_SUCCESS ? 1 : 0;
    case MODE_PREVIEW:
    case MODE_SAVER:
    case MODE_WINDOWED:
    case MODE_HOSTED:
        if (m_hWnd == nullptr) {
            // Without a window there is nothing to show and nothing that could end the run; the
            // window layer has already said why on the standard error.
            return m_Mode == MODE_PREVIEW ? 0 : 1;
        }
        // A hosted run reads the stored settings but never writes the store, not even the empty key.
        LoadSettingsFromRegistry(&m_Settings, this, m_Mode != MODE_HOSTED);
        if (m_Mode == MODE_HOSTED) {
            ApplyHostOverrides(m_Host, &m_Settings, &g_SceneSettings);
            // What the run shows after the options, as the host's command line asked for it.
            LOG("%s\tRainEnable %d\tRainStrenght %d\tLeafeEnable %d\tLeafeStrenght %d\tWaterReflection %d\tShowTime "
                "%d\n",
                "host settings", g_SceneSettings.RainEnable, g_SceneSettings.RainStrenght, g_SceneSettings.LeafeEnable,
                g_SceneSettings.LeafeStrenght, g_SceneSettings.WaterReflection, m_Settings.ShowTime);
        }
        OnSettingsLoaded();
        ChooseDisplayMode(&m_DisplayModes);
        ApplyChosenMode();
        // The password set-up opens the saver's run; it is the shell's, so the shell runs it just
        // before the core's main loop.
        SetupPassword();
        SaverMain();
        return 0;
    case MODE_PASSWORD: ChangePassword(); return 0;
    }
    return 0;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/, int /*nShowCmd*/) {
    // The Unix options of a Linux screensaver host, beside the Win32 switches.
    if (__argc > 0) {
        std::string strText;
        switch (ParseHostCommandLine(__argc, __argv, getenv("XSCREENSAVER_WINDOW"), &g_Velmora.m_Host, &strText)) {
        case HOST_PRINT_EXIT: fputs(strText.c_str(), stdout); return 0;
        case HOST_USAGE_ERROR: fputs(strText.c_str(), stderr); return 1;
        case HOST_RUN:
        case HOST_NOT_HOSTED: break;
        }
    }
    if (g_szLogPath[0] != '\0') remove(g_szLogPath);
    HMODULE hD3D = LoadLibraryA("d3d9.dll");
    if (hD3D == nullptr)
        return static_cast<int>(DialogBoxParamA(hInstance, MAKEINTRESOURCEA(465), nullptr, MessageDialogProc, 0));
    FreeLibrary(hD3D);
    g_Velmora.Run(hInstance);
    return g_Velmora.RunMode();
}

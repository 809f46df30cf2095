// The display-mode selection: the list of full-screen modes offered by the adapters, the index
// the user selected and the mode the device is created in.
#pragma once

#include "platform/win32/win32.h"
#include "platform/d3d9/d3d9.h"

struct DisplayModeNode {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
    DisplayModeNode* pNext;
};

class DisplayModeList {
  public:
    DisplayModeList();
    ~DisplayModeList();
    DisplayModeList(const DisplayModeList&) = delete;
    DisplayModeList& operator=(const DisplayModeList&) = delete;

    // Fills the list from every adapter; 0, or E_FAIL when no Direct3D object can be created.
    HRESULT EnumDisplayModes();
    void Clear();

    int32_t m_nCount;
    DisplayModeNode* m_pHead;
    DisplayModeNode* m_pTail;
    IDirect3D9* m_pD3D;
};

struct ChosenDisplayMode {
    UINT Width;
    UINT Height;
    D3DFORMAT BackBufferFormat;
    D3DFORMAT DepthStencilFormat;
    int32_t Spare;
};

struct DisplayModeSelection {
    DisplayModeList m_List;
    int32_t m_nSelectedMode;  // -1: none
    ChosenDisplayMode m_Chosen;
};

// Turns the selected index into the chosen mode (selecting the first 1024-wide 32-bit mode when none is).
void ChooseDisplayMode(DisplayModeSelection* pSelection);

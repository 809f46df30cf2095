// The chosen display mode copied into the settings record, as the dialog and the saver store it.
#include "SaverCore.h"

void CSaverCore::ApplyChosenMode() {
    const ChosenDisplayMode& chosen = m_DisplayModes.m_Chosen;
    m_Settings.MW = static_cast<int32_t>(chosen.Width);
    m_Settings.MH = static_cast<int32_t>(chosen.Height);
    m_Settings.MBitCount =
        (chosen.BackBufferFormat == D3DFMT_A8R8G8B8 || chosen.BackBufferFormat == D3DFMT_X8R8G8B8) ? 32 : 16;
    m_Settings.FSAA = chosen.Spare;
}

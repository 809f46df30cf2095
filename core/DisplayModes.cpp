// The list of full-screen display modes over all adapters, and the choice of the device's mode.
#include "DisplayModes.h"

// Builds a linked list of the modes the adapters report, drops narrow and repeated ones, sorts the
// rest, and turns an index into that list into the mode the device is created in. EnumDisplayModes
// must finish before ChooseDisplayMode, because an index only has meaning in the filtered and
// sorted order. The list owns its nodes. They do not record their adapter, so equal modes of two
// adapters merge into one.
DisplayModeList::DisplayModeList() : m_nCount(0), m_pHead(nullptr), m_pTail(nullptr), m_pD3D(nullptr) {}

DisplayModeList::~DisplayModeList() {
    Clear();
    if (m_pD3D) {
        m_pD3D->Release();
        m_pD3D = nullptr;
    }
}

void DisplayModeList::Clear() {
    DisplayModeNode* p = m_pHead;
    while (p) {
        DisplayModeNode* next = p->pNext;
        delete p;
        p = next;
    }
    m_pHead = m_pTail = nullptr;
    m_nCount = 0;
}

namespace {

void Append(DisplayModeList* pList, const D3DDISPLAYMODE& mode) {
    DisplayModeNode* p = new DisplayModeNode{mode.Width, mode.Height, mode.RefreshRate, mode.Format, nullptr};
    if (pList->m_pTail)
        pList->m_pTail->pNext = p;
    else
        pList->m_pHead = p;
    pList->m_pTail = p;
    ++pList->m_nCount;
}

// Unlinks every node the predicate picks, keeping head, tail and count right.
template <class Pred>
void RemoveIf(DisplayModeList* pList, Pred pred) {
    // The last node kept, null while there is none: removing the first node then moves the head,
    // and removing the only node leaves head and tail null.
    DisplayModeNode* prev = nullptr;
    DisplayModeNode* p = pList->m_pHead;
    while (p) {
        DisplayModeNode* next = p->pNext;
        // The predicate runs while p is still linked, so it may look ahead through pNext, as the
        // duplicate test does.
        if (pred(p)) {
            if (prev)
                prev->pNext = next;
            else
                pList->m_pHead = next;
            if (pList->m_pTail == p) pList->m_pTail = prev;
            delete p;
            --pList->m_nCount;
        } else {
            prev = p;
        }
        p = next;
    }
}

// Exchanges the data fields and leaves pNext alone, so the links, the tail and the sorting loops'
// pointers stay valid.
void SwapContents(DisplayModeNode* a, DisplayModeNode* b) {
    DisplayModeNode t = *a;
    a->Width = b->Width, a->Height = b->Height, a->RefreshRate = b->RefreshRate, a->Format = b->Format;
    b->Width = t.Width, b->Height = t.Height, b->RefreshRate = t.RefreshRate, b->Format = t.Format;
}

}  // namespace

HRESULT DisplayModeList::EnumDisplayModes() {
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D) {
        MessageBoxA(nullptr, "Not Create Direct3D9 object", "Error", MB_TOPMOST);
        Clear();
        return E_FAIL;
    }
    Clear();

    static const D3DFORMAT kFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    for (UINT nAdapter = 0; nAdapter < m_pD3D->GetAdapterCount(); ++nAdapter) {
        for (D3DFORMAT format : kFormats) {
            UINT nModes = m_pD3D->GetAdapterModeCount(nAdapter, format);
            if (nModes == 0) continue;
            D3DDISPLAYMODE* pModes = new D3DDISPLAYMODE[nModes];
            UINT nRead = 0;
            // nRead advances only on success, so the slot of a failed read is used again by the
            // next mode.
            for (UINT i = 0; i < nModes; ++i)
                if (SUCCEEDED(m_pD3D->EnumAdapterModes(nAdapter, format, i, &pModes[nRead]))) ++nRead;
            for (UINT i = 0; i < nRead; ++i) Append(this, pModes[i]);
            delete[] pModes;
        }
    }

    RemoveIf(this, [](const DisplayModeNode* p) { return p->Width < 640; });

    // Of equal modes the last one appended survives, with its refresh rate.
    RemoveIf(this, [](const DisplayModeNode* p) {
        // For 800x600 at 60 Hz followed by the same size and format at 75 Hz, the first finds the
        // second ahead of it and goes; the 75 Hz node stays.
        for (const DisplayModeNode* q = p->pNext; q; q = q->pNext)
            if (q->Width == p->Width && q->Height == p->Height && q->Format == p->Format) return true;
        return false;
    });

    for (DisplayModeNode* i = m_pHead; i; i = i->pNext)
        for (DisplayModeNode* j = i->pNext; j; j = j->pNext)
            if (j->Width < i->Width || (j->Width == i->Width && j->Height < i->Height)) SwapContents(i, j);

    // Within one size the higher format code comes first: 16-bit R5G6B5 before 32-bit X8R8G8B8.
    for (DisplayModeNode* i = m_pHead; i; i = i->pNext)
        for (DisplayModeNode* j = i->pNext; j; j = j->pNext)
            if (j->Width == i->Width && j->Height == i->Height && j->Format > i->Format) SwapContents(i, j);

    m_pD3D->Release();
    m_pD3D = nullptr;
    return 0;
}

// With no selection, the walk selects the first match and copies it in the same step, since the
// index test comes after the default. In a list of 800x600 and 1024x768, each 16-bit then 32-bit,
// that is index 3. When nothing matches or the index is past the end, m_Chosen keeps its earlier
// values.
void ChooseDisplayMode(DisplayModeSelection* pSelection) {
    int32_t i = 0;
    for (DisplayModeNode* p = pSelection->m_List.m_pHead; p; p = p->pNext, ++i) {
        if (pSelection->m_nSelectedMode == -1 && p->Width == 1024 &&
            (p->Format == D3DFMT_A8R8G8B8 || p->Format == D3DFMT_X8R8G8B8))
            pSelection->m_nSelectedMode = i;
        if (i == pSelection->m_nSelectedMode) {
            pSelection->m_Chosen.Width = p->Width;
            pSelection->m_Chosen.Height = p->Height;
            pSelection->m_Chosen.BackBufferFormat = p->Format;
            pSelection->m_Chosen.DepthStencilFormat = D3DFMT_D24S8;
            pSelection->m_Chosen.Spare = 0;
        }
    }
}

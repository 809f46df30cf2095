// The dialogs over FLTK: one modal window per dialog, a widget per control, placed in pixels
// from the template. The control model stays the truth; widgets mirror it and report the user's
// actions back to it, which sends the notifications to the dialog procedure.
#include "dialogs_internal.h"
#include "platform/win32/win32_private.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFontSize = 10;

// FLTK reads '@' in labels as a symbol; the dialog texts mean it literally.
std::string LabelText(const std::string& bytes) {
    std::string utf8 = Dlg_ToUtf8(bytes), out;
    for (char c : utf8) {
        out += c;
        if (c == '@') out += '@';
    }
    return out;
}

int VirtualKeyOf(int nFlKey) {
    switch (nFlKey) {
    case FL_Left: return VK_LEFT;
    case FL_Right: return VK_RIGHT;
    case FL_Up: return VK_UP;
    case FL_Down: return VK_DOWN;
    case FL_Page_Up: return VK_PRIOR;
    case FL_Page_Down: return VK_NEXT;
    case FL_Home: return VK_HOME;
    case FL_End: return VK_END;
    case FL_Escape: return VK_ESCAPE;
    case FL_Enter:
    case FL_KP_Enter: return VK_RETURN;
    default: return 0;
    }
}

// A group box: a sunken frame whose caption sits on its top edge.
class GroupBox : public Fl_Box {
  public:
    GroupBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    void draw() override {
        fl_font(labelfont(), labelsize());
        const int nTop = y() + labelsize() / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), nTop, w(), h() - (nTop - y()), color());
        if (label() && *label()) {
            int lw = 0, lh = 0;
            measure_label(lw, lh);
            fl_color(color());
            fl_rectf(x() + 6, y(), lw + 4, labelsize() + 2);
            draw_label(x() + 8, y(), lw, labelsize() + 1, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        }
    }
};

// A trackbar: the keys move the thumb by its line and page sizes and to either end, dragging
// tracks the thumb, and each move is reported as the original control reports it.
class Trackbar : public Fl_Slider {
  public:
    Trackbar(DlgControl* pCtl, int x, int y, int w, int h) : Fl_Slider(x, y, w, h), m_pCtl(pCtl) {
        type(FL_HOR_NICE_SLIDER);
        step(1);
        // Like every control, the widget's user data is its control record.
        callback(OnChange, pCtl);
        when(FL_WHEN_CHANGED);
    }
    int handle(int e) override {
        if (e == FL_KEYBOARD) {
            int vk = VirtualKeyOf(Fl::event_key());
            if (vk && vk != VK_ESCAPE && vk != VK_RETURN) return Dlg_UserSliderKey(m_pCtl, vk) ? 1 : 0;
            return 0;
        }
        int r = Fl_Slider::handle(e);
        if (e == FL_RELEASE) Dlg_UserSliderRelease(m_pCtl);
        return r;
    }

  private:
    static void OnChange(Fl_Widget* pW, void* pCtl) {
        Dlg_UserSliderTrack(static_cast<DlgControl*>(pCtl), static_cast<int>(static_cast<Fl_Slider*>(pW)->value()));
    }
    DlgControl* m_pCtl;
};

// The drop-down list keeps its own menu items, whose labels point into its strings.
class DropList : public Fl_Choice {
  public:
    DropList(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {}
    void SetItems(const std::vector<std::pair<std::string, LPARAM>>& items) {
        m_Labels.clear();
        for (auto& it : items) m_Labels.push_back(LabelText(it.first));
        m_Menu.assign(m_Labels.size() + 1, Fl_Menu_Item{});
        for (size_t i = 0; i < m_Labels.size(); ++i) {
            m_Menu[i].text = m_Labels[i].c_str();
            m_Menu[i].labelsize_ = kFontSize;
        }
        menu(m_Menu.data());
    }

  private:
    std::vector<std::string> m_Labels;
    std::vector<Fl_Menu_Item> m_Menu;
};

class DialogWindow : public Fl_Double_Window {
  public:
    DialogWindow(DlgWindow* pDlg, int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h), m_pDlg(pDlg) {
        callback(OnClose, this);
    }
    int handle(int e) override {
        if (e == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            // Enter presses a focused push button, otherwise the dialog's OK.
            Fl_Widget* pFocus = Fl::focus();
            for (auto& c : m_pDlg->controls)
                if (c->pWidget == pFocus && (c->kind == DlgCtlKind::PushButton || c->kind == DlgCtlKind::DefPushButton))
                    return Dlg_UserClick(c.get()), 1;
            Dlg_UserKey(m_pDlg, VK_RETURN);
            return 1;
        }
        return Fl_Double_Window::handle(e);
    }

  private:
    static void OnClose(Fl_Widget*, void* p) {
        auto* self = static_cast<DialogWindow*>(p);
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
            Dlg_UserKey(self->m_pDlg, VK_ESCAPE);
        else
            Dlg_UserClose(self->m_pDlg);
    }
    DlgWindow* m_pDlg;
};

void OnButton(Fl_Widget* w, void* p) {
    auto* pCtl = static_cast<DlgControl*>(p);
    // The model decides the check state: put the widget back before the click is handled.
    if (auto* b = dynamic_cast<Fl_Button*>(w)) b->value(pCtl->nCheck == BST_CHECKED);
    Dlg_UserClick(pCtl);
}

void OnSelect(Fl_Widget* w, void* p) {
    auto* pCtl = static_cast<DlgControl*>(p);
    int nIndex = static_cast<Fl_Choice*>(w)->value();
    if (nIndex != pCtl->nCurSel) Dlg_UserSelect(pCtl, nIndex);
}

// A 24-bit bitmap resource (a .bmp file, or the same without its file header) as an RGB image.
Fl_RGB_Image* LoadBitmapImage(int nId) {
    HRSRC hRes = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(nId), RT_BITMAP);
    if (!hRes) return nullptr;
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(GetModuleHandleA(nullptr), hRes)));
    size_t n = SizeofResource(GetModuleHandleA(nullptr), hRes);
    if (!p) return nullptr;
    auto u32 = [&](size_t o) {
        return o + 4 <= n ? uint32_t(p[o] | p[o + 1] << 8 | p[o + 2] << 16 | uint32_t(p[o + 3]) << 24) : 0u;
    };
    auto u16 = [&](size_t o) { return o + 2 <= n ? uint16_t(p[o] | p[o + 1] << 8) : uint16_t(0); };
    size_t nHeader = 0, nBits = 0;
    if (n >= 14 && p[0] == 'B' && p[1] == 'M') {
        nHeader = 14;
        nBits = u32(10);
    }
    const uint32_t nInfo = u32(nHeader);
    const int32_t w = static_cast<int32_t>(u32(nHeader + 4));
    int32_t h = static_cast<int32_t>(u32(nHeader + 8));
    if (nInfo < 40 || u16(nHeader + 14) != 24 || u32(nHeader + 16) != 0 || w <= 0 || w > 4096 || h == 0 || h > 4096 ||
        h < -4096)
        return nullptr;
    if (!nBits) nBits = nHeader + nInfo;
    const bool bTopDown = h < 0;
    if (bTopDown) h = -h;
    const size_t nStride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    if (nBits > n || (n - nBits) / nStride < static_cast<size_t>(h)) return nullptr;
    auto* pRgb = new uchar[static_cast<size_t>(w) * h * 3];
    for (int row = 0; row < h; ++row) {
        const unsigned char* s = p + nBits + nStride * (bTopDown ? row : h - 1 - row);
        uchar* d = pRgb + static_cast<size_t>(row) * w * 3;
        for (int x = 0; x < w; ++x) {
            d[x * 3] = s[x * 3 + 2];
            d[x * 3 + 1] = s[x * 3 + 1];
            d[x * 3 + 2] = s[x * 3];
        }
    }
    auto* pImage = new Fl_RGB_Image(pRgb, w, h, 3);
    pImage->alloc_array = 1;
    return pImage;
}

Fl_Widget* MakeWidget(DlgControl* pCtl) {
    const int x = pCtl->x, y = pCtl->y, w = pCtl->cx, h = pCtl->cy;
    Fl_Widget* pW = nullptr;
    switch (pCtl->kind) {
    case DlgCtlKind::GroupBox: pW = new GroupBox(x, y, w, h); break;
    case DlgCtlKind::Text:
        pW = new Fl_Box(x, y, w, h);
        pW->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        break;
    case DlgCtlKind::CenteredText:
        pW = new Fl_Box(x, y, w, h);
        pW->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        break;
    case DlgCtlKind::DropList: {
        // The template height is that of the opened list; the closed field is one line high.
        auto* pList = new DropList(x, y, w, 21);
        pList->textsize(kFontSize);
        pList->callback(OnSelect, pCtl);
        pW = pList;
        break;
    }
    case DlgCtlKind::CheckBox:
    case DlgCtlKind::AutoCheckBox:
        pW = new Fl_Check_Button(x, y, w, h);
        pW->callback(OnButton, pCtl);
        break;
    case DlgCtlKind::AutoRadio:
        pW = new Fl_Round_Button(x, y, w, h);
        static_cast<Fl_Button*>(pW)->type(FL_TOGGLE_BUTTON);
        pW->callback(OnButton, pCtl);
        break;
    case DlgCtlKind::Slider: pW = new Trackbar(pCtl, x, y, w, h); break;
    case DlgCtlKind::PushButton:
    case DlgCtlKind::DefPushButton:
        pW = pCtl->kind == DlgCtlKind::DefPushButton ? new Fl_Return_Button(x, y, w, h) : new Fl_Button(x, y, w, h);
        pW->callback(OnButton, pCtl);
        break;
    case DlgCtlKind::Picture: {
        auto* pBox = new Fl_Box(FL_DOWN_BOX, x, y, w, h, nullptr);
        // The picture takes the size of its bitmap, as a bitmap control does; until the bitmap
        // exists it stays an empty sunken box.
        if (Fl_RGB_Image* pImage = LoadBitmapImage(pCtl->nBitmapId)) {
            pBox->size(pImage->w() + 4, pImage->h() + 4);
            pBox->image(pImage);
            pCtl->cx = pBox->w();
            pCtl->cy = pBox->h();
        }
        pW = pBox;
        break;
    }
    }
    pW->labelsize(kFontSize);
    pW->user_data(pCtl);
    return pW;
}

bool g_bXError = false;
int TrapXError(Display*, XErrorEvent*) {
    g_bXError = true;
    return 0;
}

// The X window a dialog is transient for: another dialog's window, or a foreign X window id.
Window OwnerWindow(HWND hParent) {
    if (!hParent) return 0;
    if (DlgWindow* pOwner = Dlg_FromHandle(hParent))
        return pOwner->pWindow ? fl_xid(static_cast<Fl_Window*>(pOwner->pWindow)) : 0;
    ULONG_PTR nId = reinterpret_cast<ULONG_PTR>(hParent);
    if (nId > 0xFFFFFFFFu) return 0;
    // Only a window that exists: a stale id from the command line must not end the process.
    XSync(fl_display, False);
    g_bXError = false;
    auto pfnOld = XSetErrorHandler(TrapXError);
    XWindowAttributes attrs;
    Status ok = XGetWindowAttributes(fl_display, static_cast<Window>(nId), &attrs);
    XSync(fl_display, False);
    XSetErrorHandler(pfnOld);
    return ok && !g_bXError ? static_cast<Window>(nId) : 0;
}

void SetAbove(Window xid) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // add
    ev.xclient.data.l[1] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False));
    XSendEvent(fl_display, DefaultRootWindow(fl_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &ev);
}

// Asks the window manager for a title bar that offers moving only: no close box.
void RemoveCloseBox(Window xid) {
    const long hints[5] = {1 /* functions */, 4 /* move */, 0, 0, 0};
    Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, xid, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
}

// A dialog window destroyed by another client ends the run, as a lost display does.
int OnSystemEvent(void* pEvent, void*) {
    const XEvent* e = static_cast<const XEvent*>(pEvent);
    if (e->type == DestroyNotify) Win32X_WindowGone(e->xdestroywindow.window);
    return 0;
}

bool OpenDisplay() {
    static int s_nState = 0;  // 0 untried, 1 open, -1 none
    if (s_nState == 0) {
        Display* pDisplay = XOpenDisplay(nullptr);
        if (pDisplay) {
            fl_open_display(pDisplay);
            // FLTK's own handlers end the process on a lost connection: ours end the dialogs.
            Win32X_WatchConnection(pDisplay);
            Fl::add_system_handler(OnSystemEvent, nullptr);
            Fl::scheme("gtk+");
            // A face with the narrow metrics of the classic dialog font, so the texts fit their
            // controls; fontconfig falls back to the default sans face where it is missing.
            Fl::set_font(FL_HELVETICA, "Nimbus Sans");
            s_nState = 1;
        } else {
            s_nState = -1;
        }
    }
    if (s_nState < 0) {
        const char* szDisplay = std::getenv("DISPLAY");
        std::fprintf(stderr, "Fellumbra 3D Screensaver: cannot show the dialog: no X display%s%s%s\n",
                     szDisplay ? " (DISPLAY=" : "", szDisplay ? szDisplay : "", szDisplay ? ")" : "");
    }
    return s_nState > 0;
}

}  // namespace

void DlgFltk_SyncControl(DlgControl* pCtl) {
    auto* pW = static_cast<Fl_Widget*>(pCtl->pWidget);
    if (!pW) return;
    if (pCtl->kind != DlgCtlKind::Slider && pCtl->kind != DlgCtlKind::DropList && pCtl->kind != DlgCtlKind::Picture)
        pW->copy_label(LabelText(pCtl->text).c_str());
    switch (pCtl->kind) {
    case DlgCtlKind::CheckBox:
    case DlgCtlKind::AutoCheckBox:
    case DlgCtlKind::AutoRadio: static_cast<Fl_Button*>(pW)->value(pCtl->nCheck == BST_CHECKED); break;
    case DlgCtlKind::Slider: {
        auto* pS = static_cast<Fl_Slider*>(pW);
        pS->bounds(pCtl->nMin, pCtl->nMax);
        pS->value(pCtl->nPos);
        break;
    }
    case DlgCtlKind::DropList: {
        auto* pList = static_cast<DropList*>(pW);
        if (pList->size() - 1 != static_cast<int>(pCtl->items.size())) pList->SetItems(pCtl->items);
        pList->value(pCtl->nCurSel);
        break;
    }
    default: break;
    }
    if (pCtl->bEnabled)
        pW->activate();
    else
        pW->deactivate();
    // The drop-down list keeps the height of its closed field.
    const int nHeight = pCtl->kind == DlgCtlKind::DropList ? pW->h() : pCtl->cy;
    if (pW->x() != pCtl->x || pW->y() != pCtl->y || pW->w() != pCtl->cx || pW->h() != nHeight)
        pW->resize(pCtl->x, pCtl->y, pCtl->cx, nHeight);
    if (pW->window()) pW->window()->redraw();
}

void DlgFltk_SyncWindow(DlgWindow* pDlg) {
    auto* pWin = static_cast<Fl_Window*>(pDlg->pWindow);
    if (!pWin) return;
    pWin->copy_label(Dlg_ToUtf8(pDlg->title).c_str());
    if (pWin->x() != pDlg->x || pWin->y() != pDlg->y || pWin->w() != pDlg->cx || pWin->h() != pDlg->cy)
        pWin->resize(pDlg->x, pDlg->y, pDlg->cx, pDlg->cy);
}

INT_PTR DlgFltk_RunModal(DlgWindow* pDlg, LPARAM dwInitParam) {
    if (!OpenDisplay()) return -1;
    // Centred on the screen.
    pDlg->x = std::max(0, (Fl::w() - pDlg->cx) / 2);
    pDlg->y = std::max(0, (Fl::h() - pDlg->cy) / 2);

    Fl_Group* pPrevious = Fl_Group::current();
    auto* pWin = new DialogWindow(pDlg, pDlg->x, pDlg->y, pDlg->cx, pDlg->cy);
    pWin->labelsize(kFontSize);
    for (auto& c : pDlg->controls) c->pWidget = MakeWidget(c.get());
    pWin->end();
    Fl_Group::current(pPrevious);
    pDlg->pWindow = pWin;
    for (auto& c : pDlg->controls) DlgFltk_SyncControl(c.get());
    DlgFltk_SyncWindow(pDlg);

    HWND hFocus = pDlg->controls.empty() ? nullptr : Dlg_Handle(pDlg->controls.front().get());
    Dlg_Send(pDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(hFocus), dwInitParam);

    if (!pDlg->bEnded) {
        pWin->set_modal();
        pWin->show();
        if (Window owner = OwnerWindow(pDlg->hParent)) XSetTransientForHint(fl_display, fl_xid(pWin), owner);
        if (pDlg->pTemplate->bTopmost) SetAbove(fl_xid(pWin));
        if (!pDlg->pTemplate->bCloseBox) RemoveCloseBox(fl_xid(pWin));
        Win32X_WatchWindow(fl_xid(pWin));
        XFlush(fl_display);
        // The wait is bounded so that an end requested from outside is seen.
        while (!pDlg->bEnded && pWin->shown() && !Win32Private_EndRequested()) Fl::wait(0.25);
        if (pWin->shown()) Win32X_UnwatchWindow(fl_xid(pWin));
        // A window closed from outside ends the dialog as its close box would.
        if (!pDlg->bEnded) {
            pDlg->bEnded = true;
            pDlg->nResult = IDCANCEL;
        }
    }
    // Widgets do not own their images: the bitmaps of the pictures are freed with the window.
    std::vector<Fl_Image*> images;
    for (auto& c : pDlg->controls) {
        if (c->kind == DlgCtlKind::Picture && c->pWidget)
            if (Fl_Image* pImage = static_cast<Fl_Widget*>(c->pWidget)->image()) images.push_back(pImage);
        c->pWidget = nullptr;
    }
    pDlg->pWindow = nullptr;
    pWin->hide();
    delete pWin;
    for (Fl_Image* pImage : images) delete pImage;
    Fl::flush();
    return pDlg->nResult;
}

bool DlgFltk_MessageBox(DlgWindow* pOwner, const char* szUtf8Text, const char* szUtf8Caption) {
    if (!pOwner || !pOwner->pWindow || !OpenDisplay()) return false;
    auto* pOwnerWin = static_cast<Fl_Window*>(pOwner->pWindow);
    // Sized to the text, wrapped at a readable width, centred over the dialog.
    fl_font(FL_HELVETICA, kFontSize + 2);
    int cxText = 420, cyText = 0;
    fl_measure(szUtf8Text, cxText, cyText);
    cxText = std::max(cxText, 200);
    const int cx = cxText + 40, cy = cyText + 80;
    Fl_Group* pPrevious = Fl_Group::current();
    Fl_Window win(pOwnerWin->x() + (pOwnerWin->w() - cx) / 2, pOwnerWin->y() + (pOwnerWin->h() - cy) / 2, cx, cy);
    win.copy_label(szUtf8Caption);
    Fl_Box text(20, 20, cxText, cyText);
    text.copy_label(szUtf8Text);
    text.labelfont(FL_HELVETICA);
    text.labelsize(kFontSize + 2);
    text.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
    Fl_Return_Button ok((cx - 80) / 2, cy - 42, 80, 26, "OK");
    ok.labelsize(kFontSize + 2);
    ok.callback([](Fl_Widget* pWidget, void*) { pWidget->window()->hide(); });
    win.end();
    Fl_Group::current(pPrevious);
    win.set_modal();
    win.show();
    XSetTransientForHint(fl_display, fl_xid(&win), fl_xid(pOwnerWin));
    XFlush(fl_display);
    // OK and the close box hide it; an end requested from outside is seen within the wait.
    while (win.shown() && !Win32Private_EndRequested()) Fl::wait(0.25);
    win.hide();
    Fl::flush();
    return true;
}

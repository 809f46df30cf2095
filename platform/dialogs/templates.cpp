// The dialog templates of the program: the configuration dialog, the about box and the message
// dialog. Titles and texts are empty here; the dialog procedures fill them.
#include "dialogs_internal.h"

#include <cmath>

namespace {

using K = DlgCtlKind;

// Ids 1 and 2 are Win32's IDOK and IDCANCEL. The picture has -1 because it has no id of its own,
// and it alone has a non-zero seventh value. Positions and sizes are in dialog units and must stay
// inside the 350 x 259 given in kTemplates: the bottom buttons end at 235 + 14 = 249.
const DlgCtlTemplate kConfigControls[] = {
    {800, K::GroupBox, 7, 1, 201, 47, 0, nullptr},
    {1011, K::DropList, 14, 15, 178, 74, 0, nullptr},
    {1012, K::CheckBox, 14, 33, 87, 10, 0, nullptr},
    {801, K::GroupBox, 7, 51, 201, 43, 0, nullptr},
    {1023, K::Text, 13, 62, 52, 8, 0, nullptr},
    {1020, K::Slider, 68, 61, 135, 13, 0, nullptr},
    {1021, K::AutoCheckBox, 14, 76, 80, 11, 0, nullptr},
    {1022, K::AutoCheckBox, 103, 77, 97, 9, 0, nullptr},
    {805, K::GroupBox, 7, 96, 201, 79, 0, nullptr},
    {1118, K::AutoCheckBox, 12, 108, 188, 8, 0, nullptr},
    {1119, K::AutoCheckBox, 12, 127, 88, 8, 0, nullptr},
    {1121, K::Slider, 99, 124, 108, 18, 0, nullptr},
    {1120, K::AutoCheckBox, 12, 147, 88, 8, 0, nullptr},
    {1122, K::Slider, 99, 144, 108, 18, 0, nullptr},
    {-1, K::Picture, 215, 4, 128, 89, 434, nullptr},
    {803, K::GroupBox, 215, 96, 128, 79, 0, nullptr},
    {1044, K::AutoCheckBox, 228, 109, 84, 8, 0, nullptr},
    {1043, K::AutoCheckBox, 228, 125, 83, 10, 0, nullptr},
    {1111, K::AutoRadio, 244, 136, 73, 8, 0, nullptr},
    {1110, K::AutoRadio, 244, 147, 73, 10, 0, nullptr},
    {1045, K::AutoCheckBox, 227, 158, 80, 11, 0, nullptr},
    {810, K::GroupBox, 7, 177, 336, 26, 0, nullptr},
    {811, K::Text, 12, 188, 202, 8, 0, nullptr},
    {1061, K::PushButton, 218, 185, 59, 13, 0, nullptr},
    {1062, K::PushButton, 281, 185, 59, 13, 0, nullptr},
    {1063, K::PushButton, 12, 235, 100, 14, 0, nullptr},
    {1, K::PushButton, 217, 235, 59, 14, 0, nullptr},
    {2, K::PushButton, 282, 235, 59, 14, 0, nullptr},
};

// Two rows share the id -1, so an id search cannot tell the frame from the picture.
const DlgCtlTemplate kAboutControls[] = {
    {-1, K::GroupBox, 5, 1, 214, 86, 0, nullptr},      {701, K::CenteredText, 7, 13, 150, 8, 0, nullptr},
    {702, K::CenteredText, 7, 24, 150, 8, 0, nullptr}, {703, K::CenteredText, 7, 33, 150, 8, 0, nullptr},
    {704, K::CenteredText, 7, 43, 148, 8, 0, nullptr}, {705, K::CenteredText, 7, 52, 148, 8, 0, nullptr},
    {706, K::CenteredText, 7, 61, 150, 8, 0, nullptr}, {707, K::CenteredText, 7, 70, 150, 8, 0, nullptr},
    {-1, K::Picture, 160, 11, 49, 46, 437, nullptr},   {1, K::DefPushButton, 160, 65, 50, 14, 0, nullptr},
};

// Three text lines at a pitch of 10 units; the button is the one control whose text is set here.
const DlgCtlTemplate kMessageControls[] = {
    {721, K::Text, 7, 8, 203, 8, 0, nullptr},
    {722, K::Text, 7, 18, 203, 8, 0, nullptr},
    {723, K::Text, 7, 28, 203, 8, 0, nullptr},
    {1, K::DefPushButton, 79, 42, 50, 14, 0, "OK"},
};

// Works on true arrays only: on a pointer the division would give a wrong count.
#define COUNT(a) static_cast<int>(sizeof(a) / sizeof((a)[0]))
// The count travels with the pointer because the array length is lost once a row stores only an
// address.
const DlgTemplate kTemplates[] = {
    {2003, 350, 259, true, false, kConfigControls, COUNT(kConfigControls)},
    {235, 226, 91, false, true, kAboutControls, COUNT(kAboutControls)},
    {465, 218, 63, true, false, kMessageControls, COUNT(kMessageControls)},
};
#undef COUNT

}  // namespace

// The result points into the static table: it stays valid for the whole run and must not be freed.
const DlgTemplate* Dlg_FindTemplate(int nId) {
    for (const DlgTemplate& t : kTemplates)
        if (t.nId == nId) return &t;
    // An unknown id gives null, so callers have to test the result.
    return nullptr;
}

// An 8-point dialog font has an average character of 6 x 13 pixels: a horizontal unit is a
// quarter of the width, a vertical unit an eighth of the height.
int Dlg_UnitsToPixelsX(int x) { return static_cast<int>(std::lround(x * 1.5)); }
// Halves round away from zero: 4 units are 6.5 and become 7 pixels. Position and size converted
// separately can differ by a pixel from a converted edge.
int Dlg_UnitsToPixelsY(int y) { return static_cast<int>(std::lround(y * 1.625)); }

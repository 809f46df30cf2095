/*
 * Captures an X display's root window as 24-bit pixel values with simple colour statistics, and
 * measures how much two captures differ. ReadScreen opens and closes its own connection and sets
 * bOk only once it has an image; ChangedShare needs just the stored pixels.
 */
#include "ScreenColours.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

namespace xdriver {

ScreenColours ReadScreen(const std::string& display) {
    ScreenColours result;
    Display* pDisplay = XOpenDisplay(display.c_str());
    if (pDisplay == nullptr) return result;
    XWindowAttributes root;
    XGetWindowAttributes(pDisplay, DefaultRootWindow(pDisplay), &root);
    XImage* pImage = XGetImage(pDisplay, DefaultRootWindow(pDisplay), 0, 0, static_cast<unsigned>(root.width),
                               static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
    if (pImage != nullptr) {
        result.bOk = true;
        result.nWidth = root.width;
        result.nHeight = root.height;
        result.pixels.resize(static_cast<size_t>(root.width) * root.height);
        // One flag per 15-bit colour, so nDistinct counts coarse shades, not exact values.
        std::vector<bool> seen(1u << 15);
        size_t nNonBlack = 0;
        for (int y = 0; y < root.height; ++y)
            for (int x = 0; x < root.width; ++x) {
                const unsigned int c = static_cast<unsigned int>(XGetPixel(pImage, x, y) & 0xFFFFFF);
                result.pixels[static_cast<size_t>(y) * root.width + x] = c;
                if (c != 0) ++nNonBlack;
                // Keeps the top five bits of each channel: 0xFF8040 gives 31, 16 and 8, so key
                // 32264.
                const unsigned int key = ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
                if (!seen[key]) {
                    seen[key] = true;
                    ++result.nDistinct;
                }
            }
        result.fNonBlack = static_cast<double>(nNonBlack) / static_cast<double>(result.pixels.size());
        XDestroyImage(pImage);
    }
    XCloseDisplay(pDisplay);
    return result;
}

double ChangedShare(const ScreenColours& a, const ScreenColours& b) {
    // Captures of unequal pixel count, or empty ones, count as wholly changed, which also avoids
    // dividing by zero.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1.0;
    size_t nChanged = 0;
    // A pixel counts once, when any channel differs by more than 8: 0 against 8 is unchanged, 0
    // against 9 changed.
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a.pixels[i] >> shift) & 255) -
                         static_cast<int>((b.pixels[i] >> shift) & 255)) > 8) {
                ++nChanged;
                break;
            }
    return static_cast<double>(nChanged) / static_cast<double>(a.pixels.size());
}

}  // namespace xdriver

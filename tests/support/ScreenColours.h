// What a screenshot holds, reduced to the figures that tell a drawn scene from a blank screen.
#pragma once

#include <string>
#include <vector>

namespace xdriver {

struct ScreenColours {
    bool bOk = false;
    int nWidth = 0, nHeight = 0;
    double fNonBlack = 0.0;            // share of pixels that are not black
    int nDistinct = 0;                 // distinct colours at 5 bits a channel
    std::vector<unsigned int> pixels;  // 0xRRGGBB, row by row
};

// Reads the whole root window (with everything drawn over it) in one X image.
ScreenColours ReadScreen(const std::string& display);

// Share of pixels that differ by more than a small tolerance in some channel; 1 when the sizes differ.
double ChangedShare(const ScreenColours& a, const ScreenColours& b);

}  // namespace xdriver

// The pictures the program embeds outside the pack: loading picture, corner pictures, preview,
// dialog bitmaps and icon.
#pragma once

#include <string>
#include <vector>

#include "ArtCommon.h"

struct PictureResult {
    std::string file;  // file name in the output folder
    std::vector<uint8_t> bytes;
    Image image;  // for the contact sheet
};

std::vector<PictureResult> BuildPictures();

// Every image laid out on one sheet, alpha shown over a checkerboard.
Image ContactSheet(const std::vector<const Image*>& images, int cell);

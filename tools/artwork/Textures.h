// Every texture of the data pack, made procedurally.
#pragma once

#include <string>
#include <vector>

#include "ArtCommon.h"
#include "art_entry.h"

struct TextureResult {
    ArtEntry entry;  // the TGA file under its pack name
    Image image;     // the picture, for the contact sheet
};

// The pack name a material's texture name resolves to: separators and the extension as the
// pack stores them ("ground02.psd" -> "ground02.tga").
std::string TexturePackName(const std::string& materialName);

// The fixed textures, and one more for every scene texture name that is not among them.
// `log` receives one line per scene name that gets a recipe chosen by keyword.
std::vector<TextureResult> BuildTextures(const std::vector<std::string>& sceneNames, std::vector<std::string>* log);

// The scene's geometry: meshes, placement lists, camera and duck tracks, skins, clips,
// leaf cards and collision faces, as data-pack entries.
#pragma once

#include <string>
#include <vector>

#include "tools/artwork/art_entry.h"

// Every geometry entry of the pack, in the order they are stored.
std::vector<ArtEntry> BuildSceneEntries();

// Every texture name the geometry's materials refer to (as the materials spell them).
std::vector<std::string> SceneTextureNames();

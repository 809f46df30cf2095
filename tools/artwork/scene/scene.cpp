// The scene's geometry entries in the order they are stored, and the textures they name.
#include <algorithm>

#include "scene_internal.h"

std::vector<ArtEntry> BuildSceneEntries() {
    std::vector<ArtEntry> out = scene::BuildStaticMeshes();
    for (auto& e : scene::BuildSkinnedModels()) out.push_back(std::move(e));
    for (auto& e : scene::BuildTracks()) out.push_back(std::move(e));
    out.push_back(scene::BuildCollision());
    return out;
}

std::vector<std::string> SceneTextureNames() {
    std::vector<std::string> names = scene::StaticTextureNames();
    for (auto& n : scene::SkinnedTextureNames())
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    return names;
}

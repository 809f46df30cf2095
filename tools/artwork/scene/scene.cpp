// Scene geometry entries (placeholder until the real scene lands).
#include "scene.h"

std::vector<ArtEntry> BuildSceneEntries() { return {}; }

std::vector<std::string> SceneTextureNames() { return {}; }

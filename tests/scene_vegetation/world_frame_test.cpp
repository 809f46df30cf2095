// Trees, reeds, grass and spray in the assembled park: which pass of a frame draws them, in what
// order, with the depth and fog states the frame leaves for the spray; and the world's release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../scene/SceneSupport.h"
#include "Velmora/src/ClassBase/CWorld.h"
#include "settings/Settings.h"

namespace {

TEST(WorldFrame, VegetationAndSprayDrawInTheirPassesAndPlaces) {
    scene_test::SceneApp scene;
    g_SceneSettings.WaterReflection = 1;
    CWorld& w = scene.world();
    w.RenderInit(scene.app.get());
    w.m_bMirrorReach = false;  // both mirror views drawn, wherever their water is
    ASSERT_TRUE(w.m_bReflection);
    scene.device.ClearRecord();
    scene.FrameAt(1000);
    ASSERT_FALSE(w.m_bBlending);

    // Each vegetation or spray draw by what it draws, in order within each target.
    auto label = [&w](const fake::DrawSnapshot& d) -> std::string {
        if (d.stream0 == w.m_SprayA.m_Vertices.m_pRenderBuffer) return "spray A";
        if (d.stream0 == w.m_SprayB.m_Vertices.m_pRenderBuffer) return "spray B";
        if (d.stream0 == w.m_GrassUp.m_Mesh.m_VertexBuffer.m_pRenderBuffer) return "grass up";
        if (d.stream0 == w.m_GrassDown.m_Mesh.m_VertexBuffer.m_pRenderBuffer) return "grass down";
        if (d.stream0 == w.m_Reeds.m_Model.m_Skin.m_Mesh.m_VertexBuffer.m_pRenderBuffer) return "reed";
        for (const CTreeModel& t : w.m_Trees.m_Templates)
            if (d.stream0 == t.m_Skin.m_Mesh.m_VertexBuffer.m_pRenderBuffer ||
                d.stream0 == t.m_LeafCards.m_Mesh.m_VertexBuffer.m_pRenderBuffer)
                return "tree";
        return "";
    };
    std::vector<std::string> passes[3];  // puddle mirror, river mirror, main view
    for (const fake::DrawSnapshot& d : scene.device.Draws()) {
        const std::string s = label(d);
        if (s.empty()) continue;
        const int nPass = d.renderTarget == w.m_pReflectionLSurface   ? 0
                          : d.renderTarget == w.m_pReflectionRSurface ? 1
                          : d.renderTarget == w.m_pBackBuffer         ? 2
                                                                      : -1;
        ASSERT_GE(nPass, 0) << s << " drawn into another target";
        // Runs of one label count as one entry.
        std::vector<std::string>& p = passes[nPass];
        if (!p.empty() && p.back().rfind(s + " x", 0) == 0) {
            p.back() = s + " x" + std::to_string(std::stoi(p.back().substr(s.size() + 2)) + 1);
        } else {
            p.push_back(s + " x1");
        }
        if (s.rfind("spray", 0) == 0) {
            const D3DVECTOR& top = s == "spray A" ? kWaterfallTopA : kWaterfallTopB;
            const D3DMATRIX& world = d.transforms.at(D3DTS_WORLD);
            EXPECT_EQ(world._41, top.x);
            EXPECT_EQ(world._42, top.y);
            EXPECT_EQ(world._43, top.z);
            EXPECT_EQ(d.renderStates.at(D3DRS_ZWRITEENABLE), DWORD(FALSE)) << s;
            EXPECT_EQ(d.renderStates.at(D3DRS_FOGENABLE), DWORD(TRUE)) << s;
        }
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(passes[0], (V{"grass up x1"}));
    EXPECT_EQ(passes[1], (V{"tree x62", "reed x17", "grass down x1"}));
    EXPECT_EQ(passes[2], (V{"tree x62", "reed x17", "spray A x1", "spray B x1", "grass down x1", "grass up x1"}));

    w.Release();
    EXPECT_FALSE(w.m_SprayA.Loaded());
    EXPECT_FALSE(w.m_SprayB.Loaded());
    EXPECT_EQ(w.m_SprayA.m_pTexture, nullptr);
    EXPECT_FALSE(w.m_GrassUp.Loaded());
    EXPECT_FALSE(w.m_GrassDown.Loaded());
    EXPECT_FALSE(w.m_Reeds.m_Model.Loaded());
    EXPECT_EQ(w.m_Reeds.m_Placements.m_nCount, 0u);
    for (const CTreeModel& t : w.m_Trees.m_Templates) EXPECT_FALSE(t.Loaded());
}

}  // namespace

// The leaves and ducks in one frame of the assembled park: which views draw them, with which
// factor and states, and where the floating leaves fall in the main view.
#include <gtest/gtest.h>

#include <memory>

#include "RecordingDevice.h"
#include "Velmora/src/ClassBase/CWorld.h"
#include "core/SaverCore.h"
#include "app/Velmora.h"
#include "life_fixture.h"
#include "platform/win32/win32_testhooks.h"
#include "settings/Settings.h"

namespace {

// The values also index the four-element counters in the test, so they must run from 0 to 3.
enum Target { PUDDLE_MIRROR, RIVER_MIRROR, MAIN, OTHER };

class WorldLifeTest : public ::testing::Test {
  protected:
    // The scene settings are global, so they are saved before anything changes them and put back
    // in TearDown. Both device pointers must be set before InitScene, and the leaf settings too,
    // since the test expects 30 leaves from them.
    void SetUp() override {
        m_Saved = g_SceneSettings;
        Win32Test::SetFakeClock(true, 0);
        m_App = std::make_unique<CVelmora>();
        m_App->Init();
        g_SceneSettings.LeafeEnable = 1;
        g_SceneSettings.LeafeStrenght = 3;  // 30 leaves
        g_SceneSettings.RainEnable = 0;
        g_SceneSettings.WaterReflection = 1;
        m_App->m_Settings.Music = 0;
        m_App->m_Settings.SFX = 0;
        m_App->m_DisplayModes.m_Chosen.Width = 800;
        m_App->m_DisplayModes.m_Chosen.Height = 600;
        m_App->m_pd3dDevice = &m_Device;
        g_pd3dDevice = &m_Device;
        m_App->InitScene(&m_Device);
        m_App->m_World.m_bMirrorReach = false;  // both mirror views drawn, wherever their water is
        m_App->m_World.m_nPreviousFrameTime = timeGetTime();
    }
    void TearDown() override {
        // The world lets go of its resources while the device pointers are still set. They are
        // cleared before the application object is destroyed, and the settings are restored last.
        m_App->m_World.Release();
        m_App->m_pd3dDevice = nullptr;
        g_pd3dDevice = nullptr;
        m_App.reset();
        g_SceneSettings = m_Saved;
        Win32Test::SetFakeClock(false);
    }
    // Sorts a draw by the surface that was bound when it was recorded. Anything but the two mirror
    // surfaces and the back buffer counts as OTHER.
    Target TargetOf(const fake::DrawSnapshot& d) const {
        const CWorld& w = m_App->m_World;
        if (d.renderTarget == w.m_pReflectionLSurface) return PUDDLE_MIRROR;
        if (d.renderTarget == w.m_pReflectionRSurface) return RIVER_MIRROR;
        if (d.renderTarget == w.m_pBackBuffer) return MAIN;
        return OTHER;
    }

    // Declared before m_App, so it is destroyed after it and outlives whatever still refers to the
    // device.
    fake::RecordingDevice m_Device;
    std::unique_ptr<CVelmora> m_App;
    SaverSceneSettings m_Saved;
};

TEST_F(WorldLifeTest, DucksInTheMainViewAndFaintlyInTheRiverFallingLeavesInTheMainViewAndPuddleMirror) {
    CWorld& w = m_App->m_World;
    ASSERT_EQ(w.m_nLeafCount, 30);
    ASSERT_TRUE(w.m_bReflection);
    ASSERT_NE(w.m_DuckPath.m_pMatrices, nullptr);
    // Drops the calls made while loading, so the record holds only the one frame that follows.
    m_Device.ClearRecord();
    Win32Test::SetFakeClock(true, 12345);
    w.UpdateAndRender();

    int nDucks[4] = {}, nLeaves[4] = {}, nFloating[4] = {};
    int nRiverAt = -1, nFirstFloatingAt = -1, nLastFloatingAt = -1, nShadowAt = -1;
    const auto& draws = m_Device.Draws();
    for (size_t i = 0; i < draws.size(); ++i) {
        const fake::DrawSnapshot& d = draws[i];
        const Target t = TargetOf(d);
        // A draw carries no object name, so it is matched to a model by the vertex buffer bound to
        // stream 0.
        for (int k = 0; k < 3; ++k)
            if (d.stream0 == w.m_Ducks[k].m_Model.m_Mesh.m_VertexBuffer.m_pRenderBuffer) {
                ++nDucks[t];
                D3DMATRIX want;
                ASSERT_TRUE(CDuck::WorldMatrix(w.m_DuckPath, k, 12345, &want));
                // The tolerance is 0, so the matrix must equal the one computed for duck k at
                // clock 12345 exactly.
                EXPECT_TRUE(MatrixNear(d.transforms.at(D3DTS_WORLD), want, 0.0f)) << "duck " << k;
                EXPECT_EQ(DrawState(d, D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE));
                if (t == MAIN) {
                    EXPECT_EQ(DrawState(d, D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
                    EXPECT_EQ(DrawState(d, D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE))
                        << "opaque after the reeds";
                } else {
                    // Each byte is 0x66, or 102 of 255, so the factor is 0.4 in alpha as well as
                    // in colour. With the source alpha blend below, that makes the reflected duck
                    // faint.
                    EXPECT_EQ(DrawState(d, D3DRS_TEXTUREFACTOR), 0x66666666u);
                    EXPECT_EQ(DrawState(d, D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
                    EXPECT_EQ(DrawState(d, D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
                    EXPECT_EQ(DrawState(d, D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
                }
            }
        // The falling leaves share a few shape buffers, so the total over the shapes is compared
        // with the leaf count, not the draws of one shape.
        for (const CModel& shape : w.m_Leaves.m_Shapes)
            if (d.stream0 == shape.m_Mesh.m_VertexBuffer.m_pRenderBuffer) {
                ++nLeaves[t];
                EXPECT_EQ(DrawState(d, D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
                EXPECT_EQ(DrawState(d, D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
            }
        for (const CModel& leaf : w.m_WaterLeaves)
            if (d.stream0 == leaf.m_Mesh.m_VertexBuffer.m_pRenderBuffer) {
                ++nFloating[t];
                if (nFirstFloatingAt < 0) nFirstFloatingAt = static_cast<int>(i);
                nLastFloatingAt = static_cast<int>(i);
            }
        if (t == MAIN && d.stream0 == w.m_Reka.m_Mesh.m_VertexBuffer.m_pRenderBuffer) nRiverAt = static_cast<int>(i);
        // Keeps the first shadow draw, while the river index above keeps the last river draw. The
        // order checks below need just these two ends.
        if (t == MAIN && nShadowAt < 0 && d.stream0 == w.m_Shadow.m_Mesh.m_VertexBuffer.m_pRenderBuffer)
            nShadowAt = static_cast<int>(i);
    }
    EXPECT_EQ(nDucks[MAIN], 3);
    EXPECT_EQ(nDucks[RIVER_MIRROR], 3);
    EXPECT_EQ(nDucks[PUDDLE_MIRROR], 0);
    EXPECT_EQ(nLeaves[MAIN], 30);
    EXPECT_EQ(nLeaves[PUDDLE_MIRROR], 30);
    EXPECT_EQ(nLeaves[RIVER_MIRROR], 0);
    EXPECT_EQ(nFloating[MAIN], 7);
    EXPECT_EQ(nFloating[PUDDLE_MIRROR] + nFloating[RIVER_MIRROR], 0);
    // Adding 1 asks for direct succession: no other draw may come between the river and the first
    // floating leaf.
    EXPECT_EQ(nRiverAt + 1, nFirstFloatingAt) << "the floating leaves follow the river";
    // If no shadow is drawn, nShadowAt stays -1 and this check fails too.
    EXPECT_LT(nLastFloatingAt, nShadowAt) << "and come before the shadows";
}

}  // namespace

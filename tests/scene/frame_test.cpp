// The render order of one plain frame and one cross-fade frame of the assembled park.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SceneSupport.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "platform/win32/win32_testhooks.h"

using namespace scene_test;

namespace {

bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// The draws of one frame split by render target: each pass starts at a SetRenderTarget.
struct Pass {
    IDirect3DSurface9* target;
    bool bClearedFirst;  // the call right after the target is the full clear
    std::vector<const fake::DrawSnapshot*> draws;
};

class Frame : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_pScene = new SceneApp();
        s_pScene->Assemble();
    }
    static void TearDownTestSuite() {
        delete s_pScene;
        s_pScene = nullptr;
    }
    void SetUp() override {
        Win32Test::SetFakeClock(true, 0);
        g_SceneSettings.WaterReflection = 1;
        // The frame's whole order: both mirror views drawn, wherever their water is.
        world().m_bMirrorReach = false;
    }
    void TearDown() override { Win32Test::SetFakeClock(false); }

    SceneApp& scene() { return *s_pScene; }
    CWorld& world() { return s_pScene->world(); }

    // Runs one frame at dwNow and splits what it did into passes.
    std::vector<Pass> RunFrame(DWORD dwNow) {
        scene().device.ClearRecord();
        scene().device.m_StreamBytes.clear();
        scene().FrameAt(dwNow);
        std::vector<Pass> passes;
        const std::vector<fake::RecordedCall>& calls = scene().device.Calls();
        size_t nDraw = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            const fake::RecordedCall& c = calls[i];
            if (c.name == "SetRenderTarget") {
                const bool bClear = i + 1 < calls.size() && calls[i + 1].text == "Clear(0, null, 3, 0, 0)" &&
                                    calls[i + 1].floats.at(0) == 1.0f;
                passes.push_back({reinterpret_cast<IDirect3DSurface9*>(c.args.at(1)), bClear, {}});
            } else if (c.name == "DrawPrimitive" || c.name == "DrawIndexedPrimitive") {
                const fake::DrawSnapshot* d = &scene().device.Draws().at(nDraw++);
                if (!passes.empty()) passes.back().draws.push_back(d);
            }
        }
        EXPECT_EQ(nDraw, scene().device.Draws().size());
        return passes;
    }
    // The first pass into each target, in order.
    static std::vector<IDirect3DSurface9*> Targets(const std::vector<Pass>& passes) {
        std::vector<IDirect3DSurface9*> t;
        for (const Pass& p : passes) t.push_back(p.target);
        return t;
    }
    // The sky, then the park (or its puddle version) with the scene view.
    void ExpectSkyThenPark(const Pass& pass, const D3DMATRIX& skyView, const D3DMATRIX& view, const CModel& park,
                           const char* szWhat) {
        ASSERT_GE(pass.draws.size(), 2u) << szWhat;
        const fake::DrawSnapshot& sky = *pass.draws[0];
        EXPECT_EQ(sky.stream0, world().m_Sky.m_Mesh.m_VertexBuffer.m_pRenderBuffer) << szWhat;
        EXPECT_TRUE(SameMatrix(sky.transforms.at(D3DTS_VIEW), skyView)) << szWhat;
        EXPECT_EQ(sky.renderStates.at(D3DRS_ZENABLE), 0u) << szWhat;
        EXPECT_EQ(sky.renderStates.at(D3DRS_ALPHATESTENABLE), 1u) << szWhat;
        size_t i = 1;
        while (i < pass.draws.size() && pass.draws[i]->stream0 == sky.stream0) ++i;  // the sky's materials
        ASSERT_LT(i, pass.draws.size()) << szWhat;
        const fake::DrawSnapshot& d = *pass.draws[i];
        EXPECT_EQ(d.stream0, park.m_Mesh.m_VertexBuffer.m_pRenderBuffer) << szWhat;
        EXPECT_TRUE(SameMatrix(d.transforms.at(D3DTS_VIEW), view)) << szWhat;
        EXPECT_EQ(d.renderStates.at(D3DRS_ZENABLE), 1u) << szWhat;
        EXPECT_EQ(d.renderStates.at(D3DRS_ZWRITEENABLE), 1u) << szWhat;
        EXPECT_TRUE(SameMatrix(d.transforms.at(D3DTS_PROJECTION), world().m_Cameras[0].m_Projection)) << szWhat;
    }
    const fake::DrawSnapshot* FirstDrawOf(const Pass& pass, const CModel& model) {
        for (const fake::DrawSnapshot* d : pass.draws)
            if (d->stream0 == model.m_Mesh.m_VertexBuffer.m_pRenderBuffer) return d;
        return nullptr;
    }
    // Frame bracketing: one scene, ended, then presented last.
    void ExpectOneSceneThenPresent() {
        const std::vector<std::string> texts = scene().device.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "BeginScene()"), 1);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "EndScene()"), 1);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Present(null, null, null, null)");
        auto at = [&](const std::string& s) { return std::find(texts.begin(), texts.end(), s) - texts.begin(); };
        EXPECT_LT(at("EndScene()"), static_cast<long>(texts.size()) - 1);
        for (const fake::DrawSnapshot& d : scene().device.Draws()) EXPECT_TRUE(d.inScene) << d.call;
    }
    // The overlay's glyphs come last, on the reset stage and blend states.
    void ExpectOverlayLast(const Pass& last) {
        ASSERT_FALSE(last.draws.empty());
        const fake::DrawSnapshot& g = *last.draws.back();
        EXPECT_EQ(g.fvf, 0x144u);
        EXPECT_EQ(g.stageStates.at({0, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_SELECTARG1));
        EXPECT_EQ(g.stageStates.at({0, D3DTSS_ALPHAOP}), static_cast<DWORD>(D3DTOP_SELECTARG1));
        EXPECT_EQ(g.stageStates.at({1, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_DISABLE));
        EXPECT_EQ(g.renderStates.at(D3DRS_ZENABLE), 0u);
        EXPECT_EQ(scene().device.RenderState(D3DRS_ZENABLE), 1u);
    }

    static SceneApp* s_pScene;
};
SceneApp* Frame::s_pScene = nullptr;

TEST_F(Frame, PlainFrameRendersBothMirrorsThenTheMainView) {
    ASSERT_TRUE(world().m_bReflection);
    world().m_Cameras[world().m_nCurrentCamera].Start(0);
    RunFrame(1000);  // the camera's first update
    const DWORD dwNow = 2000;
    const std::vector<Pass> passes = RunFrame(dwNow);
    ExpectOneSceneThenPresent();
    ASSERT_GE(passes.size(), 3u);
    EXPECT_EQ(passes[0].target, world().m_pReflectionLSurface);
    EXPECT_EQ(passes[1].target, world().m_pReflectionRSurface);
    EXPECT_EQ(passes[2].target, world().m_pBackBuffer);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(passes[i].bClearedFirst) << i;
    // Whatever the water composites do, the frame ends drawing into the back buffer.
    EXPECT_EQ(scene().device.RenderTarget(), world().m_pBackBuffer);

    const CameraTrack& cam = world().m_Cameras[world().m_nCurrentCamera];
    ExpectSkyThenPark(passes[0], cam.m_PuddleSkyView, cam.m_PuddleView, world().m_SceneReflLusa, "puddle mirror");
    ExpectSkyThenPark(passes[1], cam.m_RiverSkyView, cam.m_RiverView, world().m_Scene, "river mirror");
    ExpectSkyThenPark(passes[2], cam.m_SkyView, cam.m_View, world().m_Scene, "main view");

    // Main view: the park without culling, the river scrolled by the clock, the shadows multiplied
    // without fog or depth writes.
    const fake::DrawSnapshot* pPark = FirstDrawOf(passes[2], world().m_Scene);
    ASSERT_NE(pPark, nullptr);
    EXPECT_EQ(pPark->renderStates.at(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    const fake::DrawSnapshot* pRiver = FirstDrawOf(passes[2], world().m_Reka);
    ASSERT_NE(pRiver, nullptr);
    EXPECT_EQ(pRiver->stageStates.at({0, D3DTSS_TEXTURETRANSFORMFLAGS}), static_cast<DWORD>(D3DTTFF_COUNT3));
    EXPECT_FLOAT_EQ(pRiver->transforms.at(D3DTS_TEXTURE0)._32, static_cast<float>(dwNow) * 0.00005f);
    EXPECT_EQ(pRiver->renderStates.at(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    const fake::DrawSnapshot* pShadow = FirstDrawOf(passes[2], world().m_Shadow);
    ASSERT_NE(pShadow, nullptr);
    EXPECT_EQ(pShadow->renderStates.at(D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(pShadow->renderStates.at(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(pShadow->renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_DESTCOLOR));
    EXPECT_EQ(pShadow->renderStates.at(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
    EXPECT_EQ(pShadow->renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(pShadow->stageStates.at({0, D3DTSS_TEXTURETRANSFORMFLAGS}), static_cast<DWORD>(D3DTTFF_DISABLE));
    // The puddle mirror draws neither the main park nor the river; the river mirror no puddle park.
    EXPECT_EQ(FirstDrawOf(passes[0], world().m_Scene), nullptr);
    EXPECT_EQ(FirstDrawOf(passes[0], world().m_Reka), nullptr);
    EXPECT_EQ(FirstDrawOf(passes[1], world().m_SceneReflLusa), nullptr);
    EXPECT_EQ(FirstDrawOf(passes[1], world().m_Reka), nullptr);
    ExpectOverlayLast(passes.back());
}

TEST_F(Frame, WithoutReflectionsOnlyTheMainView) {
    g_SceneSettings.WaterReflection = 0;
    const std::vector<Pass> passes = RunFrame(3000);
    ExpectOneSceneThenPresent();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].target, world().m_pBackBuffer);
    EXPECT_TRUE(passes[0].bClearedFirst);
    EXPECT_EQ(scene().device.Count("Clear"), 1);
    ExpectOverlayLast(passes.back());
}

TEST_F(Frame, CrossFadeRendersTwoViewsAndLaysTheNextOverTheCurrent) {
    const int nCurrent = world().m_nCurrentCamera;
    world().m_bBlending = false;
    world().m_Cameras[nCurrent].Start(0);
    RunFrame(33 * 460);  // the current path reaches key 460
    EXPECT_FALSE(world().m_bBlending);
    RunFrame(33 * 470);  // previous key 460: the fade starts; key 470
    const std::vector<Pass> passes = RunFrame(33 * 470 + 10);
    ASSERT_TRUE(world().m_bBlending);
    ASSERT_TRUE(world().m_bCameraBlend);
    const float fFactor = world().m_fBlendFactor;
    EXPECT_NEAR(fFactor, 0.5f, 1e-5f);
    ExpectOneSceneThenPresent();
    // The scene begins before the first view's updates and targets.
    const std::vector<std::string> texts = scene().device.Texts();
    const long nBegin = std::find(texts.begin(), texts.end(), "BeginScene()") - texts.begin();
    for (long i = 0; i < nBegin; ++i) EXPECT_EQ(texts[i].find("SetRenderTarget"), std::string::npos) << texts[i];

    // Two full views (mirrors, then the view into its blend target), then the back buffer.
    const std::vector<IDirect3DSurface9*> targets = Targets(passes);
    auto firstAt = [&](IDirect3DSurface9* p) { return std::find(targets.begin(), targets.end(), p) - targets.begin(); };
    ASSERT_EQ(targets.size() >= 7, true);
    EXPECT_EQ(targets[0], world().m_pReflectionLSurface);
    EXPECT_EQ(targets[1], world().m_pReflectionRSurface);
    EXPECT_EQ(targets[2], world().m_pBlendSurfaces[0]);
    const long nSecond = std::find(targets.begin() + 3, targets.end(), world().m_pReflectionLSurface) - targets.begin();
    ASSERT_LT(nSecond + 2, static_cast<long>(targets.size()));
    EXPECT_EQ(targets[nSecond + 1], world().m_pReflectionRSurface);
    EXPECT_EQ(targets[nSecond + 2], world().m_pBlendSurfaces[1]);
    EXPECT_EQ(targets.back(), world().m_pBackBuffer);
    EXPECT_EQ(firstAt(world().m_pBackBuffer), static_cast<long>(targets.size()) - 1);

    // Each view uses its own camera's matrices.
    const CameraTrack& cur = world().m_Cameras[world().m_nCurrentCamera];
    const CameraTrack& next = world().m_Cameras[world().m_nNextCamera];
    ExpectSkyThenPark(passes[2], cur.m_SkyView, cur.m_View, world().m_Scene, "current view");
    ExpectSkyThenPark(passes[nSecond + 2], next.m_SkyView, next.m_View, world().m_Scene, "next view");

    // The composite: the current image opaque, then the next at the blend factor's opacity.
    const Pass& composite = passes.back();
    ASSERT_GE(composite.draws.size(), 2u);
    const fake::DrawSnapshot& a = *composite.draws[0];
    const fake::DrawSnapshot& b = *composite.draws[1];
    for (const fake::DrawSnapshot* d : {&a, &b}) {
        EXPECT_EQ(d->call, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)");
        EXPECT_EQ(d->fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_TEX2));
        EXPECT_EQ(d->stream0, world().m_ScreenQuadVertices.m_pRenderBuffer);
        EXPECT_EQ(d->indices, world().m_ScreenQuadFaces.m_pRenderBuffer);
        EXPECT_EQ(d->renderStates.at(D3DRS_ZENABLE), 0u);
        EXPECT_EQ(d->renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
        EXPECT_EQ(d->stageStates.at({0, D3DTSS_COLOROP}), static_cast<DWORD>(D3DTOP_SELECTARG1));
        EXPECT_EQ(d->stageStates.at({0, D3DTSS_COLORARG1}), static_cast<DWORD>(D3DTA_TEXTURE));
        for (DWORD t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            EXPECT_TRUE(SameMatrix(d->transforms.at(t), kIdentity)) << t;
    }
    EXPECT_EQ(a.textures[0], world().m_pBlendTargets[0]);
    EXPECT_EQ(a.renderStates.at(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(a.stageStates.at({0, D3DTSS_ALPHAARG1}), static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_EQ(b.textures[0], world().m_pBlendTargets[1]);
    EXPECT_EQ(b.renderStates.at(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(b.renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(b.renderStates.at(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(b.stageStates.at({0, D3DTSS_ALPHAARG1}), static_cast<DWORD>(D3DTA_TFACTOR));
    EXPECT_EQ(b.renderStates.at(D3DRS_TEXTUREFACTOR), (static_cast<DWORD>(fFactor * 255.0f) << 24) | 0x00FFFFFFu);
    ExpectOverlayLast(composite);
    world().m_bBlending = false;
}

// A streak through the eye of either view of a cross-fade is faded out in that view and in no
// other; a fade drawn as one view (without the cross-fade's targets) fades by the current eye.
TEST_F(Frame, RainFadesNearTheEyeOfTheViewItIsDrawnIn) {
    const int nCurrent = world().m_nCurrentCamera;
    world().m_bBlending = false;
    world().m_Cameras[nCurrent].Start(0);
    RunFrame(33 * 460);
    RunFrame(33 * 470);  // the fade starts: the current camera at key 470, the next at key 0
    ASSERT_TRUE(world().m_bBlending);
    const D3DVECTOR eyes[2] = {world().m_Cameras[world().m_nCurrentCamera].Eye(),
                               world().m_Cameras[world().m_nNextCamera].Eye()};
    ASSERT_GT(std::hypot(eyes[0].x - eyes[1].x, eyes[0].z - eyes[1].z), 40.0f);
    CRainSystem& rain = world().m_Rain;
    for (bool bCrossFade : {true, false}) {
        SCOPED_TRACE(bCrossFade ? "cross-fade" : "one view");
        world().m_bCameraBlend = bCrossFade;
        DWORD nClear[2];
        for (int i = 0; i < 2; ++i) {
            rain.m_Drops[i] = {eyes[i].x, eyes[i].y - 30.0f, eyes[i].z, WaterHeightAt(eyes[i].x)};
            float w, base, fAlpha;
            CRainSystem::Streak(rain.m_Drops[i], &w, &base, &fAlpha);
            nClear[i] = static_cast<DWORD>(fAlpha);
            ASSERT_GT(nClear[i], 0u);
        }
        RunFrame(33 * 470 + (bCrossFade ? 10 : 20));  // the same keys
        std::vector<size_t> rainDraws;
        const std::vector<fake::DrawSnapshot>& draws = scene().device.Draws();
        for (size_t k = 0; k < draws.size(); ++k)
            if (draws[k].fvf == (D3DFVF_XYZ | D3DFVF_DIFFUSE) &&
                draws[k].call == "DrawIndexedPrimitive(4, 0, 0, 1500, 0, 500)")
                rainDraws.push_back(k);
        ASSERT_EQ(rainDraws.size(), bCrossFade ? 2u : 1u);
        for (size_t nView = 0; nView < rainDraws.size(); ++nView) {
            // Each rain buffer is written once a frame, before the views: what it holds now it held
            // at its draw.
            const std::vector<uint8_t>& bytes =
                static_cast<fake::FakeVertexBuffer*>(draws[rainDraws[nView]].stream0)->Bytes();
            RainVertex v[6];
            ASSERT_GE(bytes.size(), sizeof v);
            memcpy(v, bytes.data(), sizeof v);
            EXPECT_EQ(v[1].color >> 24, nView == 0 ? 0u : nClear[0])
                << "view " << nView << ", the current eye's streak";
            EXPECT_EQ(v[4].color >> 24, nView == 1 ? 0u : nClear[1]) << "view " << nView << ", the next eye's streak";
        }
    }
    world().m_bCameraBlend = true;
    world().m_bBlending = false;
}

// After assembly the composite of a cross-fade is drawn once into a few pixels of the back buffer,
// with the very states, textures and quad of the real composite, so the renderer prepares them then.
TEST_F(Frame, AssemblyEndsWithTheCrossFadeCompositeInAFewPixels) {
    ASSERT_TRUE(world().m_bCameraBlend);
    world().m_fBlendFactor = 0.0f;  // as assembly leaves it
    scene().device.ClearRecord();
    world().PrepareCameraBlend();
    const std::vector<fake::DrawSnapshot> early = scene().device.Draws();
    const std::vector<fake::RecordedCall> viewports = scene().device.CallsNamed("SetViewport");
    ASSERT_EQ(early.size(), 2u);
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(scene().device.RenderTarget(), world().m_pBackBuffer);
    const D3DVIEWPORT9& whole = scene().device.Viewport();
    EXPECT_EQ(whole.Width, 800u);
    EXPECT_EQ(whole.Height, 600u);
    EXPECT_EQ(scene().device.Texts("SetViewport").at(0).find("SetViewport(0, 0, 4, 4"), 0u)
        << scene().device.Texts("SetViewport").at(0);

    const int nCurrent = world().m_nCurrentCamera;
    world().m_bBlending = false;
    world().m_Cameras[nCurrent].Start(0);
    RunFrame(33 * 460);
    const std::vector<Pass> passes = RunFrame(33 * 470);  // the fade starts at factor 0
    ASSERT_TRUE(world().m_bBlending);
    const Pass& composite = passes.back();
    ASSERT_GE(composite.draws.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const fake::DrawSnapshot& a = early[i];
        const fake::DrawSnapshot& b = *composite.draws[i];
        EXPECT_EQ(a.call, b.call);
        EXPECT_EQ(a.fvf, b.fvf);
        EXPECT_EQ(a.stream0, b.stream0);
        EXPECT_EQ(a.textures[0], b.textures[0]);
        for (DWORD rs : {D3DRS_ZENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                         D3DRS_FOGENABLE, D3DRS_CULLMODE})
            EXPECT_EQ(a.renderStates.at(rs), b.renderStates.at(rs)) << "draw " << i << ", state " << rs;
        // The factor's alpha is the second quad's opacity; the first does not read it.
        if (i == 1) {
            EXPECT_EQ(a.renderStates.at(D3DRS_TEXTUREFACTOR), b.renderStates.at(D3DRS_TEXTUREFACTOR));
        }
        for (DWORD t : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1})
            EXPECT_EQ(a.stageStates.at({0, t}), b.stageStates.at({0, t})) << "draw " << i << ", stage state " << t;
        EXPECT_EQ(a.stageStates.at({1, D3DTSS_COLOROP}), b.stageStates.at({1, D3DTSS_COLOROP}));
        auto sampler = [](const fake::DrawSnapshot& d, DWORD type) {
            auto it = d.samplerStates.find({0, type});
            return it == d.samplerStates.end() ? 0xFFFFFFFFu : it->second;
        };
        for (DWORD t : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            EXPECT_EQ(sampler(a, t), sampler(b, t)) << "draw " << i << ", sampler state " << t;
    }
    world().m_bBlending = false;
}

}  // namespace

// The part of a mirror target that the composite reads: the water's box flipped upside down, with
// the mask's and the filter's texels and the caustic's reach around it; an axis whose lookups pass
// an edge wraps round to the other one and takes the whole target.
TEST(MirrorReadRect, FlippedBoxWithItsMarginsAndWrapRound) {
    struct Case {
        const char* szName;
        float box[4];
        float fDisplace;
        bool bWholeWidth, bWholeHeight;
    } cases[] = {
        {"middle", {0.40f, 0.60f, 0.50f, 0.70f}, 0.0f, false, false},
        {"middle with the caustic", {0.40f, 0.60f, 0.50f, 0.70f}, 0.005f, false, false},
        {"down to the bottom edge", {0.40f, 0.60f, 0.50f, 1.00f}, 0.0f, false, true},
        {"up to the top edge", {0.40f, 0.00f, 0.50f, 0.30f}, 0.0f, false, true},
        {"near the left edge, reached by the caustic", {0.004f, 0.60f, 0.50f, 0.70f}, 0.005f, true, false},
        {"to the right edge", {0.40f, 0.60f, 1.00f, 0.70f}, 0.0f, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szName);
        RECT r{};
        ASSERT_TRUE(MirrorReadRect(k.box, 800, 600, 512, 512, k.fDisplace, &r));
        // Every texel a lookup of the box may touch, with the caustic moving it.
        const float d = k.fDisplace;
        const float u0 = (k.box[0] - d) * 512.0f - 0.5f, u1 = (k.box[2] + d) * 512.0f + 0.5f;
        const float v0 = (1.0f - k.box[3] - d) * 512.0f - 0.5f, v1 = (1.0f - k.box[1] + d) * 512.0f + 0.5f;
        if (k.bWholeWidth) {
            EXPECT_TRUE(r.left == 0 && r.right == 512) << r.left << " " << r.right;
        } else {
            EXPECT_LE(r.left, (LONG)std::floor(u0) - 1);
            EXPECT_GE(r.right, (LONG)std::ceil(u1) + 1);
            EXPECT_LT(r.right - r.left, (LONG)(u1 - u0) + 12);
        }
        if (k.bWholeHeight) {
            EXPECT_TRUE(r.top == 0 && r.bottom == 512) << r.top << " " << r.bottom;
        } else {
            EXPECT_LE(r.top, (LONG)std::floor(v0) - 1);
            EXPECT_GE(r.bottom, (LONG)std::ceil(v1) + 1);
            EXPECT_LT(r.bottom - r.top, (LONG)(v1 - v0) + 12);
        }
    }
}

// With the shortcut on, a mirror view whose water cannot reach the screen is not drawn, and one
// whose water shows in part of it is kept to a scissor rectangle; over the camera paths both occur.
TEST_F(Frame, MirrorViewsOnlyWhereTheirWaterShows) {
    world().m_bMirrorReach = true;
    int nSkipped = 0, nScissored = 0, nDrawn = 0;
    const int nSaved = world().m_nCurrentCamera;
    for (int nCamera = 0; nCamera < CAMERA_COUNT; ++nCamera) {
        world().m_nCurrentCamera = nCamera;
        world().m_Cameras[nCamera].Start(0);
        RunFrame(1000);
        const std::vector<Pass> passes = RunFrame(4000);
        if (world().m_bBlending) continue;
        CameraTrack& camera = world().m_Cameras[nCamera];
        for (bool bPuddle : {true, false}) {
            IDirect3DSurface9* pTarget = bPuddle ? world().m_pReflectionLSurface : world().m_pReflectionRSurface;
            const CWaterReach& reach = bPuddle ? world().m_LushaReach : world().m_RekaReach;
            float box[4];
            const bool bShows = reach.ScreenBox(camera.m_View, camera.m_Projection, box);
            const auto pass =
                std::find_if(passes.begin(), passes.end(), [&](const Pass& p) { return p.target == pTarget; });
            EXPECT_EQ(pass != passes.end(), bShows) << "camera " << nCamera << (bPuddle ? " puddle" : " river");
            if (pass == passes.end()) {
                ++nSkipped;
                continue;
            }
            ASSERT_FALSE(pass->draws.empty());
            const bool bScissor = pass->draws.front()->renderStates.count(D3DRS_SCISSORTESTENABLE) &&
                                  pass->draws.front()->renderStates.at(D3DRS_SCISSORTESTENABLE);
            for (const fake::DrawSnapshot* d : pass->draws)
                EXPECT_EQ(d->renderStates.count(D3DRS_SCISSORTESTENABLE) && d->renderStates.at(D3DRS_SCISSORTESTENABLE),
                          bScissor);
            ++(bScissor ? nScissored : nDrawn);
        }
        // The main view is never scissored.
        for (const Pass& p : passes) {
            if (p.target != world().m_pBackBuffer) continue;
            for (const fake::DrawSnapshot* d : p.draws)
                EXPECT_FALSE(d->renderStates.count(D3DRS_SCISSORTESTENABLE) &&
                             d->renderStates.at(D3DRS_SCISSORTESTENABLE));
        }
    }
    world().m_nCurrentCamera = nSaved;
    world().m_bMirrorReach = false;
    std::printf("mirror views over the paths: %d skipped, %d scissored, %d whole\n", nSkipped, nScissored, nDrawn);
    EXPECT_GT(nSkipped, 0);
    EXPECT_GT(nScissored, 0);
}

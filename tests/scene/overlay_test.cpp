// The clock and frame-rate overlay and the loading picture, on a recording device.
#include <gtest/gtest.h>

#include <cstring>

#include "SceneSupport.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"

using namespace scene_test;

namespace {

// A screen rectangle in pixels with y growing downwards, so top is the smaller number. Draw fills
// these from the recorded vertex bytes, and the loading picture test also uses the type for its
// expected places.
struct Quad {
    float left, top, right, bottom;
};

// Rebuilds the rectangle from the four recorded vertices. Each edge is shared by two vertices, so
// the checks first show that the shape is upright. A buffer shorter than four vertices is not
// copied, which leaves zeros and gives an empty quad at the origin.
Quad QuadOf(const std::vector<uint8_t>& bytes) {
    OverlayVertex v[4] = {};
    if (bytes.size() >= sizeof(v)) memcpy(v, bytes.data(), sizeof(v));
    // Vertex 0 left bottom, 1 left top, 2 right bottom, 3 right top.
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_EQ(v[2].x, v[3].x);
    EXPECT_EQ(v[0].y, v[2].y);
    EXPECT_EQ(v[1].y, v[3].y);
    return {v[1].x, v[1].y, v[3].x, v[0].y};
}

class Overlay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(scene.app->LoadOverlayTextures(&scene.device), 0);
        // Draw recognises a glyph by comparing texture pointers, so a null entry here would match
        // a draw made with no texture.
        for (IDirect3DTexture9* p : scene.app->m_pDigitTextures) ASSERT_NE(p, nullptr);
        ASSERT_NE(scene.app->m_pAMTexture, nullptr);
        ASSERT_NE(scene.app->m_pPMTexture, nullptr);
    }
    // Draws the overlay at the given local time; returns the glyphs drawn as text ('A' and 'P' for
    // AM and PM) with their quads.
    std::string Draw(int h, int m, int s, std::vector<Quad>* pQuads = nullptr) {
        SYSTEMTIME st = {};
        st.wYear = 2026;
        st.wMonth = 12;
        st.wDay = 18;
        st.wHour = static_cast<WORD>(h);
        st.wMinute = static_cast<WORD>(m);
        st.wSecond = static_cast<WORD>(s);
        Win32Test::SetFakeLocalTime(&st);
        scene.device.ClearRecord();
        // Stream bytes are kept apart from the call record and entry i belongs to draw i, so both
        // are emptied together. Bytes left from an earlier Draw would pair old quads with new
        // glyphs.
        scene.device.m_StreamBytes.clear();
        scene.app->DrawOverlay(&scene.device);
        std::string text;
        for (size_t i = 0; i < scene.device.Draws().size(); ++i) {
            const fake::DrawSnapshot& d = scene.device.Draws()[i];
            // Stays '?' when the bound texture is none of the known glyphs, so a wrong texture
            // shows up in the compared text.
            char c = '?';
            // Textures 0 to 9 are the digits, 10 is the colon and 11 the dot.
            for (int g = 0; g < 12; ++g)
                if (d.textures[0] == scene.app->m_pDigitTextures[g])
                    c = g == 10 ? ':' : (g == 11 ? '.' : char('0' + g));
            if (d.textures[0] == scene.app->m_pAMTexture) c = 'A';
            if (d.textures[0] == scene.app->m_pPMTexture) c = 'P';
            text += c;
            if (pQuads) pQuads->push_back(QuadOf(scene.device.m_StreamBytes[i]));
            // Primitive type 5 is a triangle strip; two triangles use the four vertices that
            // QuadOf reads.
            EXPECT_EQ(d.call, "DrawPrimitive(5, 0, 2)");
            // 0x144 is D3DFVF_XYZRHW, D3DFVF_DIFFUSE and D3DFVF_TEX1 together: 16 bytes of
            // position, 4 of colour and 8 of texture coordinates, which makes the stride of 28.
            EXPECT_EQ(d.fvf, 0x144u);
            EXPECT_EQ(d.stream0Stride, 28u);
            EXPECT_EQ(d.renderStates.at(D3DRS_ZENABLE), 0u);
            EXPECT_EQ(d.renderStates.at(D3DRS_ALPHATESTENABLE), 0u);
            EXPECT_EQ(d.renderStates.at(D3DRS_ALPHABLENDENABLE), 1u);
            EXPECT_EQ(d.renderStates.at(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_EQ(d.renderStates.at(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
        }
        // Depth testing is off during the glyph draws and must be on again afterwards for whatever
        // is drawn next.
        EXPECT_EQ(scene.device.RenderState(D3DRS_ZENABLE), 1u);
        return text;
    }
    SceneApp scene;
};

TEST_F(Overlay, TwentyFourHourClockGlyphsAndPlaces) {
    scene.app->m_Settings.ShowTime = 1;
    scene.app->m_Settings.ShowFPS = 0;
    scene.app->m_Settings.TimeModeAMPM = 0;
    std::vector<Quad> quads;
    EXPECT_EQ(Draw(9, 5, 1, &quads), "09:05:01");
    ASSERT_EQ(quads.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // On the 800 pixel wide screen a glyph is 0.037 of the width, 29.6 pixels, and the next
        // one starts where it ends. The eighth starts at 560 + 7 * 29.6 = 767.2.
        EXPECT_NEAR(quads[i].left, 560.0f + 29.6f * i, 1e-3f) << i;
        EXPECT_NEAR(quads[i].top, 552.0f, 1e-3f);
        EXPECT_NEAR(quads[i].right - quads[i].left, 29.6f, 1e-3f);
        EXPECT_NEAR(quads[i].bottom - quads[i].top, 28.8f, 1e-3f);
    }
}

TEST_F(Overlay, TwelveHourClock) {
    scene.app->m_Settings.ShowTime = 1;
    scene.app->m_Settings.ShowFPS = 0;
    scene.app->m_Settings.TimeModeAMPM = 1;
    struct Case {
        int h, m, s;
        const char* szGlyphs;
        bool bTens;  // position 0 is drawn
    };
    // Covers both hours that read 12: hour 0 is 12 with A and hour 12 is 12 with P. From 13 on, 12
    // is taken off, so 13 gives 1 and 23 gives 11. An hour below ten has no leading zero.
    const Case cases[] = {
        {0, 30, 0, "12:30:00A", true}, {12, 0, 0, "12:00:00P", true},   {13, 5, 9, "1:05:09P", false},
        {9, 15, 0, "9:15:00A", false}, {23, 59, 59, "11:59:59P", true}, {1, 0, 0, "1:00:00A", false},
    };
    for (const Case& c : cases) {
        std::vector<Quad> quads;
        EXPECT_EQ(Draw(c.h, c.m, c.s, &quads), c.szGlyphs) << c.h;
        ASSERT_FALSE(quads.empty());
        // Position 0 starts at 0.663 of the width; the sign takes position 8.
        const int nFirst = c.bTens ? 0 : 1;
        // With a tens digit the text starts at 0.663 * 800 = 530.4. Without one, position 0 stays
        // empty and the text starts at 0.7 * 800 = 560, so the remaining glyphs keep their places.
        EXPECT_NEAR(quads.front().left, (0.663f + 0.037f * nFirst) * 800.0f, 1e-2f) << c.h;
        EXPECT_NEAR(quads.back().left, (0.663f + 0.037f * 8) * 800.0f, 1e-2f) << c.h;
    }
}

TEST_F(Overlay, FrameRateAndNothingWhenBothAreOff) {
    scene.app->m_Settings.ShowTime = 0;
    scene.app->m_Settings.ShowFPS = 1;
    // There is no minus among the twelve glyphs; for -3 the sign's place holds texture 11, which
    // Draw reads back as a dot.
    for (const auto& [nFps, szText] : {std::pair<int, const char*>{0, "0"}, {120, "120"}, {-3, ".3"}}) {
        scene.app->m_nFramesShown = nFps;
        std::vector<Quad> quads;
        EXPECT_EQ(Draw(9, 5, 1, &quads), szText);
        ASSERT_FALSE(quads.empty());
        EXPECT_NEAR(quads[0].left, 8.0f, 1e-3f);
        EXPECT_NEAR(quads[0].top, 6.0f, 1e-3f);
    }
    scene.app->m_Settings.ShowFPS = 0;
    Draw(9, 5, 1);
    std::vector<std::string> calls;
    // Viewport queries change nothing on the device, so they are left out of the comparison.
    for (const std::string& s : scene.device.Texts())
        if (s.rfind("GetViewport", 0) != 0) calls.push_back(s);
    // State 7 is D3DRS_ZENABLE, 27 is D3DRS_ALPHABLENDENABLE and 324 is 0x144. With both displays
    // off the states are still set and depth testing restored, but nothing is drawn.
    const std::vector<std::string> expected = {"SetRenderState(7, 0)", "SetRenderState(27, 1)", "SetFVF(324)",
                                               "SetStreamSource(0, ptr, 0, 28)", "SetRenderState(7, 1)"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(scene.device.Draws().empty());
}

// The loading picture: drawn once, in its order and places, then everything it made is gone.
TEST(LoadingPicture, FivePicturesOncePresented) {
    SceneApp scene;
    // Starts at 1 so that the 0 expected afterwards proves the loading picture wrote it.
    scene.app->m_nFrameParity = 1;
    ASSERT_EQ(scene.app->EE_Core_DrawLoading(&scene.device), 0);
    EXPECT_EQ(scene.app->m_nFrameParity, 0);
    EXPECT_EQ(scene.device.Count("Present"), 1);
    EXPECT_EQ(scene.device.Texts("Clear"), std::vector<std::string>{"Clear(0, null, 2, 0, 0)"});
    // Flag 2 clears the depth buffer only. The call text omits the float depth, so it is checked
    // here from the recorded floats.
    EXPECT_FLOAT_EQ(scene.device.CallsNamed("Clear")[0].floats.at(0), 1.0f);

    const std::vector<fake::DrawSnapshot>& draws = scene.device.Draws();
    ASSERT_EQ(draws.size(), 5u);
    // The first picture fills the 800 by 600 screen. The others are 256 by 128 and sit in the
    // corners, hence 800 - 256 = 544 and 600 - 128 = 472.
    const Quad expected[5] = {
        {0, 0, 800, 600}, {0, 0, 256, 128}, {0, 472, 256, 600}, {544, 0, 800, 128}, {544, 472, 800, 600}};
    // The 512 by 512 background is stretched over the screen, while the corner pictures are drawn
    // at their own size.
    const UINT sizes[5][2] = {{512, 512}, {256, 128}, {256, 128}, {256, 128}, {256, 128}};
    for (int i = 0; i < 5; ++i) {
        const fake::DrawSnapshot& d = draws[i];
        EXPECT_TRUE(d.inScene);
        EXPECT_EQ(d.call, "DrawPrimitive(5, 0, 2)");
        EXPECT_EQ(d.fvf, 0x144u);
        EXPECT_EQ(d.renderStates.at(D3DRS_ZENABLE), 0u);
        const Quad q = QuadOf(scene.device.m_StreamBytes[i]);
        EXPECT_NEAR(q.left, expected[i].left, 1e-3f) << i;
        EXPECT_NEAR(q.top, expected[i].top, 1e-3f) << i;
        EXPECT_NEAR(q.right, expected[i].right, 1e-3f) << i;
        EXPECT_NEAR(q.bottom, expected[i].bottom, 1e-3f) << i;
        // The pictures are made in the order 467, 471, 472, 473, 474 and drawn in that order.
        ASSERT_NE(d.textures[0], nullptr) << i;
        ASSERT_EQ(scene.device.m_CreatedTextures.size(), 5u);
        EXPECT_EQ(d.textures[0], scene.device.m_CreatedTextures[i]) << i;
        const fake::RecordedCall create = scene.device.CallsNamed("CreateTexture").at(i);
        EXPECT_EQ(create.args.at(0), sizes[i][0]) << i;
        EXPECT_EQ(create.args.at(1), sizes[i][1]) << i;
        OverlayVertex v[4];
        memcpy(v, scene.device.m_StreamBytes[i].data(), sizeof(v));
        for (const OverlayVertex& x : v) {
            EXPECT_EQ(x.color, 0xFFFFFFFFu);
            EXPECT_FLOAT_EQ(x.z, 0.99f);
            EXPECT_FLOAT_EQ(x.rhw, 0.5f);
        }
    }
    const std::vector<std::string> order = scene.device.Texts();
    // Gives the index of the first matching call. A call that was not made gets order.size(),
    // which lies after the recorded ones.
    auto at = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
    EXPECT_LT(at("Clear(0, null, 2, 0, 0)"), at("BeginScene()"));
    EXPECT_LT(at("BeginScene()"), at("SetRenderState(7, 0)"));
    EXPECT_LT(at("SetRenderState(7, 1)"), at("EndScene()"));
    EXPECT_LT(at("EndScene()"), at("Present(null, null, null, null)"));
    // Checked last because the earlier checks compare the texture pointers; by now the textures
    // and buffers made for the picture must be released.
    EXPECT_EQ(scene.device.LiveObjects(), 0);
}

}  // namespace

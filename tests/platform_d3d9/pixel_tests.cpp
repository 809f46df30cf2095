// Rasterisation, blending, fog, targets and addressing, checked pixel by pixel against Direct3D's rules.
#include <algorithm>
#include <cmath>

#include "d3d9_fixture.h"

namespace {

// Red carries x and green carries y in steps of 16, so a copy shifted by even one pixel gives a
// wrong colour. Texel (3, 5) is red 56, green 84, blue (3 ^ 5) * 8 = 48. Both coordinates must
// stay below 16, or the channels run past 255.
DWORD Texel16(UINT x, UINT y) { return D3DCOLOR_ARGB(0xFF, x * 16 + 8, y * 16 + 4, (x ^ y) * 8); }

// Limits first and rounds after, halves going up: 127.5 gives 128, and a sum of 288 gives 255.
int Clamp255(double v) { return (int)std::lround(std::min(255.0, std::max(0.0, v))); }

}  // namespace

// A texture drawn 1:1 with the half-texel offset lands on exactly the pixels it should, unchanged,
// for screen-space and transformed vertices alike.
TEST_F(D3D9Test, OneToOneTexelCopyCoversExactlyItsPixels) {
    std::vector<DWORD> texels(16 * 16);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) texels[y * 16 + x] = Texel16(x, y);
    IDirect3DTexture9* pTex = MakeTexture(16, 16, texels);
    m_pDev->SetTexture(0, pTex);
    for (int s = 0; s < 1; ++s) {
        // Linear filtering makes the test strict: a sample off the texel's centre would mix in its
        // neighbours, and the comparison below allows no difference.
        m_pDev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_pDev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    for (bool bTransformed : {false, true}) {
        SCOPED_TRACE(bTransformed ? "XYZ with identity matrices" : "XYZRHW");
        // Cleared for both vertex kinds, so that the second cannot pass on the pixels the first
        // one left.
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        // Direct3D 9 puts pixel centres at whole coordinates, so the span 7.5 to 23.5 covers
        // pixels 8 to 23. Pixel 8 then samples u = (8 - 7.5) / 16, the centre of texel 0.
        const float x0 = 8 - 0.5f, y0 = 20 - 0.5f, x1 = x0 + 16, y1 = y0 + 16;
        if (!bTransformed) {
            DrawRect(x0, y0, x1, y1, 0xFFFFFFFF);
        } else {
            // Screen position to normalised device coordinates, y up.
            auto nx = [](float x) { return x * 2.0f / kWidth - 1.0f; };
            auto ny = [](float y) { return 1.0f - y * 2.0f / kHeight; };
            // The same four corners in strip order. They have no colour of their own; Direct3D
            // then takes the diffuse colour as opaque white, which matches the 0xFFFFFFFF of the
            // other case.
            struct V {
                float x, y, z, u, v;
            } v[4] = {{nx(x0), ny(y0), 0.5f, 0, 0},
                      {nx(x1), ny(y0), 0.5f, 1, 0},
                      {nx(x0), ny(y1), 0.5f, 0, 1},
                      {nx(x1), ny(y1), 0.5f, 1, 1}};
            Draw(D3DFVF_XYZ | D3DFVF_TEX1, D3DPT_TRIANGLESTRIP, 2, v, sizeof(V), 4);
        }
        std::vector<DWORD> img = ReadBack();
        int nWrong = 0;
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                bool bInside = x >= 8 && x < 24 && y >= 20 && y < 36;
                DWORD want = bInside ? Texel16(x - 8, y - 20) : kClear;
                // The counter goes up only for a wrong pixel, because && skips it otherwise. All
                // wrong pixels are counted, but only the first five are printed.
                if (!ColorNear(Pixel(img, x, y), want, 0) && nWrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": "
                                  << ColorNear(Pixel(img, x, y), want, 0).message();
            }
        }
        EXPECT_EQ(nWrong, 0);
    }
    // Taken off the stage before the release, since the device keeps a reference to a texture that
    // is set.
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

// D3DCULL_CCW removes what is counter-clockwise on screen, D3DCULL_CW what is clockwise.
TEST_F(D3D9Test, CullModesFollowScreenWinding) {
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Left: clockwise on screen (y grows downwards). Right: counter-clockwise.
    VtxRHW cw[3] = {{4, 4, 0, 1, 0xFFFF0000, 0, 0}, {28, 4, 0, 1, 0xFFFF0000, 0, 0}, {4, 28, 0, 1, 0xFFFF0000, 0, 0}};
    // Goes down the left edge first and then to the top right corner, the opposite turn to the
    // triangle on the left.
    VtxRHW ccw[3] = {
        {36, 4, 0, 1, 0xFF00FF00, 0, 0}, {36, 28, 0, 1, 0xFF00FF00, 0, 0}, {60, 4, 0, 1, 0xFF00FF00, 0, 0}};
    // The flags say which of the two triangles is still expected to show under that mode.
    struct Case {
        D3DCULL cull;
        bool bCW, bCCW;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        m_pDev->SetRenderState(D3DRS_CULLMODE, c.cull);
        Draw(kFVF_RHW, D3DPT_TRIANGLELIST, 1, cw, sizeof(VtxRHW), 3);
        Draw(kFVF_RHW, D3DPT_TRIANGLELIST, 1, ccw, sizeof(VtxRHW), 3);
        std::vector<DWORD> img = ReadBack();
        // Both sample points lie well inside their triangles, 4 pixels in from the corner where
        // the two straight edges meet, so edge rules play no part.
        EXPECT_TRUE(ColorNear(Pixel(img, 8, 8), c.bCW ? 0xFFFF0000 : kClear, 0));
        EXPECT_TRUE(ColorNear(Pixel(img, 40, 8), c.bCCW ? 0xFF00FF00 : kClear, 0));
    }
}

// The alpha test compares the fragment's alpha (0..255) with the reference by the function.
TEST_F(D3D9Test, AlphaTestAtTheReference) {
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The alpha under test comes from the vertex colour, not from a texture.
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pDev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pDev->SetRenderState(D3DRS_ALPHAREF, 128);
    // One below the reference, the reference itself and one above. The pass flags of each case
    // stand in this order.
    const DWORD alphas[3] = {127, 128, 129};
    struct Case {
        D3DCMPFUNC func;
        bool pass[3];
    } cases[] = {{D3DCMP_GREATEREQUAL, {false, true, true}}, {D3DCMP_GREATER, {false, false, true}},
                 {D3DCMP_LESS, {true, false, false}},        {D3DCMP_LESSEQUAL, {true, true, false}},
                 {D3DCMP_EQUAL, {false, true, false}},       {D3DCMP_NOTEQUAL, {true, false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.func);
        m_pDev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        // Rectangle i covers columns 16 * i to 16 * i + 15, so one picture holds all three alphas
        // and each is sampled at its middle.
        for (int i = 0; i < 3; ++i)
            DrawRect(i * 16.0f - 0.5f, -0.5f, i * 16.0f + 15.5f, 15.5f, (alphas[i] << 24) | 0xFFFFFF);
        std::vector<DWORD> img = ReadBack();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(ColorNear(Pixel(img, i * 16 + 8, 8), c.pass[i] ? 0xFFFFFF : kClear, 0))
                << "alpha " << alphas[i];
    }
}

// Each blend pair the scene uses, against source × factor + destination × factor.
TEST_F(D3D9Test, BlendPairs) {
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Source alpha 0x40 is 64 / 255, about 0.251, far enough from 0 and 1 that swapping a factor
    // with its inverse changes the result.
    const DWORD dest = 0xFF60A0C0, src = 0x40C08020;
    const double a = 0x40 / 255.0;
    struct Case {
        D3DBLEND s, d;
        // Takes s and d as 0..255 and a as 0..1. A product of two colours therefore has to be
        // divided by 255 to come back into range.
        double (*f)(double s, double d, double a);
    } cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, [](double s, double d, double a) { return s * a + d * (1 - a); }},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, [](double s, double d, double a) { return s * a + d; }},
        {D3DBLEND_ONE, D3DBLEND_ONE, [](double s, double d, double) { return s + d; }},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, [](double s, double d, double) { return s * d / 255.0; }},
        {D3DBLEND_ONE, D3DBLEND_ZERO, [](double s, double, double) { return s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << "/" << c.d);
        // Blending reads what is already in the target, so every case must start from the same
        // destination colour.
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, dest, 1.0f, 0);
        m_pDev->SetRenderState(D3DRS_SRCBLEND, c.s);
        m_pDev->SetRenderState(D3DRS_DESTBLEND, c.d);
        DrawRect(-0.5f, -0.5f, 15.5f, 15.5f, src);
        DWORD want = 0xFF000000u;
        // Works out blue, green and red in turn. For red, s = 192 and d = 96: the first pair gives
        // 192 * 0.251 + 96 * 0.749 = 120, and ONE/ONE gives 288, limited to 255. The tolerance of
        // 1 below leaves room for the renderer's own rounding.
        for (int shift = 0; shift < 24; shift += 8)
            want |= (DWORD)Clamp255(c.f(Channel(src, shift), Channel(dest, shift), a)) << shift;
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 4, 4), want, 1));
    }
}

// A fully transparent fragment under source-alpha blending leaves the colour as it is, yet still
// writes its depth when depth writing is on: a later draw behind it is hidden only then.
TEST_F(D3D9Test, TransparentBlendedFragmentKeepsColourAndWritesDepthOnlyWhenAsked) {
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pDev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_pDev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    const DWORD dest = 0xFF204060;
    for (BOOL bWrite : {TRUE, FALSE}) {
        SCOPED_TRACE(bWrite ? "depth written" : "depth not written");
        // Depth goes back to 1.0 as well, or the 0.2 written in the first round would hide the
        // green rectangle in the second.
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, dest, 1.0f, 0);
        m_pDev->SetRenderState(D3DRS_ZWRITEENABLE, bWrite);
        m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // White with alpha 0 at depth 0.2: if any of the source leaked in, the dark destination
        // would become brighter.
        DrawRect(-0.5f, -0.5f, 15.5f, 15.5f, 0x00FFFFFF, 0, 0, 1, 1, 0.2f);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 8, 8), dest, 0)) << "alpha 0 changed the colour";
        // The second rectangle must be drawn opaque, so that its colour alone tells whether it
        // passed the depth test.
        m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        m_pDev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        // Lies at 0.5. Where 0.2 was written, 0.5 <= 0.2 fails and the destination colour stays;
        // otherwise it is compared with the cleared 1.0 and green appears.
        DrawRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00, 0, 0, 1, 1, 0.5f);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 8, 8), bWrite ? dest : 0xFF00FF00, 0));
    }
}

// Linear table fog over eye-space depth: 1/rhw for screen-space vertices, view-space z otherwise.
TEST_F(D3D9Test, LinearFogAtStartMiddleAndEnd) {
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_pDev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    m_pDev->SetRenderState(D3DRS_FOGCOLOR, 0x0000FF);
    // Render states are DWORDs, but fog start and end are floats, so the bits of the float are
    // passed and not its value turned into an integer.
    m_pDev->SetRenderState(D3DRS_FOGSTART, BitsOf(10.0f));
    m_pDev->SetRenderState(D3DRS_FOGEND, BitsOf(30.0f));
    const DWORD colour = 0xFFFFFF00;
    // The factor f is the share of the yellow that remains; the rest is the blue fog. At f = 0.5
    // all three channels come to 128.
    auto fogged = [&](double f) {
        return D3DCOLOR_XRGB(Clamp255(255 * f), Clamp255(255 * f), Clamp255(255 * (1 - f)));
    };
    const float depths[] = {10.0f, 20.0f, 30.0f, 40.0f, 5.0f};
    // The factor is (end - depth) / (end - start), limited to 0..1: depth 20 gives 10 / 20 = 0.5,
    // depth 40 gives -0.5 and so 0, depth 5 gives 1.25 and so 1.
    const double factors[] = {1.0, 0.5, 0.0, 0.0, 1.0};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(depths[i]);
        // z stays 0.5 for every depth and only rhw changes, so fog computed from z would fail
        // here.
        DrawRect(-0.5f, -0.5f, 15.5f, 15.5f, colour, 0, 0, 1, 1, 0.5f, 1.0f / depths[i]);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 4, 4), fogged(factors[i]), 2)) << "screen space";

        // Transformed: z = depth in view space; the projection only squeezes it into the depth range.
        D3DMATRIX proj{};
        proj._11 = proj._22 = proj._44 = 1.0f;
        // Depth 40 becomes 0.4, so none of the depths is clipped at the far plane. w stays 1 and
        // does not carry the depth.
        proj._33 = 0.01f;
        m_pDev->SetTransform(D3DTS_PROJECTION, &proj);
        struct V {
            float x, y, z;
            DWORD c;
        } v[4] = {{-1, 1, depths[i], colour},
                  {1, 1, depths[i], colour},
                  {-1, -1, depths[i], colour},
                  {1, -1, depths[i], colour}};
        Draw(D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLESTRIP, 2, v, sizeof(V), 4);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 32, 32), fogged(factors[i]), 2)) << "transformed";
    }
}

// A render target holds its top row first: cleared and drawn into, read back and sampled upright.
TEST_F(D3D9Test, RenderTargetDrawnThenSampledUpright) {
    IDirect3DTexture9* pRT = nullptr;
    ASSERT_EQ(m_pDev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pRT, nullptr),
              D3D_OK);
    IDirect3DSurface9 *pSurface = nullptr, *pBack = nullptr;
    ASSERT_EQ(pRT->GetSurfaceLevel(0, &pSurface), D3D_OK);
    ASSERT_EQ(m_pDev->GetRenderTarget(0, &pBack), D3D_OK);

    ASSERT_EQ(m_pDev->SetRenderTarget(0, pSurface), D3D_OK);
    // Setting a render target resets the viewport to the whole of it, which the two checks below
    // confirm.
    D3DVIEWPORT9 vp{};
    m_pDev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 32u);
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);  // green
    D3DRECT top = {0, 0, 32, 8};
    m_pDev->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);  // red band at the top
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Red at the top and blue in one bottom corner make the picture asymmetric both ways, so a
    // flip in either direction shows.
    DrawRect(-0.5f, 23.5f, 7.5f, 31.5f, 0xFF0000FF);  // blue square bottom left

    // The last argument of the Pixel calls below is the row width, 32 here because the target is
    // narrower than the back buffer.
    std::vector<DWORD> rt = ReadBack(pSurface);
    EXPECT_TRUE(ColorNear(Pixel(rt, 16, 0, 32), 0xFFFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(rt, 16, 16, 32), 0xFF00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(rt, 2, 30, 32), 0xFF0000FF, 0));

    // Sampled onto the back buffer 1:1 in the same frame.
    ASSERT_EQ(m_pDev->SetRenderTarget(0, pBack), D3D_OK);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_pDev->SetTexture(0, pRT);
    DrawRect(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFF);
    std::vector<DWORD> img = ReadBack();
    EXPECT_TRUE(ColorNear(Pixel(img, 16, 0), 0xFFFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(img, 16, 16), 0xFF00FF00, 0));
    EXPECT_TRUE(ColorNear(Pixel(img, 2, 30), 0xFF0000FF, 0));
    // Outside the rectangle just drawn: the clears of the render target must not have reached the
    // back buffer.
    EXPECT_TRUE(ColorNear(Pixel(img, 40, 40), kClear, 0));

    m_pDev->SetTexture(0, nullptr);
    pBack->Release();
    pSurface->Release();
    // Release returns the references that are left. Zero needs the surface released and the
    // texture off the stage first, as done above.
    EXPECT_EQ(pRT->Release(), 0u);
}

// BORDER addressing shows the border colour outside [0, 1]; WRAP repeats.
TEST_F(D3D9Test, BorderAddressingUsesTheBorderColour) {
    IDirect3DTexture9* pTex = MakeTexture(1, 1, {0xFFFF0000});
    m_pDev->SetTexture(0, pTex);
    m_pDev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF00FF00);
    for (D3DTEXTUREADDRESS mode : {D3DTADDRESS_BORDER, D3DTADDRESS_WRAP}) {
        SCOPED_TRACE(mode);
        m_pDev->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
        // Pixel x samples u = (x + 0.5) / 16 - 1: pixel 4 gives -0.72, pixel 24 gives 0.53 and
        // pixel 44 gives 1.78, one on each side of the texture and one inside it.
        DrawRect(-0.5f, -0.5f, 47.5f, 15.5f, 0xFFFFFFFF, -1, 0, 2, 1);  // u from -1 to 2 over 48 pixels
        std::vector<DWORD> img = ReadBack();
        // With WRAP the single red texel repeats, so outside looks the same as inside.
        DWORD outside = mode == D3DTADDRESS_BORDER ? 0xFF00FF00 : 0xFFFF0000;
        EXPECT_TRUE(ColorNear(Pixel(img, 4, 8), outside, 0));
        EXPECT_TRUE(ColorNear(Pixel(img, 24, 8), 0xFFFF0000, 0));
        EXPECT_TRUE(ColorNear(Pixel(img, 44, 8), outside, 0));
    }
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

// Clear stays inside the viewport and its rectangles; the depth test keeps the nearer surface.
TEST_F(D3D9Test, ClearRespectsViewportAndDepthTestKeepsNearer) {
    D3DVIEWPORT9 vp = {8, 16, 16, 8, 0.0f, 1.0f};
    ASSERT_EQ(m_pDev->SetViewport(&vp), D3D_OK);
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    std::vector<DWORD> img = ReadBack();
    // The viewport covers columns 8 to 23 and rows 16 to 23. The first two samples are opposite
    // corners inside it; the other four lie one pixel beyond the left, right, top and bottom
    // edges.
    EXPECT_TRUE(ColorNear(Pixel(img, 8, 16), 0xFFFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(img, 23, 23), 0xFFFF0000, 0));
    EXPECT_TRUE(ColorNear(Pixel(img, 7, 16), kClear, 0));
    EXPECT_TRUE(ColorNear(Pixel(img, 24, 20), kClear, 0));
    EXPECT_TRUE(ColorNear(Pixel(img, 10, 15), kClear, 0));
    EXPECT_TRUE(ColorNear(Pixel(img, 10, 24), kClear, 0));

    // The full viewport must be back before the next clear, which would otherwise stay inside the
    // small one.
    vp = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    m_pDev->SetViewport(&vp);
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    m_pDev->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pDev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    for (BOOL bWrite : {TRUE, FALSE}) {
        SCOPED_TRACE(bWrite);
        m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        m_pDev->SetRenderState(D3DRS_ZWRITEENABLE, bWrite);
        DrawRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFF0000, 0, 0, 1, 1, 0.25f);
        // The farther rectangle comes second. It is hidden only if the first one wrote its 0.25;
        // with writing off it meets the cleared 1.0 and passes.
        DrawRect(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00, 0, 0, 1, 1, 0.75f);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 4, 4), bWrite ? 0xFFFF0000 : 0xFF00FF00, 0));
    }
}

// Each D3DLOCK_DISCARD rewrite gives the draw after it its own vertices; a plain lock keeps the contents.
TEST_F(D3D9Test, DiscardLockGivesEachDrawItsOwnData) {
    IDirect3DVertexBuffer9* pVB = nullptr;
    ASSERT_EQ(m_pDev->CreateVertexBuffer(4 * sizeof(VtxRHW), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFVF_RHW,
                                         D3DPOOL_DEFAULT, &pVB, nullptr),
              D3D_OK);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pDev->SetFVF(kFVF_RHW);
    m_pDev->SetStreamSource(0, pVB, 0, sizeof(VtxRHW));
    const DWORD colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int i = 0; i < 4; ++i) {
        VtxRHW* v = nullptr;
        // Offset 0 and size 0 lock the whole buffer. DISCARD gives up the old contents, so all
        // four vertices must be written again.
        ASSERT_EQ(pVB->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD), D3D_OK);
        float x0 = i * 16.0f - 0.5f, x1 = x0 + 16;
        v[0] = {x0, -0.5f, 0, 1, colours[i], 0, 0};
        v[1] = {x1, -0.5f, 0, 1, colours[i], 0, 0};
        v[2] = {x0, 15.5f, 0, 1, colours[i], 0, 0};
        v[3] = {x1, 15.5f, 0, 1, colours[i], 0, 0};
        ASSERT_EQ(pVB->Unlock(), D3D_OK);
        ASSERT_EQ(m_pDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    // Read only after all four draws: a draw that picked up a later rewrite would leave its own 16
    // columns in the clear colour.
    std::vector<DWORD> img = ReadBack();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ColorNear(Pixel(img, i * 16 + 8, 8), colours[i], 0)) << i;

    VtxRHW* v = nullptr;
    // Without DISCARD the contents of the last round, i = 3, must still be there.
    ASSERT_EQ(pVB->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
    EXPECT_EQ(v[3].color, colours[3]);
    EXPECT_EQ(pVB->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3DERR_INVALIDCALL) << "locked twice";
    pVB->Unlock();
    EXPECT_EQ(pVB->Unlock(), D3DERR_INVALIDCALL);
    // The size alone would fit, but from offset 8 the range ends 8 bytes past the buffer.
    EXPECT_EQ(pVB->Lock(8, 4 * sizeof(VtxRHW), reinterpret_cast<void**>(&v), 0), D3DERR_INVALIDCALL) << "past the end";
    m_pDev->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(pVB->Release(), 0u);
}

// A frame can be read back into a 16-bit surface too, packed as R5G6B5, top row first.
TEST_F(D3D9Test, ReadBackIntoR5G6B5Surface) {
    D3DRECT top = {0, 0, (LONG)kWidth, 1};
    m_pDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    m_pDev->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    IDirect3DSurface9 *pRT = nullptr, *pMem = nullptr;
    ASSERT_EQ(m_pDev->GetRenderTarget(0, &pRT), D3D_OK);
    // GetRenderTargetData copies into a surface in system memory, which can then be locked and
    // read.
    ASSERT_EQ(m_pDev->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &pMem, nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDev->GetRenderTargetData(pRT, pMem), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(pMem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(lr.Pitch, (INT)kWidth * 2);
    const WORD* row0 = static_cast<const WORD*>(lr.pBits);
    // Pitch is in bytes, so the step to the next row is made on a BYTE pointer.
    const WORD* row1 = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(lr.pBits) + lr.Pitch);
    // Full red fills the top five bits, 31 << 11 = 0xF800, and full blue the lowest five, 0x001F.
    // A picture stored bottom row first would give blue in row 0.
    EXPECT_EQ(row0[5], 0xF800);
    EXPECT_EQ(row1[5], 0x001F);
    pMem->UnlockRect();
    pMem->Release();
    // GetRenderTarget added a reference, which has to be given back here.
    pRT->Release();
}

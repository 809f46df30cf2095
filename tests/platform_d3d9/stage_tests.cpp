// Texture stages: operations and arguments, texture transforms, bump mapping and texture formats.
#include <algorithm>

#include "counter_hooks.h"
#include "d3d9_fixture.h"
#include "platform/d3d9/gl_internal.h"

namespace {

// Four opaque colours that differ from each other, one texel each. Stretched over 32 pixels, each
// texel fills a block of 8, so the colour found in a block tells which texel was sampled and
// therefore how far the lookup moved.
const DWORD kStripes[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

}  // namespace

// SELECTARG1, MODULATE and ADD over TEXTURE, DIFFUSE and TFACTOR, for colour and alpha alike.
TEST_F(D3D9Test, StageOperationsAndArguments) {
    // The three sources differ in most channels, so a wrong argument shows up in the result. The
    // diffuse alpha (0xC0) also differs from its grey (0x80), which separates the colour path from
    // the alpha path.
    const DWORD tex = 0x80402010, diffuse = 0xC0808080, tfactor = 0x40C0A060;
    IDirect3DTexture9* pTex = MakeTexture(1, 1, {tex});
    m_pDev->SetTexture(0, pTex);
    m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, tfactor);
    // Mirrors the argument selection on the CPU. Anything other than TEXTURE or DIFFUSE counts as
    // TFACTOR, so a case with another argument, such as CURRENT, needs a branch here first.
    auto value = [&](DWORD arg) { return arg == D3DTA_TEXTURE ? tex : arg == D3DTA_DIFFUSE ? diffuse : tfactor; };
    struct Case {
        D3DTEXTUREOP op;
        DWORD a1, a2;
    } cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE}, {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR},   {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE},
        {D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_DIFFUSE},  // saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " args " << c.a1 << "," << c.a2);
        for (DWORD s : {D3DTSS_COLOROP, D3DTSS_ALPHAOP})
            m_pDev->SetTextureStageState(0, (D3DTEXTURESTAGESTATETYPE)s, c.op);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, c.a1);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, c.a2);
        m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.a1);
        m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.a2);
        // Direct3D 9 puts pixel centres at whole coordinates, so a rectangle from -0.5 to 7.5
        // covers pixels 0 to 7 exactly. The diffuse argument travels in as the vertex colour, and
        // pixel (3, 3) lies well inside.
        DrawRect(-0.5f, -0.5f, 7.5f, 7.5f, diffuse);
        DWORD want = 0;
        // Works out the expected colour one byte at a time: blue at shift 0, then green, red and
        // alpha at 24. Alpha can share the loop because both operations and both argument pairs
        // were set alike.
        for (int shift = 0; shift < 32; shift += 8) {
            int x = Channel(value(c.a1), shift), y = Channel(value(c.a2), shift);
            // Adding 127 before the division rounds to the nearest step. Red of TEXTURE x DIFFUSE
            // is 64 x 128 = 8192, giving 32. For ADD of TFACTOR and DIFFUSE, red is 192 + 128 =
            // 320 and is cut to 255, while blue is 96 + 128 = 224 and stays.
            int r = c.op == D3DTOP_SELECTARG1 ? x
                    : c.op == D3DTOP_MODULATE ? (x * y + 127) / 255
                                              : std::min(255, x + y);
            want |= (DWORD)r << shift;
        }
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 3, 3), want, 1, true));
    }

    // Each stage's result is clamped before the next stage reads it as CURRENT.
    m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    // Red and green must overflow here for the check to mean anything. Red sums to 320: clamped to
    // 255 and multiplied by the texture's 64 it ends as 64, but carried on unclamped it would end
    // near 80, far outside the tolerance of 1.
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_pDev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_pDev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    // The texture is a single texel, so stage 1 reads the same colour whatever coordinates reach
    // it.
    m_pDev->SetTexture(1, pTex);
    DrawRect(-0.5f, -0.5f, 7.5f, 7.5f, diffuse);
    DWORD want = 0;
    // Stops before shift 24, so want carries no alpha; only the colour operation of stage 1 was
    // set up for this draw.
    for (int shift = 0; shift < 24; shift += 8) {
        int sum = std::min(255, Channel(tfactor, shift) + Channel(diffuse, shift));
        want |= (DWORD)((sum * Channel(tex, shift) + 127) / 255) << shift;
    }
    EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 3, 3), want, 1)) << "two stages";
    // Stage 1 is switched off and both stages let go of the texture before the test gives up its
    // own reference.
    m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pDev->SetTexture(1, nullptr);
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

// An argument that its operation ignores (left over from an earlier draw) builds no other program:
// states that draw alike share one, whatever order the draws came in.
TEST_F(D3D9Test, IgnoredArgumentsShareOneProgram) {
    // The diffuse and texture colours differ in every channel, so reading the ignored argument
    // instead of the selected one would fail the colour check even if the program count stayed
    // right.
    const DWORD tex = 0x80402010, diffuse = 0xC0808080;
    IDirect3DTexture9* pTex = MakeTexture(1, 1, {tex});
    m_pDev->SetTexture(0, pTex);
    struct Case {
        D3DTEXTUREOP colorOp, alphaOp;
        DWORD arg1, arg2;  // for colour and alpha alike
        DWORD want;
    } cases[] = {
        {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, tex},
        {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_TFACTOR, tex},
        {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, tex},
        {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, D3DTA_TFACTOR, D3DTA_DIFFUSE, diffuse},
        {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, diffuse},
    };
    // Program count after the first draw of each operation: slot 0 for SELECTARG1, slot 1 for
    // SELECTARG2. Zero means not recorded yet. The count is a running total, so the cases of one
    // operation must stay next to each other in the table; a program built for the other operation
    // in between would look like a failure.
    unsigned long long nFirst[2] = {0, 0};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        m_pDev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.arg1);
        m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.arg2);
        DrawRect(-0.5f, -0.5f, 7.5f, 7.5f, diffuse);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 3, 3), c.want, 1, true));
        // Read after the draw, so a program built for this case is already counted. The first case
        // of an operation may raise the total; cases 1 and 2 must then match case 0, and case 4
        // must match case 3.
        const unsigned long long nBuilt = device_hooks::Counters().nProgramsBuilt;
        unsigned long long& nOfOp = nFirst[c.colorOp == D3DTOP_SELECTARG2];
        if (nOfOp == 0) nOfOp = nBuilt;
        EXPECT_EQ(nBuilt, nOfOp) << "a program was built for an argument the operation does not read";
    }
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

// A stage reads the registers as the stages before it left them: its colour sees the alpha from
// before its own alpha is written, and a stage writing TEMP leaves CURRENT alone.
TEST_F(D3D9Test, StagesReadTheRegistersOfTheStagesBefore) {
    // The three alphas (0x40, 0xC0 and 0x20) differ so that each wrong register gives its own
    // wrong product in stage 1.
    const DWORD tex = 0x40FFFFFF, diffuse = 0xC0808080, tfactor = 0x20A0B0C0;
    IDirect3DTexture9* pTex = MakeTexture(1, 1, {tex});
    m_pDev->SetTexture(0, pTex);
    m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, tfactor);
    // Stage 0: TEMP = (TFACTOR colour, texture alpha).
    m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // Sends both colour and alpha of stage 0 to TEMP. CURRENT therefore still holds the diffuse
    // colour and alpha when stage 1 starts.
    m_pDev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    // Stage 1: colour = TEMP alpha x CURRENT alpha (still the diffuse one), alpha = TFACTOR alpha.
    m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_pDev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP | D3DTA_ALPHAREPLICATE);
    // ALPHAREPLICATE spreads the alpha over red, green and blue, which lets a colour operation
    // show what the alpha registers held.
    m_pDev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    DrawRect(-0.5f, -0.5f, 7.5f, 7.5f, diffuse);
    // 64 x 192 / 255 rounds to 48, so the pixel should be 0x20303030. Had stage 0 overwritten
    // CURRENT, the product would be 64 x 64 / 255 = 16; had stage 1 written its alpha before its
    // colour, it would be 64 x 32 / 255 = 8.
    const DWORD c = (DWORD)((Channel(tex, 24) * Channel(diffuse, 24) + 127) / 255);
    EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 3, 3), (tfactor & 0xFF000000u) | c << 16 | c << 8 | c, 1, true));
    // With RESULTARG left at TEMP, a later draw on this device that uses stage 0 alone would not
    // deliver that stage's result through CURRENT.
    m_pDev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

// The texture matrix takes (u, v, 1): its third row moves a two-component coordinate.
TEST_F(D3D9Test, TextureMatrixThirdRowScrollsCoordinates) {
    // The same stripes laid out along u and along v. Each texture is one texel wide in the other
    // direction, so only movement along its own axis is visible.
    IDirect3DTexture9* pU = MakeTexture(4, 1, {kStripes[0], kStripes[1], kStripes[2], kStripes[3]});
    IDirect3DTexture9* pV = MakeTexture(1, 4, {kStripes[0], kStripes[1], kStripes[2], kStripes[3]});
    // The offset is the shift times four texels, taken modulo 4: 0.25 gives 1, and -0.5 gives -2,
    // which wraps to 2. The DISABLE case still loads a shifted matrix and expects 0, because the
    // flag must keep the matrix from being applied.
    struct Case {
        D3DTEXTURETRANSFORMFLAGS flags;
        bool bAlongV;
        float shift;
        int nExpectedOffset;  // texels, with wrapping
    } cases[] = {{D3DTTFF_COUNT2, false, 0.25f, 1},
                 {D3DTTFF_COUNT2, false, -0.5f, 2},
                 {D3DTTFF_COUNT3, true, 0.25f, 1},
                 {D3DTTFF_DISABLE, false, 0.25f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << (c.bAlongV ? " v " : " u ") << c.shift);
        D3DMATRIX m{};
        // Starts from the identity so that the one element set next is the only change: _31 adds
        // to u and _32 adds to v, both multiplied by the constant 1 in the third place.
        m._11 = m._22 = m._33 = m._44 = 1.0f;
        (c.bAlongV ? m._32 : m._31) = c.shift;
        m_pDev->SetTransform(D3DTS_TEXTURE0, &m);
        m_pDev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        m_pDev->SetTexture(0, c.bAlongV ? pV : pU);
        DrawRect(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFF);
        std::vector<DWORD> img = ReadBack();
        // Samples near the middle of each 8-pixel block. Pixel 4 has u = 4.5 / 32 = 0.14; with a
        // shift of -0.5 that is -0.36, which wraps to 0.64 and falls in texel 2, the blue stripe.
        for (int k = 0; k < 4; ++k) {
            DWORD got = c.bAlongV ? Pixel(img, 4, k * 8 + 4) : Pixel(img, k * 8 + 4, 4);
            EXPECT_TRUE(ColorNear(got, kStripes[(k + c.nExpectedOffset) % 4], 0)) << "block " << k;
        }
    }
    // The shifted matrix stays loaded, so the flag has to go back to DISABLE to keep it from
    // moving later lookups.
    m_pDev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    m_pDev->SetTexture(0, nullptr);
    pU->Release();
    pV->Release();
}

// BUMPENVMAP reads (du, dv) and moves the next stage's lookup by the bump matrix:
// u' = u + M00 du + M10 dv, v' = v + M01 du + M11 dv.
TEST_F(D3D9Test, BumpMappingOffsetsNextStageLookup) {
    IDirect3DTexture9* pStripes = MakeTexture(4, 1, {kStripes[0], kStripes[1], kStripes[2], kStripes[3]});
    m_pDev->SetTexture(1, pStripes);
    m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    // Stage 1 passes its texture through untouched, so the colours on screen show directly where
    // the displaced lookup landed.
    m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // By default a stage reads the coordinate set with its own number. Stage 1 is pointed at set 0
    // so that the stripes use the rectangle's own coordinates as the base for the displacement.
    m_pDev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    m_pDev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // du and dv are signed bytes where 127 stands for 1, so 64 is about 0.504. Times 0.5 that is
    // 0.252 of the texture, or about one stripe; -64 times 1.0 is about two stripes back, which
    // among four equals two forward. The second and third cases together catch M01 and M10 being
    // swapped, as the stripes do not change along v.
    struct Case {
        signed char du, dv;
        float m00, m01, m10, m11;
        int nExpectedOffset;
    } cases[] = {
        {64, 0, 0.5f, 0, 0, 0, 1},    // du × M00 ≈ a quarter: one stripe on
        {0, 64, 0, 0, 0.5f, 0, 1},    // dv reaches u through M10
        {64, 0, 0, 0.5f, 0, 0, 0},    // du through M01 moves v only
        {-64, 0, 1.0f, 0, 0, 0, 2},   // minus a half
        {0, 0, 1.0f, 0, 0, 1.0f, 0},  // no displacement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "du " << (int)c.du << " dv " << (int)c.dv);
        // V8U8 stores du in the first byte and dv in the second. The casts keep the bit pattern of
        // negative values: -64 becomes 0xC0.
        BYTE duv[2] = {(BYTE)c.du, (BYTE)c.dv};
        IDirect3DTexture9* pBump = MakeRawTexture(1, 1, D3DFMT_V8U8, duv, 2);
        m_pDev->SetTexture(0, pBump);
        // Texture stage states are DWORDs, and the matrix elements are floats passed as raw bits.
        // An ordinary conversion would turn 0.5 into 0.
        m_pDev->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, BitsOf(c.m00));
        m_pDev->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, BitsOf(c.m01));
        m_pDev->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, BitsOf(c.m10));
        m_pDev->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, BitsOf(c.m11));
        DrawRect(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFF);
        std::vector<DWORD> img = ReadBack();
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(ColorNear(Pixel(img, k * 8 + 4, 4), kStripes[(k + c.nExpectedOffset) % 4], 0)) << "block " << k;
        // Each case makes its own bump texture, so it is unbound and released before the next one
        // replaces it.
        m_pDev->SetTexture(0, nullptr);
        pBump->Release();
    }
    m_pDev->SetTexture(1, nullptr);
    pStripes->Release();
}

// Texture formats sample as their Direct3D meaning; DXT3 blocks decode with their explicit alpha.
TEST_F(D3D9Test, TextureFormatsSampleTheirColours) {
    m_pDev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    // Each value fills one field completely: 0xF800 is the five red bits, 0x83E0 the alpha bit
    // plus five green bits, and 0x001F five blue bits with the alpha bit clear. Full fields must
    // widen to 255, not to 248.
    const WORD r565 = 0xF800, g1555 = 0x83E0, b1555clear = 0x001F;
    // The unused top byte is zero on purpose. X8R8G8B8 has to sample with alpha 255, so the
    // expected colour starts with 0xFF and not with the stored 0x00.
    const DWORD x888 = 0x00336699;
    // One DXT3 block: alpha nibbles 8, colour 0 pure blue, every index 0.
    BYTE dxt3[16] = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x1F, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    // The pitch counts bytes per row of texels, but for DXT3 per row of 4 x 4 blocks, which is 16
    // for a texture one block wide. An alpha nibble of 8 widens to 8 x 17 = 0x88.
    struct Case {
        D3DFORMAT fmt;
        UINT w, h;
        const void* bytes;
        UINT pitch;
        DWORD want;
    } cases[] = {
        {D3DFMT_R5G6B5, 1, 1, &r565, 2, 0xFFFF0000},         {D3DFMT_A1R5G5B5, 1, 1, &g1555, 2, 0xFF00FF00},
        {D3DFMT_A1R5G5B5, 1, 1, &b1555clear, 2, 0x000000FF}, {D3DFMT_X8R8G8B8, 1, 1, &x888, 4, 0xFF336699},
        {D3DFMT_DXT3, 4, 4, dxt3, 16, 0x880000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        IDirect3DTexture9* pTex = MakeRawTexture(c.w, c.h, c.fmt, c.bytes, c.pitch);
        ASSERT_NE(pTex, nullptr);
        m_pDev->SetTexture(0, pTex);
        // White vertices leave the texel as it is, whether the stage selects the texture or
        // multiplies by the vertex colour.
        DrawRect(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 3, 3), c.want, 1, true));
        m_pDev->SetTexture(0, nullptr);
        pTex->Release();
    }
}

// The scene's water composite: a bump stage, the displaced reflection, and the mask's alpha in a third stage.
TEST_F(D3D9Test, ThreeStageBumpCompositeTakesMaskAlpha) {
    IDirect3DTexture9* pStripes = MakeTexture(4, 1, {kStripes[0], kStripes[1], kStripes[2], kStripes[3]});
    IDirect3DTexture9* pMask = MakeTexture(1, 1, {0x80FFFFFF});
    // With du = 64 and M00 = 0.5 the lookup moves one stripe on. The other matrix elements cannot
    // alter the picture: dv is zero, and the stripes are one texel high.
    BYTE duv[2] = {64, 0};
    IDirect3DTexture9* pBump = MakeRawTexture(1, 1, D3DFMT_V8U8, duv, 2);
    m_pDev->SetTexture(0, pBump);
    m_pDev->SetTexture(1, pStripes);
    m_pDev->SetTexture(2, pMask);
    m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    m_pDev->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, BitsOf(0.5f));
    m_pDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_pDev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    m_pDev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Stage 2 hands on the colour of the displaced stripes and replaces only the alpha with that
    // of the mask. The stripes are opaque, so if their alpha survived the blend would show them at
    // full strength.
    m_pDev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    m_pDev->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pDev->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_pDev->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
    m_pDev->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawRect(-0.5f, -0.5f, 31.5f, 31.5f, 0xFFFFFFFF);
    std::vector<DWORD> img = ReadBack();
    // A mask alpha of 0x80 is about 0.502, so a channel of 255 ends at 128. There is no term for
    // the destination colour, which means the expectation holds only over a black target. The
    // tolerance of 2 leaves room for rounding in both the alpha and the blend.
    const double a = 0x80 / 255.0;
    for (int k = 0; k < 4; ++k) {
        DWORD s = kStripes[(k + 1) % 4], want = 0;
        for (int shift = 0; shift < 24; shift += 8) want |= (DWORD)(Channel(s, shift) * a + 0.5) << shift;
        EXPECT_TRUE(ColorNear(Pixel(img, k * 8 + 4, 4), want, 2)) << "block " << k;
    }
    for (DWORD i = 0; i < 3; ++i) m_pDev->SetTexture(i, nullptr);
    pBump->Release();
    pStripes->Release();
    pMask->Release();
}

// The DXT3 decoder used where the driver has no S3TC: explicit 4-bit alpha, four-colour palette.
TEST(D3D9Formats, DecodeDXT3Block) {
    // Alpha nibbles 0..15 in texel order; colour 0 white, colour 1 black; indices 0, 1, 2, 3 repeating.
    BYTE block[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    BYTE rgba[4 * 4 * 4];
    DecodeDXT3(block, 4, 4, rgba);
    const int grey[4] = {255, 0, 170, 85};  // c0, c1, (2 c0 + c1) / 3, (c0 + 2 c1) / 3
    // A nibble n widens to n x 17, so 15 becomes exactly 255. Index byte 0xE4 is 11 10 01 00 in
    // binary and is read from the low bits up, which gives 0, 1, 2, 3 along each row and hence n %
    // 4.
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rgba[n * 4 + 0], grey[n % 4]);
        EXPECT_EQ(rgba[n * 4 + 1], grey[n % 4]);
        EXPECT_EQ(rgba[n * 4 + 3], n * 17);
    }
    // A 2 x 2 level keeps the top-left texels of its block.
    BYTE small[2 * 2 * 4];
    DecodeDXT3(block, 2, 2, small);
    // The output is packed at the level's own width of two texels. Entry 1 is still texel 1 of the
    // block, but entry 2 starts the second row, which is texel 4 of the block with alpha 4 x 17 =
    // 68.
    EXPECT_EQ(small[1 * 4 + 3], 17);
    EXPECT_EQ(small[2 * 4 + 3], 4 * 17);
}

// A large level is decoded on several threads: each texel must be what decoding its block alone gives.
TEST(D3D9Formats, LargeLevelDecodesAsItsBlocksAlone) {
    const UINT w = 1024, h = 1024, nBlocksX = w / 4;
    std::vector<BYTE> blocks((w / 4) * (h / 4) * 16);
    // A fixed seed gives the same blocks on each run, so a failure can be repeated. The byte is
    // taken from bits 16 to 23 because the low bits of such a generator repeat after a short
    // period; the unsigned product wraps by definition.
    uint32_t seed = 7;
    for (BYTE& b : blocks) {
        seed = seed * 1103515245u + 12345u;
        b = (BYTE)(seed >> 16);
    }
    std::vector<BYTE> rgba((size_t)w * h * 4);
    DecodeDXT3(blocks.data(), w, h, rgba.data());
    // Counts differing rows and checks once at the end, as an expectation for each of the 262144
    // block rows could flood the log.
    size_t nDiffering = 0;
    for (UINT by = 0; by < h / 4; ++by) {
        for (UINT bx = 0; bx < nBlocksX; ++bx) {
            BYTE alone[64];
            // Compares four runs of 16 bytes, since a block's rows lie a whole image row apart in
            // the level but back to back when decoded alone. Row 3 of block (2, 1) starts at texel
            // row 7, column 8: byte (7 x 1024 + 8) x 4 = 28704.
            DecodeDXT3(&blocks[(by * nBlocksX + bx) * 16], 4, 4, alone);
            for (UINT row = 0; row < 4; ++row)
                if (memcmp(&rgba[((size_t)(by * 4 + row) * w + bx * 4) * 4], alone + row * 16, 16) != 0) ++nDiffering;
        }
    }
    EXPECT_EQ(nDiffering, 0u);
}

// TEXCOORDINDEX picks the coordinate set: the composites read set 1 of a two-set format (0x202).
TEST_F(D3D9Test, TexCoordIndexSelectsCoordinateSet) {
    IDirect3DTexture9* pTex = MakeTexture(1, 2, {0xFFFF0000, 0xFF00FF00});  // red over green
    m_pDev->SetTexture(0, pTex);
    // The member order must follow the vertex format: position, then set 0, then set 1. The sets
    // differ only in v, which runs downwards in set 0 and upwards in set 1, so choosing the other
    // set swaps red and green.
    struct V {
        float x, y, z, u0, v0, u1, v1;
    } quad[4] = {
        {-1, 1, 0.5f, 0, 0, 0, 1}, {1, 1, 0.5f, 1, 0, 1, 1}, {-1, -1, 0.5f, 0, 1, 0, 0}, {1, -1, 0.5f, 1, 1, 1, 0}};
    for (DWORD index : {0u, 1u}) {
        SCOPED_TRACE(index);
        m_pDev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, index);
        Draw(D3DFVF_XYZ | D3DFVF_TEX2, D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V), 4);
        std::vector<DWORD> img = ReadBack();
        DWORD top = index == 0 ? 0xFFFF0000 : 0xFF00FF00, bottom = index == 0 ? 0xFF00FF00 : 0xFFFF0000;
        EXPECT_TRUE(ColorNear(Pixel(img, 32, 4), top, 0));
        EXPECT_TRUE(ColorNear(Pixel(img, 32, 60), bottom, 0));
    }
    m_pDev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

// A full mipmap chain is sampled by level when minified, with linear mip filtering.
TEST_F(D3D9Test, MipLevelsSampledWhenMinified) {
    IDirect3DTexture9* pTex = nullptr;
    // Zero levels asks for the full chain: 16, 8, 4, 2 and 1 texels, hence five.
    ASSERT_EQ(m_pDev->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTex, nullptr), D3D_OK);
    ASSERT_EQ(pTex->GetLevelCount(), 5u);
    const DWORD levelColour[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
    for (UINT l = 0; l < 5; ++l) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(pTex->LockRect(l, &lr, nullptr, 0), D3D_OK);
        UINT n = 16 >> l;
        // Pitch is in bytes and may exceed the width of the level, so the row is found with byte
        // arithmetic before the pointer is treated as DWORDs.
        for (UINT y = 0; y < n; ++y)
            for (UINT x = 0; x < n; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = levelColour[l];
        ASSERT_EQ(pTex->UnlockRect(l), D3D_OK);
    }
    m_pDev->SetTexture(0, pTex);
    for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
        m_pDev->SetSamplerState(0, s, D3DTEXF_LINEAR);
    for (UINT l = 0; l < 5; ++l) {
        SCOPED_TRACE(l);
        // At size 4 each pixel spans 16 / 4 = 4 texels, and log2 of 4 is level 2. A whole level
        // number gives the neighbouring levels no weight in linear mip filtering, so the colour
        // should be that of one level.
        float size = (float)(16 >> l);  // the 16-texel texture on size pixels: level l exactly
        DrawRect(-0.5f, -0.5f, size - 0.5f, size - 0.5f, 0xFFFFFFFF);
        // Pixel (0, 0) is the only one covered at every size, because the last rectangle is a
        // single pixel.
        EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 0, 0), levelColour[l], 2));
    }
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

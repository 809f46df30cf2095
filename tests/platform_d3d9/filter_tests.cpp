// State filtering: Direct3D states set again to the values they have send nothing to OpenGL.
// The test counts the GL entry points the device's state changes go through.
#include <epoxy/gl.h>

#include "d3d9_fixture.h"

namespace {

int g_nStateCalls = 0;

#define FELLUMBRA_COUNTED(name, params, args)          \
    decltype(epoxy_##name) g_pfnReal_##name = nullptr; \
    void EPOXY_CALLSPEC Counted_##name params {        \
        ++g_nStateCalls;                               \
        g_pfnReal_##name args;                         \
    }
FELLUMBRA_COUNTED(glEnable, (GLenum c), (c))
FELLUMBRA_COUNTED(glDisable, (GLenum c), (c))
FELLUMBRA_COUNTED(glBlendFuncSeparate, (GLenum s, GLenum d, GLenum sa, GLenum da), (s, d, sa, da))
FELLUMBRA_COUNTED(glDepthFunc, (GLenum f), (f))
FELLUMBRA_COUNTED(glDepthMask, (GLboolean b), (b))
FELLUMBRA_COUNTED(glCullFace, (GLenum f), (f))
FELLUMBRA_COUNTED(glUseProgram, (GLuint p), (p))
FELLUMBRA_COUNTED(glBindTextureUnit, (GLuint u, GLuint t), (u, t))
FELLUMBRA_COUNTED(glSamplerParameteri, (GLuint s, GLenum n, GLint v), (s, n, v))
FELLUMBRA_COUNTED(glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
FELLUMBRA_COUNTED(glBindVertexArray, (GLuint a), (a))
#undef FELLUMBRA_COUNTED

// Wraps the entry points once they are resolved, and puts them back.
void Hook(bool bOn) {
#define FELLUMBRA_HOOK(name)             \
    if (bOn) {                           \
        g_pfnReal_##name = epoxy_##name; \
        epoxy_##name = Counted_##name;   \
    } else {                             \
        epoxy_##name = g_pfnReal_##name; \
    }
    // clang-format off
    FELLUMBRA_HOOK(glEnable) FELLUMBRA_HOOK(glDisable) FELLUMBRA_HOOK(glBlendFuncSeparate) FELLUMBRA_HOOK(glDepthFunc)
    FELLUMBRA_HOOK(glDepthMask) FELLUMBRA_HOOK(glCullFace) FELLUMBRA_HOOK(glUseProgram)
    FELLUMBRA_HOOK(glBindTextureUnit) FELLUMBRA_HOOK(glSamplerParameteri) FELLUMBRA_HOOK(glViewport)
    FELLUMBRA_HOOK(glBindVertexArray)
    // clang-format on
#undef FELLUMBRA_HOOK
}

}  // namespace

TEST_F(D3D9Test, RepeatedStatesReachOpenGLOnlyWhenTheyChange) {
    // Translucent, so that blending stays on: with alpha 1 throughout the device leaves
    // source-alpha blending off, and the change below would then switch it on as well.
    IDirect3DTexture9* pTex = MakeTexture(1, 1, {0x80808080});
    auto states = [&](D3DBLEND src) {
        m_pDev->SetTexture(0, pTex);
        m_pDev->SetRenderState(D3DRS_ZENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        m_pDev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        m_pDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_pDev->SetRenderState(D3DRS_SRCBLEND, src);
        m_pDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        m_pDev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_pDev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        D3DVIEWPORT9 vp = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
        m_pDev->SetViewport(&vp);
    };
    states(D3DBLEND_SRCALPHA);
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);  // resolves every entry point and fills the caches
    Hook(true);
    g_nStateCalls = 0;
    for (int i = 0; i < 3; ++i) {
        states(D3DBLEND_SRCALPHA);
        DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
    }
    int nRepeated = g_nStateCalls;
    g_nStateCalls = 0;
    states(D3DBLEND_ONE);
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
    int nChanged = g_nStateCalls;
    Hook(false);
    EXPECT_EQ(nRepeated, 0);
    EXPECT_EQ(nChanged, 1) << "one glBlendFuncSeparate";
    m_pDev->SetTexture(0, nullptr);
    pTex->Release();
}

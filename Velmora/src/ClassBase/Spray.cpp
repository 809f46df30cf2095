/*
 * Simulates 128 spray particles and draws them as additive quads. Load builds the index buffer
 * once, renews the particles and runs the simulation ahead; after that each Update writes the
 * quads and then moves the particles, so the picture shows the state before the step. Time comes
 * from the shared g_fFrameTime and chance from the shared generator, so renewals, bounces and foam
 * shift the numbers that other callers of RandomDraw get.
 */
#include "Spray.h"

#include <cmath>

#include "core/SaverCore.h"
#include "platform/d3dx9/d3dx9.h"
#include "SceneGlobals.h"

namespace {

const float kInv32767 = 1.0f / 32767.0f;

struct SprayVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(SprayVertex) == 20, "FVF 0x102 is 20 bytes");

}  // namespace

void SprayParticle::Renew() {
    // The ranges are 0.6 to 1.1 for the size, -0.8 to 0.8 for the sideways speeds and 1 to 2
    // seconds for the life.
    fSize = 0.6f + static_cast<float>(RandomDraw()) * 0.5f * kInv32767;
    vz = static_cast<float>(RandomDraw()) * 1.6f * kInv32767 - 0.8f;
    vx = static_cast<float>(RandomDraw()) * 1.6f * kInv32767 - 0.8f;
    fLife = 1.0f + RandomUnit(RandomDraw());
    x = y = z = 0.0f;
    vy = 0.0f;
    fAngle = 0.0f;
    fAngleRate = 0.0f;
    bFalling = true;
}

CSprayEmitter::CSprayEmitter() : m_Particles(), m_pTexture(nullptr) {
    m_Faces.m_nCount = 2 * PARTICLE_COUNT;
    m_Vertices.m_nUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    m_Vertices.m_nFormat = D3DFVF_XYZ | D3DFVF_TEX1;
    m_Vertices.m_nPool = D3DPOOL_DEFAULT;
    m_Vertices.m_nCount = 4 * PARTICLE_COUNT;
}

int CSprayEmitter::Load() {
    Release();
    uint16_t* pIndices = static_cast<uint16_t*>(m_Faces.CreateLocked());
    if (pIndices == nullptr) {
        Release();
        return 1;
    }
    RAWriteQuadFaces(pIndices, PARTICLE_COUNT, {0, 1, 2, 0, 2, 3});
    m_Faces.Unlock();
    if (m_Vertices.CreateRenderBuffer() != 0) {
        Release();
        return 1;
    }
    for (SprayParticle& p : m_Particles) p.Renew();

    m_pTexture = PackLoadTexture("brizg.tga");

    // The spray is in full flow from the first frame.
    g_fFrameTime = 0.1f;
    // Update takes its step from the shared frame time, which stays 0.1 after this loop. Five
    // seconds outlast the longest life of 2, so the particles no longer move as the one burst they
    // started in.
    for (int i = 0; i < 50; ++i) Update(50.0f);
    return 0;
}

void CSprayEmitter::Update(float fFallHeight) {
    if (!Loaded()) return;
    SprayVertex* pOut = static_cast<SprayVertex*>(m_Vertices.Lock(D3DLOCK_DISCARD));
    if (pOut == nullptr) return;
    const float dt = g_fFrameTime;
    for (SprayParticle& p : m_Particles) {
        // A diamond in the plane x = X: 2d wide along z, 2kd tall; a falling particle is a tall
        // streak, foam a smaller blob. Its size pulses with its life.
        const float d = (std::sin(2.0f * p.fLife) * 0.8f + 0.5f) * p.fSize;
        // The second angle is a quarter turn further on. At angle 0, sA and cB are about 0 while
        // cA and sB are about d, which puts the four corners at the bottom, the +z side, the top
        // and the -z side.
        const float sA = d * std::sin(p.fAngle), cA = d * std::cos(p.fAngle);
        const float sB = d * std::sin(p.fAngle + 1.57075f), cB = d * std::cos(p.fAngle + 1.57075f);
        const float fX = p.x + std::sin(p.fLife);
        const float k = p.bFalling ? 5.0f : 2.0f;
        pOut[0] = {fX, p.y - k * sB, p.z - cB, 0.0f, 0.0f};
        pOut[1] = {fX, p.y + k * sA, p.z + cA, 1.0f, 0.0f};
        pOut[2] = {fX, p.y + k * sB, p.z + cB, 1.0f, 1.0f};
        pOut[3] = {fX, p.y - k * sA, p.z - cA, 0.0f, 1.0f};
        pOut += 4;

        p.fAngle += p.fAngleRate * dt;
        if (p.bFalling) {
            p.x -= p.vx * dt;
            p.y -= p.vy * dt;
            p.z -= p.vz * dt;
            // Speeds are subtracted while falling, so a positive vy points down. From rest over 50
            // units it reaches about 100 after one second.
            p.vy += 100.2f * dt;
            if (p.y < -fFallHeight) {
                // The pool: the particle bounces once and rises as foam at 30 % of its speed.
                p.bFalling = false;
                p.vz = static_cast<float>(RandomDraw() * 24) * kInv32767 - 12.0f;
                p.vx = static_cast<float>(RandomDraw() * 24) * kInv32767 - 12.0f;
                // Foam adds its speeds, so the same positive sign now points up: 100 becomes 30,
                // and the foam climbs roughly 4.5 units before it sinks again.
                p.vy *= 0.3f;
            }
        } else {
            p.x += p.vx * dt;
            p.y += p.vy * dt;
            p.z += p.vz * dt;
            p.vy -= 100.0f * dt;
            // The foam flickers.
            p.fSize = 1.3f + static_cast<float>(RandomDraw()) * 0.7f * kInv32767;
        }
        p.fLife -= dt;
        // Life runs out in either state, so a particle may return to the top before it has reached
        // the pool.
        if (p.fLife < 0.0f) p.Renew();
    }
    m_Vertices.Unlock();
}

void CSprayEmitter::Draw(const D3DVECTOR& top) {
    IDirect3DDevice9* pDevice = g_pd3dDevice;
    if (!Loaded() || pDevice == nullptr) return;
    RASetFactorStages(D3DTOP_MODULATE);
    pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0x600C1111);
    // Added onto the picture.
    RASetBlend(FALSE, D3DBLEND_ONE, D3DBLEND_ONE);

    D3DXMATRIX world;
    // The vertices are relative to the top, so the same buffer can be drawn at more than one fall.
    D3DXMatrixTranslation(&world, top.x, top.y, top.z);
    pDevice->SetTransform(D3DTS_WORLD, &world);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    pDevice->SetStreamSource(0, m_Vertices.m_pRenderBuffer, 0, sizeof(SprayVertex));
    pDevice->SetIndices(m_Faces.m_pRenderBuffer);
    pDevice->SetTexture(0, m_pTexture);
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * PARTICLE_COUNT, 0, 2 * PARTICLE_COUNT);

    // Back to the texture as it is (each operation before its argument).
    const RAStageState after[] = {
        {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    RASetTextureStageStates(after);
}

void CSprayEmitter::Release() {
    if (m_pTexture != nullptr) m_pTexture->Release();
    m_pTexture = nullptr;
    m_Faces.ReleaseRenderBuffer();
    m_Vertices.ReleaseRenderBuffer();
}

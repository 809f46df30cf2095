// Device costs: textured indexed draws with a state change between them, and whole rewrites of a
// 1000-triangle dynamic vertex buffer. Run under a display: xvfb-run -a ./bench_d3d9
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32_internal.h"

namespace {

// The device reads this layout through kFVF: 12 bytes of position, 4 of colour and 8 of texture
// coordinates, 24 in all. sizeof(Vtx) is also the stream stride, so a field added or moved here
// needs the same change in kFVF.
struct Vtx {  // 0x142: XYZ, DIFFUSE, TEX1
    float x, y, z;
    DWORD c;
    float u, v;
};
constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Rig {
    SDL_Window* pWindow = nullptr;
    IDirect3D9* pD3D = nullptr;
    IDirect3DDevice9* pDev = nullptr;
    IDirect3DTexture9* pTex[2] = {};
    IDirect3DVertexBuffer9* pMesh = nullptr;
    IDirect3DIndexBuffer9* pIndices = nullptr;
    IDirect3DVertexBuffer9* pDynamic = nullptr;

    bool Init() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        pWindow = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL);
        if (!pWindow) return false;
        pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!pD3D) return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        // Without the immediate interval, Present would wait for the display's refresh and that
        // wait would count in the timings.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, Win32Internal_WrapSDLWindow(pWindow),
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &pDev)))
            return false;
        for (int t = 0; t < 2; ++t) {
            // A level count of 0 asks for the whole mipmap chain, 64 x 64 down to 1 x 1, so the
            // loop below has seven levels to fill.
            if (FAILED(pDev->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTex[t], nullptr)))
                return false;
            for (UINT l = 0; l < pTex[t]->GetLevelCount(); ++l) {
                D3DLOCKED_RECT lr;
                D3DSURFACE_DESC d;
                pTex[t]->GetLevelDesc(l, &d);
                pTex[t]->LockRect(l, &lr, nullptr, 0);
                // Pitch is the byte length of a stored row and may exceed the width times 4, so
                // the size comes from it. Each texture gets one flat value in all four channels.
                memset(lr.pBits, t ? 0x80 : 0xC0, (size_t)lr.Pitch * d.Height);
                pTex[t]->UnlockRect(l);
            }
        }
        // A small grid mesh of 10 x 10 quads (200 triangles), drawn indexed.
        std::vector<Vtx> verts;
        std::vector<WORD> idx;
        // Eleven points a side make 121 vertices, from -0.1 to 0.1 in x and y, with texture
        // coordinates from 0 to 1.
        for (int y = 0; y <= 10; ++y)
            for (int x = 0; x <= 10; ++x)
                verts.push_back({x * 0.02f - 0.1f, y * 0.02f - 0.1f, 0.5f, 0xFFFFFFFF, x * 0.1f, y * 0.1f});
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // The corners of a quad, 11 vertices to a row: for x = 2, y = 1 they are 13, 14,
                // 24 and 25, giving triangles 13-14-24 and 14-25-24. The largest index is 120,
                // well inside a WORD.
                WORD a = (WORD)(y * 11 + x), b = (WORD)(a + 1), c = (WORD)(a + 11), d = (WORD)(c + 1);
                for (WORD i : {a, b, c, b, d, c}) idx.push_back(i);
            }
        void* p;
        pDev->CreateVertexBuffer((UINT)(verts.size() * sizeof(Vtx)), 0, kFVF, D3DPOOL_MANAGED, &pMesh, nullptr);
        pMesh->Lock(0, 0, &p, 0);
        memcpy(p, verts.data(), verts.size() * sizeof(Vtx));
        pMesh->Unlock();
        pDev->CreateIndexBuffer((UINT)(idx.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIndices, nullptr);
        pIndices->Lock(0, 0, &p, 0);
        memcpy(p, idx.data(), idx.size() * 2);
        pIndices->Unlock();
        // Direct3D 9 allows the discard lock only on dynamic buffers, and these cannot live in the
        // managed pool, hence the default pool here. 3000 vertices are 1000 separate triangles.
        pDev->CreateVertexBuffer(3000 * sizeof(Vtx), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_DEFAULT,
                                 &pDynamic, nullptr);

        pDev->SetRenderState(D3DRS_LIGHTING, FALSE);
        pDev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Colour is the texture times the texture factor, so the vertex colour plays no part and
        // D3DRS_TEXTUREFACTOR acts as the tint: 0xFFFFFFFF keeps the texture as it is, 0xFF808080
        // about halves it.
        pDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        pDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        pDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        for (DWORD s = 0; s < 1; ++s) {
            pDev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            pDev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            pDev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
        pDev->SetFVF(kFVF);
        return true;
    }
};

// Benchmark functions receive only their state, so the device reaches them through this pointer.
// It does not own the Rig, which lives in main.
Rig* g_pRig = nullptr;

// One typical scene draw: texture, tint and world matrix change (argument 1), then an indexed draw of
// 200 triangles; argument 0 draws with no change between draws, for the ratio.
void BM_TexturedIndexedDraw(benchmark::State& state) {
    // With argument 0 the loop sets no texture, tint or matrix, and the draws use what the device
    // already holds.
    const bool bChange = state.range(0) != 0;
    IDirect3DDevice9* dev = g_pRig->pDev;
    dev->SetStreamSource(0, g_pRig->pMesh, 0, sizeof(Vtx));
    dev->SetIndices(g_pRig->pIndices);
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    unsigned n = 0;
    for (auto _ : state) {
        if (bChange) {
            // Texture and tint both alternate with the lowest bit of n, so successive draws never
            // repeat a value that the device could skip as redundant.
            dev->SetTexture(0, g_pRig->pTex[n & 1]);
            dev->SetRenderState(D3DRS_TEXTUREFACTOR, (n & 1) ? 0xFFFFFFFF : 0xFF808080);
            // Nine positions from -0.8 to 0.8. The mesh reaches 0.1 to each side, so it stays
            // within -0.9 to 0.9 and is not clipped away under identity view and projection.
            world._41 = (float)(n % 9) * 0.2f - 0.8f;
            dev->SetTransform(D3DTS_WORLD, &world);
        }
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 121, 0, 200);
        // Presenting once per 1000 draws ends the frame now and then while adding little to the
        // cost of one draw.
        if (++n % 1000 == 0) dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Hands over the draws since the last Present. It stands after the loop, where the timer has
    // already stopped.
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_TexturedIndexedDraw)->Arg(1)->Arg(0);

// The device's own cost of the same draw: the state changes and their way to OpenGL, with a
// primitive count of 0 so that the driver draws nothing.
void BM_DrawSetupOnly(benchmark::State& state) {
    IDirect3DDevice9* dev = g_pRig->pDev;
    dev->SetStreamSource(0, g_pRig->pMesh, 0, sizeof(Vtx));
    dev->SetIndices(g_pRig->pIndices);
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    unsigned n = 0;
    for (auto _ : state) {
        dev->SetTexture(0, g_pRig->pTex[n & 1]);
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, (n & 1) ? 0xFFFFFFFF : 0xFF808080);
        world._41 = (float)(n % 9) * 0.2f - 0.8f;
        dev->SetTransform(D3DTS_WORLD, &world);
        // The state calls match those of BM_TexturedIndexedDraw with argument 1, so the difference
        // between the two results is roughly the cost of the drawing itself.
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 121, 0, 0);
        ++n;
    }
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_DrawSetupOnly);

// A whole rewrite of a 1000-triangle dynamic buffer and the draw that uses it, with the given lock flags.
void BM_DynamicRewrite(benchmark::State& state) {
    IDirect3DDevice9* dev = g_pRig->pDev;
    // D3DLOCK_DISCARD gives up the old contents, so the driver can hand out fresh memory. With 0
    // they must be kept, and the lock may have to wait for draws still using them.
    const DWORD dwFlags = (DWORD)state.range(0);
    dev->SetStreamSource(0, g_pRig->pDynamic, 0, sizeof(Vtx));
    dev->SetTexture(0, g_pRig->pTex[0]);
    unsigned n = 0;
    for (auto _ : state) {
        Vtx* v = nullptr;
        g_pRig->pDynamic->Lock(0, 0, reinterpret_cast<void**>(&v), dwFlags);
        // Shifts x by 0 to 0.15 in 16 steps, so the data differs from one rewrite to the next.
        float o = (float)(n & 15) * 0.01f;
        // Vertices run 30 to a row: i = 31 lands in column 1, row 1. The three corners of a
        // triangle share a row and so have no area, which leaves upload and vertex work as the
        // cost, not pixel filling.
        for (int i = 0; i < 3000; ++i)
            v[i] = {(float)(i % 30) * 0.001f + o, (float)(i / 30) * 0.001f, 0.5f, 0xFFFFFFFF, 0, 0};
        g_pRig->pDynamic->Unlock();
        dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1000);
        if (++n % 100 == 0) dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_DynamicRewrite)->Arg(D3DLOCK_DISCARD)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own options out of argv before anything else runs.
    benchmark::Initialize(&argc, argv);
    Rig rig;
    if (!rig.Init()) {
        fprintf(stderr, "bench_d3d9: no OpenGL 3.3 core display for the device\n");
        return 1;
    }
    // Must be set before the benchmarks run, since they use the pointer without testing it.
    g_pRig = &rig;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The recording device is what the scene tests stand on; these cases pin the behaviour they rely on.
#include <gtest/gtest.h>

#include <cstring>

#include "RecordingDevice.h"

namespace {

// Drives a fake Direct3D 9 device through its public calls and checks three things: the text log
// of calls, the state kept for later queries, and the objects it hands out. Calls change the bound
// state, a draw copies that state into its own record, and bindings hold references that the live
// object count exposes. Each test builds its own device, so no state passes between them, but
// inside a test the order of calls matters.
TEST(RecordingDevice, RecordsCallsInOrderAndKeepsTheState) {
    fake::RecordingDevice dev;
    D3DMATRIX m{};
    m._11 = 2;
    m._44 = 1;
    dev.SetRenderState(D3DRS_ZENABLE, FALSE);
    dev.SetTransform(D3DTS_VIEW, &m);
    dev.SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    dev.SetTexture(0, nullptr);
    // Arguments are logged as the numeric values of the Direct3D enums, so D3DRS_ZENABLE with
    // FALSE reads "7, 0" and D3DTADDRESS_BORDER reads 4. A matrix is left out of the text and is
    // reached through the call record instead.
    EXPECT_EQ(dev.Texts(), (std::vector<std::string>{"SetRenderState(7, 0)", "SetTransform(2)",
                                                     "SetSamplerState(1, 1, 4)", "SetTexture(0, null)"}));
    EXPECT_EQ(dev.CallsNamed("SetTransform")[0].Matrix()._11, 2.0f);
    EXPECT_TRUE(dev.HasRenderState(D3DRS_ZENABLE));
    EXPECT_EQ(dev.Transform(D3DTS_VIEW)._11, 2.0f);
    EXPECT_EQ(dev.Transform(D3DTS_WORLD)._11, 1.0f);  // never set: identity
    EXPECT_EQ(dev.SamplerState(1, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_BORDER);
}

TEST(RecordingDevice, DrawsSnapshotTheStateAndNeedASceneAndAStream) {
    fake::RecordingDevice dev;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev.CreateVertexBuffer(84, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3DERR_INVALIDCALL);  // outside a scene
    dev.BeginScene();
    EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3DERR_INVALIDCALL);  // no stream
    dev.SetStreamSource(0, vb, 0, 28);
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Changed after the successful draw on purpose: the record must still hold 1, which a
    // reference to the live state would not.
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(dev.BeginScene(), D3DERR_INVALIDCALL);
    dev.EndScene();
    // Refused draws are recorded too, so the two invalid calls take indexes 0 and 1 and the
    // successful one is at index 2.
    ASSERT_EQ(dev.Draws().size(), 3u);
    EXPECT_EQ(dev.Draws()[2].call, "DrawPrimitive(5, 0, 2)");
    EXPECT_EQ(dev.Draws()[2].renderStates.at(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(dev.Draws()[2].stream0, vb);
    EXPECT_EQ(dev.Draws()[2].stream0Stride, 28u);
    vb->Release();
}

TEST(RecordingDevice, BoundObjectsStayAliveUntilUnbound) {
    fake::RecordingDevice dev;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev.CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // Zero levels asks for the full mip chain: 4x4, 2x2 and 1x1 make three.
    EXPECT_EQ(tex->GetLevelCount(), 3u);
    dev.SetTexture(0, tex);
    IDirect3DSurface9* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    EXPECT_EQ(static_cast<fake::FakeTexture*>(tex)->RefCount(), 3u);  // caller, stage 0, surface
    level->Release();
    tex->Release();
    // The caller's and the surface's references are gone, so only the binding to stage 0 keeps the
    // texture alive.
    EXPECT_EQ(dev.LiveObjects(), 1);
    dev.SetTexture(0, nullptr);
    EXPECT_EQ(dev.LiveObjects(), 0);
}

TEST(RecordingDevice, DiscardGivesAFreshStoreAndLocksAreChecked) {
    fake::RecordingDevice dev;
    IDirect3DVertexBuffer9* vb = nullptr;
    dev.CreateVertexBuffer(16, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, &vb, nullptr);
    auto* fb = static_cast<fake::FakeVertexBuffer*>(vb);
    void* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer, so all 16 bytes may be written.
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memset(p, 7, 16);
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);  // already locked
    vb->Unlock();
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p)[0], 0xCD);  // the old contents are gone
    EXPECT_EQ(fb->DiscardCount(), 1);
    vb->Unlock();
    // 8 + 16 = 24 bytes, beyond the 16 the buffer has.
    EXPECT_EQ(vb->Lock(8, 16, &p, 0), D3DERR_INVALIDCALL);  // past the end
    vb->Release();
}

TEST(RecordingDevice, ScriptedFailuresSkipThenFail) {
    fake::RecordingDevice dev;
    IDirect3DTexture9* t = nullptr;
    // Fail twice after skipping one call: the first creation succeeds, the second and third fail,
    // and the fourth succeeds again.
    dev.ScriptFailure("CreateTexture", E_OUTOFMEMORY, 2, 1);
    EXPECT_EQ(dev.CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    t->Release();
    // Cleared because the released pointer is stale; the null check after the failures would
    // otherwise see the old address.
    t = nullptr;
    EXPECT_EQ(dev.CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(dev.CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(dev.CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    t->Release();

    dev.SetCooperativeLevel(D3DERR_DEVICELOST);
    EXPECT_EQ(dev.TestCooperativeLevel(), D3DERR_DEVICELOST);
}

TEST(RecordingDevice, RenderTargetsResetTheViewportAndReadBack) {
    fake::RecordingDevice dev(640, 480);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev.CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9 *back = nullptr, *surf = nullptr, *copy = nullptr;
    // Keeps a reference to the original target so that it can be bound again below.
    dev.GetRenderTarget(0, &back);
    rt->GetSurfaceLevel(0, &surf);
    dev.SetRenderTarget(0, surf);
    D3DVIEWPORT9 vp;
    dev.GetViewport(&vp);
    EXPECT_EQ(vp.Width, 512u);
    EXPECT_EQ(vp.Height, 512u);
    // Writes straight into the surface's storage, giving the read back a known byte to find
    // without drawing.
    static_cast<fake::FakeSurface*>(surf)->Bytes()[0] = 42;
    // GetRenderTargetData needs a system memory surface of the same size and format as the target.
    ASSERT_EQ(dev.CreateOffscreenPlainSurface(512, 512, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    EXPECT_EQ(dev.GetRenderTargetData(surf, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t*>(lr.pBits)[0], 42);
    // 512 pixels of 4 bytes each, with no padding between rows.
    EXPECT_EQ(lr.Pitch, 2048);
    copy->UnlockRect();
    // Binding the first target again resets the viewport to 640 wide and lets go of the texture's
    // surface, which the final count depends on.
    dev.SetRenderTarget(0, back);
    dev.GetViewport(&vp);
    EXPECT_EQ(vp.Width, 640u);
    copy->Release();
    surf->Release();
    back->Release();
    rt->Release();
    // The back buffer is still bound here, so the device's own surface is not part of this count.
    EXPECT_EQ(dev.LiveObjects(), 0);
}

}  // namespace

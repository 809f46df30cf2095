// The Direct3D 9 subset of the screensaver: types, documented constant values and the
// COM-style interfaces as abstract classes, so that tests can stand in a device of their own.
#pragma once

#include "platform/win32/win32_base.h"

#define D3D_SDK_VERSION 31
#define D3DADAPTER_DEFAULT 0

// The first character lands in the lowest byte: 'D','X','T','1' gives 0x31545844, which reads
// "DXT1" in little-endian memory. The BYTE cast stops a negative char from sign-extending over the
// other bytes, and widening to DWORD before the shift keeps the top character out of a signed
// int's sign bit.
#define MAKEFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

// Result codes.
#define D3D_OK S_OK
// The top bit of 0x88760000 makes the HRESULT negative, so each code built here counts as a
// failure. The code fills the low 16 bits and must stay below 0x10000: 2152 is 0x868, giving
// 0x88760868.
#define MAKE_D3DHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER MAKE_D3DHRESULT(2082)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
// In Direct3D a lost device cannot be restored yet, while D3DERR_DEVICENOTRESET means that it has
// come back and is waiting to be reset. TestCooperativeLevel is the call that tells the two apart.
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_DRIVERINVALIDCALL MAKE_D3DHRESULT(2157)
// Negative like the others, although it only says that the operation has not finished and may be
// tried again.
#define D3DERR_WASSTILLDRAWING MAKE_D3DHRESULT(540)

typedef DWORD D3DCOLOR;
// Each channel is masked to 8 bits, so an oversized value wraps instead of saturating: 256 becomes
// 0. (0xff, 0x10, 0x20, 0x30) gives 0xFF102030.
#define D3DCOLOR_ARGB(a, r, g, b) ((D3DCOLOR)((((a)&0xff) << 24) | (((r)&0xff) << 16) | (((g)&0xff) << 8) | ((b)&0xff)))
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)
// Only the argument order differs: alpha comes last here, but the packed value keeps alpha in the
// top byte.
#define D3DCOLOR_RGBA(r, g, b, a) D3DCOLOR_ARGB(a, r, g, b)

// Names list channels from the high bits down, so A8R8G8B8 lies in little-endian memory as the
// bytes B, G, R, A, while A8B8G8R8 lies as R, G, B, A. The small numbers and the four-character
// codes share one DWORD range without clashing, because four printable characters give a far
// larger value.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_L8 = 50,
    D3DFMT_V8U8 = 60,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_VERTEXDATA = 100,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    // Block-compressed formats store 4x4 pixel blocks, 8 bytes each for DXT1 and 16 for DXT3 and
    // DXT5. A locked pitch therefore spans a row of blocks, not of pixels: a 64-pixel-wide DXT1
    // level has 16 blocks, or 128 bytes, per row.
    D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1'),
    D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3'),
    D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5'),
};

enum D3DDEVTYPE : DWORD {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4,
};

// Without this flag Direct3D 9 may switch the calling thread's x87 unit to single precision, which
// changes the results of double arithmetic elsewhere in the program.
#define D3DCREATE_FPU_PRESERVE 0x00000002L
#define D3DCREATE_MULTITHREADED 0x00000004L
#define D3DCREATE_PUREDEVICE 0x00000010L
// Software, hardware and mixed vertex processing exclude one another: device creation expects
// exactly one of the three, with the other flags ORed in.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020L
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040L
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x00000080L

// From 2 upwards the value is the number of samples. The value 1 does not mean one sample: it
// selects the non-maskable kind, where MultiSampleQuality picks the level.
enum D3DMULTISAMPLE_TYPE : DWORD {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    D3DMULTISAMPLE_2_SAMPLES = 2,
    D3DMULTISAMPLE_4_SAMPLES = 4,
};

enum D3DSWAPEFFECT : DWORD {
    // Back buffer contents are undefined after Present with this effect, so each frame must redraw
    // everything it shows. Multisampling requires it.
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
};

#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000L
#define D3DPRESENT_INTERVAL_ONE 0x00000001L
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000L

enum D3DPOOL : DWORD {
    // Resources in the default pool do not survive a device reset and must be released before it.
    // Managed ones keep a system-memory copy from which they are restored.
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

#define D3DUSAGE_RENDERTARGET 0x00000001L
#define D3DUSAGE_DEPTHSTENCIL 0x00000002L
#define D3DUSAGE_WRITEONLY 0x00000008L
#define D3DUSAGE_SOFTWAREPROCESSING 0x00000010L
#define D3DUSAGE_DYNAMIC 0x00000200L
#define D3DUSAGE_AUTOGENMIPMAP 0x00000400L

#define D3DLOCK_READONLY 0x00000010L
// Both this flag and D3DLOCK_NOOVERWRITE avoid waiting for the GPU on a dynamic buffer. DISCARD
// gives up the old contents, so everything needed must be written again. NOOVERWRITE keeps them,
// and the caller promises not to touch data that pending draws still use.
#define D3DLOCK_DISCARD 0x00002000L
#define D3DLOCK_NOOVERWRITE 0x00001000L
#define D3DLOCK_NOSYSLOCK 0x00000800L

#define D3DCLEAR_TARGET 0x00000001L
#define D3DCLEAR_ZBUFFER 0x00000002L
#define D3DCLEAR_STENCIL 0x00000004L

// Flexible vertex format bits.
#define D3DFVF_XYZ 0x002
// Positions are already in screen space, so vertices with this format bypass the world, view and
// projection transforms.
#define D3DFVF_XYZRHW 0x004
// The position type is a code within these bits, not a set of independent flags, so mask first and
// compare for equality. Blended position formats share bits with both XYZ and XYZRHW, and a plain
// bit test would confuse them.
#define D3DFVF_POSITION_MASK 0x400E
#define D3DFVF_NORMAL 0x010
#define D3DFVF_PSIZE 0x020
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_SPECULAR 0x080
#define D3DFVF_TEXCOUNT_MASK 0xf00
// The texture coordinate count is a number, so the D3DFVF_TEXn values must not be ORed together:
// TEX1 | TEX2 is 0x300, the same as TEX3. For XYZ | DIFFUSE | TEX1 = 0x142, (0x142 & 0xf00) >> 8
// gives 1. With the usual two floats per set, that vertex takes 12 + 4 + 8 = 24 bytes.
#define D3DFVF_TEXCOUNT_SHIFT 8
#define D3DFVF_TEX0 0x000
#define D3DFVF_TEX1 0x100
#define D3DFVF_TEX2 0x200
#define D3DFVF_TEX3 0x300
#define D3DFVF_TEX4 0x400

enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    // Draw calls take a primitive count, not a vertex count: 10 triangles read 30 vertices or
    // indices as a list, but 12 as a strip or fan.
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // The eight texture matrices are consecutive, so the one for a stage is D3DTS_TEXTURE0 +
    // stage, with stage from 0 to 7.
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1 = 17,
    D3DTS_TEXTURE2 = 18,
    D3DTS_TEXTURE3 = 19,
    D3DTS_TEXTURE4 = 20,
    D3DTS_TEXTURE5 = 21,
    D3DTS_TEXTURE6 = 22,
    D3DTS_TEXTURE7 = 23,
    D3DTS_WORLD = 256,
};
// Index 0 gives 256, the same state as D3DTS_WORLD. Higher indices address the further matrices
// used for vertex blending.
#define D3DTS_WORLDMATRIX(index) (D3DTRANSFORMSTATETYPE)((index) + 256)

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // Fog start, end and density are floats passed through a DWORD parameter, so the bit pattern
    // must be copied, not the value converted: 1.0f travels as 0x3F800000, whereas a plain cast
    // would send 1.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_BLENDOP = 171,
    // The rectangle from SetScissorRect limits drawing only while this state is on.
    D3DRS_SCISSORTESTENABLE = 174,
};

enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };

// Numbering starts at 1, so a zeroed variable is not a valid factor. With SRCALPHA as source
// factor, INVSRCALPHA as destination factor and additive blending, a source alpha of 0.25 gives
// 0.25 * source + 0.75 * destination.
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
};

// The incoming value stands on the left: LESSEQUAL passes when new <= stored. Each value minus 1
// is a bit set of less (1), equal (2) and greater (4), so LESSEQUAL is 4 - 1 = 3, less plus equal.
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

// The name says which winding is thrown away, not which is kept: D3DCULL_CCW discards
// counter-clockwise triangles.
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };

enum D3DFOGMODE : DWORD { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    // The four matrix entries, like the luminance scale and offset below, are float bit patterns
    // carried in a DWORD.
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    // Third operand, read only by the three-argument operations: MULTIPLYADD computes arg0 + arg1
    // * arg2, and LERP uses arg0 as the weight between arg1 and arg2.
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};

// Texture coordinate generation modes occupy the high 16 bits of D3DTSS_TEXCOORDINDEX and the set
// number the low 16. As this mode is zero, a bare set number selects the vertex's own coordinates.
#define D3DTSS_TCI_PASSTHRU 0x00000000

enum D3DTEXTUREOP : DWORD {
    // As a colour operation this ends the cascade: that stage and the later ones do not run.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    // Subtracts 0.5 from the sum, so an argument of 0.5 is neutral: 0.75 + 0.5 - 0.5 = 0.75.
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};

// Texture arguments.
#define D3DTA_SELECTMASK 0x0000000f
#define D3DTA_DIFFUSE 0x00000000
#define D3DTA_CURRENT 0x00000001
#define D3DTA_TEXTURE 0x00000002
#define D3DTA_TFACTOR 0x00000003
#define D3DTA_SPECULAR 0x00000004
#define D3DTA_TEMP 0x00000005
#define D3DTA_CONSTANT 0x00000006
// Modifiers lie above the 4-bit source selector and are ORed onto it: D3DTA_TEXTURE |
// D3DTA_COMPLEMENT is 0x12 and reads 1 - texture.
#define D3DTA_COMPLEMENT 0x00000010
#define D3DTA_ALPHAREPLICATE 0x00000020

enum D3DTEXTURETRANSFORMFLAGS : DWORD {
    D3DTTFF_DISABLE = 0,
    D3DTTFF_COUNT1 = 1,
    D3DTTFF_COUNT2 = 2,
    D3DTTFF_COUNT3 = 3,
    D3DTTFF_COUNT4 = 4,
    // A flag added to a count, not a count itself. COUNT3 | PROJECTED is 259 and divides the first
    // two coordinates by the third.
    D3DTTFF_PROJECTED = 256,
};

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // Takes a float bit pattern, unlike D3DSAMP_MAXMIPLEVEL, which is an integer index of the
    // largest level allowed, where 0 permits the full-size one.
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
};

enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};

enum D3DTEXTUREFILTERTYPE : DWORD {
    // Meant for the mip filter, where it turns mipmapping off and samples only one level.
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};

enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// Capabilities the scene tests.
#define D3DTEXOPCAPS_DISABLE 0x00000001L
// Each operation's bit is 1 << (op - 1): D3DTOP_MODULATE is 4 and gives 0x8, D3DTOP_ADD is 7 and
// gives 0x40, D3DTOP_BUMPENVMAP is 22 and gives 0x200000.
#define D3DTEXOPCAPS_SELECTARG1 0x00000002L
#define D3DTEXOPCAPS_SELECTARG2 0x00000004L
#define D3DTEXOPCAPS_MODULATE 0x00000008L
#define D3DTEXOPCAPS_ADD 0x00000040L
#define D3DTEXOPCAPS_BUMPENVMAP 0x00200000L

// This bit states a restriction, not an ability: when it is set, texture sizes must generally be
// powers of two.
#define D3DPTEXTURECAPS_POW2 0x00000002L
#define D3DPTEXTURECAPS_ALPHA 0x00000004L
#define D3DPTEXTURECAPS_MIPMAP 0x00004000L

// Members of the device capabilities that the program reads.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    // The SDK structure has another member before this one, so offsets differ from here on. Do not
    // exchange this structure as raw memory with code built against the SDK header.
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps;
    DWORD SrcBlendCaps;
    DWORD DestBlendCaps;
    DWORD AlphaCmpCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD TextureAddressCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD TextureOpCaps;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD FVFCaps;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
};

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    // Must be 0 when Windowed is true, since a window runs at the desktop's refresh rate.
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

struct D3DVIEWPORT9 {
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};

struct D3DCOLORVALUE {
    float r;
    float g;
    float b;
    float a;
};

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

struct D3DVECTOR {
    float x;
    float y;
    float z;
};

// Both views share the same 16 floats, with names counting from 1 and indices from 0: _41 is
// m[3][0], the thirteenth float. Direct3D multiplies row vectors from the left, so a translation
// sits in _41, _42 and _43.
struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

// The right and bottom edges are exclusive: (0, 0, 640, 480) covers 640 by 480 pixels.
struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which may exceed the visible row because of padding. Step by
    // Pitch, not by width: 100 pixels of 32 bits need 400 bytes, but the next row may start later.
    INT Pitch;
    void* pBits;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
};

// A forward declaration is enough because Present takes only a pointer to it.
struct RGNDATA;

// Reference counting as in COM: a new object holds one reference; Release frees it at zero.
struct IUnknown {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    // Protected, so an object cannot be deleted through an IUnknown pointer; it has to go through
    // Release. Virtual, so that destroying it through a base still runs the implementation's
    // destructor.
    virtual ~IUnknown() = default;
};

struct IDirect3DDevice9;

struct IDirect3DResource9 : IUnknown {
    virtual D3DRESOURCETYPE GetType() = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
    virtual HRESULT GetDesc(D3DSURFACE_DESC* pDesc) = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    virtual DWORD GetLevelCount() = 0;
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) = 0;
    // In Direct3D the returned surface carries its own reference, so the caller must release it
    // separately from the texture.
    virtual HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) = 0;
    // A null pRect locks the whole level. The pointer received is valid only until UnlockRect for
    // the same level.
    virtual HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    virtual HRESULT UnlockRect(UINT Level) = 0;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
    // Offset and size are in bytes, and 0 for both locks the entire buffer.
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) = 0;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) = 0;
};

// The methods of IDirect3DDevice9 (all return HRESULT), written once: X(name, (parameters), (arguments)).
// The interface, the devices that implement it and the forwarding device (d3d9_forward.h) are made from it.
#define D3D9_DEVICE_METHODS(X)                                                                                      \
    X(TestCooperativeLevel, (), ())                                                                                 \
    X(GetDeviceCaps, (D3DCAPS9 * pCaps), (pCaps))                                                                   \
    X(BeginScene, (), ())                                                                                           \
    X(EndScene, (), ())                                                                                             \
    X(Present,                                                                                                      \
      (const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const RGNDATA* pDirtyRegion),      \
      (pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion))                                                  \
    X(Clear, (DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil),             \
      (Count, pRects, Flags, Color, Z, Stencil))                                                                    \
    X(GetViewport, (D3DVIEWPORT9 * pViewport), (pViewport))                                                         \
    X(SetViewport, (const D3DVIEWPORT9* pViewport), (pViewport))                                                    \
    X(SetScissorRect, (const RECT* pRect), (pRect))                                                                 \
    X(GetScissorRect, (RECT * pRect), (pRect))                                                                      \
    X(CreateVertexBuffer,                                                                                           \
      (UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9 * *ppVertexBuffer,                 \
       HANDLE * pSharedHandle),                                                                                     \
      (Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle))                                                    \
    X(CreateIndexBuffer,                                                                                            \
      (UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9 * *ppIndexBuffer,            \
       HANDLE * pSharedHandle),                                                                                     \
      (Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle))                                                  \
    X(CreateTexture,                                                                                                \
      (UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,                           \
       IDirect3DTexture9 * *ppTexture, HANDLE * pSharedHandle),                                                     \
      (Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle))                                       \
    X(CreateOffscreenPlainSurface,                                                                                  \
      (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9 * *ppSurface,                     \
       HANDLE * pSharedHandle),                                                                                     \
      (Width, Height, Format, Pool, ppSurface, pSharedHandle))                                                      \
    X(GetRenderTarget, (DWORD RenderTargetIndex, IDirect3DSurface9 * *ppRenderTarget),                              \
      (RenderTargetIndex, ppRenderTarget))                                                                          \
    X(SetRenderTarget, (DWORD RenderTargetIndex, IDirect3DSurface9 * pRenderTarget),                                \
      (RenderTargetIndex, pRenderTarget))                                                                           \
    X(GetRenderTargetData, (IDirect3DSurface9 * pRenderTarget, IDirect3DSurface9 * pDestSurface),                   \
      (pRenderTarget, pDestSurface))                                                                                \
    X(SetTransform, (D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix), (State, pMatrix))                      \
    X(GetTransform, (D3DTRANSFORMSTATETYPE State, D3DMATRIX * pMatrix), (State, pMatrix))                           \
    X(SetMaterial, (const D3DMATERIAL9* pMaterial), (pMaterial))                                                    \
    X(SetRenderState, (D3DRENDERSTATETYPE State, DWORD Value), (State, Value))                                      \
    X(GetRenderState, (D3DRENDERSTATETYPE State, DWORD * pValue), (State, pValue))                                  \
    X(SetSamplerState, (DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value), (Sampler, Type, Value))              \
    X(SetTextureStageState, (DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value), (Stage, Type, Value))        \
    X(SetTexture, (DWORD Stage, IDirect3DBaseTexture9 * pTexture), (Stage, pTexture))                               \
    X(SetFVF, (DWORD FVF), (FVF))                                                                                   \
    X(SetStreamSource, (UINT StreamNumber, IDirect3DVertexBuffer9 * pStreamData, UINT OffsetInBytes, UINT Stride),  \
      (StreamNumber, pStreamData, OffsetInBytes, Stride))                                                           \
    X(SetIndices, (IDirect3DIndexBuffer9 * pIndexData), (pIndexData))                                               \
    X(DrawPrimitive, (D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount),                       \
      (PrimitiveType, StartVertex, PrimitiveCount))                                                                 \
    X(DrawIndexedPrimitive,                                                                                         \
      (D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, \
       UINT primCount),                                                                                             \
      (PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount))

// Declares one method of the list as pure (the interface) or as an override (an implementation).
#define D3D9_DECLARE_PURE(name, params, args) virtual HRESULT name params = 0;
// SetFVF, for instance, expands to "HRESULT SetFVF(DWORD FVF) override;". The args parameter goes
// unused here, but must stay because the list passes three arguments to whatever macro it is
// given.
#define D3D9_DECLARE_OVERRIDE(name, params, args) HRESULT name params override;

// Entries added to the method list become pure virtuals here, so a class stays abstract until it
// implements them. List order also fixes the declaration order of the virtual functions, so
// everything sharing this interface must be rebuilt after a change.
struct IDirect3DDevice9 : IUnknown {
    D3D9_DEVICE_METHODS(D3D9_DECLARE_PURE)
};

struct IDirect3D9 : IUnknown {
    virtual UINT GetAdapterCount() = 0;
    virtual UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) = 0;
    // Mode runs from 0 to GetAdapterModeCount - 1, with the count taken for the same adapter and
    // format.
    virtual HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;
    virtual HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) = 0;
    // The parameters are passed by non-const pointer because Direct3D may write back the values it
    // settled on, such as the back buffer size. The new device arrives through the last argument
    // with a reference that the caller must release.
    virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* pPresentationParameters,
                                 IDirect3DDevice9** ppReturnedDeviceInterface) = 0;
};

typedef IDirect3D9* LPDIRECT3D9;
typedef IDirect3DDevice9* LPDIRECT3DDEVICE9;
typedef IDirect3DTexture9* LPDIRECT3DTEXTURE9;
typedef IDirect3DBaseTexture9* LPDIRECT3DBASETEXTURE9;
typedef IDirect3DSurface9* LPDIRECT3DSURFACE9;
typedef IDirect3DVertexBuffer9* LPDIRECT3DVERTEXBUFFER9;
typedef IDirect3DIndexBuffer9* LPDIRECT3DINDEXBUFFER9;

// Pass D3D_SDK_VERSION. Direct3D reports failure here by a null pointer rather than an HRESULT, so
// test the result before use and release it when finished.
IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion);

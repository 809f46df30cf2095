// Generates the GLSL program that draws one combination of fixed-function states.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gl_backend.h"
#include "gl_state.h"

// The key is hashed a machine word at a time; it is a whole number of words (checked below).
size_t PipelineKeyHash::operator()(const PipelineKey& k) const {
    static_assert(sizeof(PipelineKey) % sizeof(uint64_t) == 0, "the key hashes in whole words");
    uint64_t words[sizeof(PipelineKey) / sizeof(uint64_t)];
    memcpy(words, &k, sizeof(k));
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t w : words) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return (size_t)h;
}

namespace {

// Bindings follow UniformPart. GLSL 3.30 cannot name them in the source: BuildPipelineProgram
// sets them after linking.
const char* const kBlockNames[UNIFORM_PARTS] = {"D3DMatrices", "D3DTexture", "D3DBump", "D3DFixed"};
const char* const kBlockBodies[UNIFORM_PARTS] = {
    "{ mat4 uWVP; mat4 uWV; };\n",
    "{ mat4 uTex[8]; };\n",
    "{ vec4 uBump[8]; };\n",
    "{\n    vec4 uTFactor; vec4 uFogColor; vec4 uFog; vec4 uViewport; vec4 uPixel;\n};\n",
};

bool BindingsInSource() { return g_GLCaps.nGLSL >= 420; }

// The version line and the uniform blocks every program starts with.
std::string Prologue() {
    std::string s = g_GLCaps.nGLSL >= 450 ? "#version 450 core\n" : "#version 330 core\n";
    for (int i = 0; i < UNIFORM_PARTS; ++i) {
        if (BindingsInSource())
            s += "layout(std140, binding = " + std::to_string(i) + ") uniform ";
        else
            s += "layout(std140) uniform ";
        s += std::string(kBlockNames[i]) + " " + kBlockBodies[i];
    }
    return s;
}

void Append(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& s, const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    s += buf;
}

std::string VertexSource(const PipelineKey& k) {
    std::string s = Prologue();
    // Every program computes the position alike, so that a pass testing LESSEQUAL against the depth
    // another program wrote for the same geometry passes exactly.
    s += "invariant gl_Position;\n";
    s += "layout(location = 0) in vec4 aPos;\n";
    if (k.diffuse) s += "layout(location = 1) in vec4 aColor;\n";
    for (int i = 0; i < k.texCount; ++i) Append(s, "layout(location = %d) in vec2 aTex%d;\n", 2 + i, i);
    if (k.batched) s += "layout(location = 10) in vec4 aTFactor;\nflat out vec4 vTFactor;\n";
    s += "out vec4 vColor;\nout float vFogZ;\n";
    for (int i = 0; i < k.stageCount; ++i) Append(s, "out vec2 vTex%d;\n", i);
    s += "void main() {\n";
    if (k.rhw) {
        // Screen-space vertices: the viewport is undone here, and 1/rhw restores perspective.
        s += "    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
             "    vec2 ndc = vec2((aPos.x + uPixel.z - uViewport.x) * uViewport.z - 1.0,\n"
             "                    1.0 - (aPos.y + uPixel.z - uViewport.y) * uViewport.w);\n"
             "    vec4 c = vec4(ndc, aPos.z, 1.0) * w;\n"
             "    vFogZ = w;\n";
    } else {
        // Shift by (about) half a pixel so that pixel centres lie on integer coordinates.
        s += "    vec4 p = vec4(aPos.xyz, 1.0);\n"
             "    vec4 c = uWVP * p;\n"
             "    c.x += c.w * uPixel.x;\n"
             "    c.y -= c.w * uPixel.y;\n"
             "    vFogZ = (uWV * p).z;\n";
    }
    // Direct3D's depth, z in [0, w], moves to OpenGL's [-w, w], and y flips so that targets hold
    // their top row first: here on every path, so that every context rounds alike.
    s += "    gl_Position = vec4(c.x, -c.y, 2.0 * c.z - c.w, c.w);\n";
    s += k.diffuse ? "    vColor = aColor;\n" : "    vColor = vec4(1.0);\n";
    if (k.batched) s += "    vTFactor = aTFactor;\n";
    for (int i = 0; i < k.stageCount; ++i) {
        const PipelineKey::Stage& st = k.stage[i];
        char src[32];
        if (st.texCoordIndex < k.texCount)
            snprintf(src, sizeof(src), "aTex%d", st.texCoordIndex);
        else
            snprintf(src, sizeof(src), "vec2(0.0)");
        if (st.transformCount) {
            // A two-component coordinate enters the matrix as (u, v, 1).
            Append(s, "    { vec4 t = uTex[%d] * vec4(%s, 1.0, 0.0);\n", i, src);
            if (st.projected) Append(s, "      t.xy /= t[%d];\n", st.transformCount - 1);
            Append(s, "      vTex%d = t.xy; }\n", i);
        } else {
            Append(s, "    vTex%d = %s;\n", i, src);
        }
    }
    s += "}\n";
    return s;
}

std::string Arg(BYTE arg, int nStage, bool bAlpha) {
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "vColor"; break;
    case D3DTA_CURRENT: v = "cur"; break;
    case D3DTA_TEXTURE: v = "tex" + std::to_string(nStage); break;
    case D3DTA_TFACTOR: v = "tfactor"; break;
    case D3DTA_TEMP: v = "temp"; break;
    default: v = "vec4(1.0)"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) v = "vec4(" + v + ".a)";
    if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
    return bAlpha ? v + ".a" : v + ".rgb";
}

// The result of one stage operation, or empty when the operation passes its input through.
std::string Operation(BYTE op, const std::string& a1, const std::string& a2, int nStage, bool bAlpha) {
    std::string t = "tex" + std::to_string(nStage);
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " * (1.0 - " + a1 + ")";
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vColor.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + t + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", tfactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_DOTPRODUCT3:
        if (bAlpha) return "";
        return "vec3(dot(" + a1 + " - 0.5, " + a2 + " - 0.5) * 4.0)";
    default: return "";
    }
}

bool UsesTexture(const PipelineKey::Stage& st) {
    auto tex = [](BYTE a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    if (st.colorOp == D3DTOP_BUMPENVMAP || st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE) return true;
    if (st.colorOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHA) return true;
    bool bColor2 = st.colorOp != D3DTOP_SELECTARG1;
    bool bAlpha2 = st.alphaOp != D3DTOP_SELECTARG1;
    return tex(st.colorArg1) || (bColor2 && tex(st.colorArg2)) ||
           (st.alphaOp != D3DTOP_DISABLE && (tex(st.alphaArg1) || (bAlpha2 && tex(st.alphaArg2))));
}

std::string FragmentSource(const PipelineKey& k) {
    std::string s = Prologue();
    s += "in vec4 vColor;\nin float vFogZ;\n";
    if (k.batched) s += "flat in vec4 vTFactor;\n";
    for (int i = 0; i < k.stageCount; ++i) {
        if (BindingsInSource())
            Append(s, "in vec2 vTex%d;\nlayout(binding = %d) uniform sampler2D uS%d;\n", i, i, i);
        else
            Append(s, "in vec2 vTex%d;\nuniform sampler2D uS%d;\n", i, i);
    }
    s += "layout(location = 0) out vec4 oColor;\n"
         "void main() {\n";
    s += k.batched ? "    vec4 tfactor = vTFactor;\n" : "    vec4 tfactor = uTFactor;\n";
    s += "    vec4 cur = vColor;\n"
         "    vec4 temp = vec4(0.0);\n"
         "    vec2 bump = vec2(0.0);\n";
    for (int i = 0; i < k.stageCount; ++i) {
        const PipelineKey::Stage& st = k.stage[i];
        bool bBumpBefore = i > 0 && (k.stage[i - 1].colorOp == D3DTOP_BUMPENVMAP ||
                                     k.stage[i - 1].colorOp == D3DTOP_BUMPENVMAPLUMINANCE);
        Append(s, "    {\n");
        if (UsesTexture(st))
            // The coordinate where the pixel centre would lie without the 256th the positions are
            // shifted short of half a pixel (see kPixelShift), so texels still map exactly onto pixels.
            Append(s, "    vec4 tex%d = texture(uS%d, vTex%d - %.9g * (dFdx(vTex%d) + dFdy(vTex%d))%s);\n", i, i, i,
                   0.5 - (double)kPixelShift, i, i, bBumpBefore ? " + bump" : "");
        if (st.colorOp == D3DTOP_BUMPENVMAP || st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            // The stage reads (du, dv) and displaces the next stage's lookup; its colour passes through.
            Append(s,
                   "    bump = vec2(uBump[%d].x * tex%d.r + uBump[%d].z * tex%d.g,\n"
                   "                uBump[%d].y * tex%d.r + uBump[%d].w * tex%d.g);\n",
                   i, i, i, i, i, i, i, i);
        }
        std::string dst = st.resultArg == D3DTA_TEMP ? "temp" : "cur";
        std::string c = Operation(st.colorOp, Arg(st.colorArg1, i, false), Arg(st.colorArg2, i, false), i, false);
        std::string a = st.alphaOp == D3DTOP_DISABLE
                            ? std::string()
                            : Operation(st.alphaOp, Arg(st.alphaArg1, i, true), Arg(st.alphaArg2, i, true), i, true);
        if (!c.empty() || !a.empty()) {
            s += "    vec4 r = cur;\n";
            if (!c.empty()) s += "    r.rgb = clamp(" + c + ", 0.0, 1.0);\n";
            if (!a.empty()) s += "    r.a = clamp(" + a + ", 0.0, 1.0);\n";
            s += "    " + dst + " = r;\n";
        }
        s += "    }\n";
    }
    if (k.alphaFunc) {
        const char* cmp = "true";
        switch (k.alphaFunc) {
        case D3DCMP_NEVER: cmp = "false"; break;
        case D3DCMP_LESS: cmp = "a < ref"; break;
        case D3DCMP_EQUAL: cmp = "a == ref"; break;
        case D3DCMP_LESSEQUAL: cmp = "a <= ref"; break;
        case D3DCMP_GREATER: cmp = "a > ref"; break;
        case D3DCMP_NOTEQUAL: cmp = "a != ref"; break;
        case D3DCMP_GREATEREQUAL: cmp = "a >= ref"; break;
        }
        s += "    float a = floor(cur.a * 255.0 + 0.5);\n"
             "    float ref = uFog.w;\n";
        Append(s, "    if (!(%s)) discard;\n", cmp);
    }
    if (k.fog)
        s += "    float f = clamp((uFog.y - vFogZ) * uFog.z, 0.0, 1.0);\n"
             "    cur.rgb = mix(uFogColor.rgb, cur.rgb, f);\n";
    s += "    oColor = cur;\n}\n";
    return s;
}

}  // namespace

void NormalizePipelineKey(PipelineKey* pKey) {
    for (int i = 0; i < pKey->stageCount; ++i) {
        PipelineKey::Stage& st = pKey->stage[i];
        if (st.colorOp == D3DTOP_SELECTARG1) st.colorArg2 = 0;
        if (st.colorOp == D3DTOP_SELECTARG2) st.colorArg1 = 0;
        if (st.alphaOp == D3DTOP_SELECTARG1) st.alphaArg2 = 0;
        if (st.alphaOp == D3DTOP_SELECTARG2) st.alphaArg1 = 0;
        if (st.alphaOp == D3DTOP_DISABLE) st.alphaArg1 = st.alphaArg2 = 0;
    }
}

GLuint BuildPipelineProgram(const PipelineKey& key) {
    ++g_GLCounters.nProgramsBuilt;
    return GLBuildProgram(VertexSource(key).c_str(), FragmentSource(key).c_str(), BindingsInSource(), kBlockNames,
                          UNIFORM_PARTS, key.stageCount);
}

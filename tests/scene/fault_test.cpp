// Fault injection: the park assembled from a pack that lacks one entry, or holds only the first half
// of it, still finishes, logs the code of what it could not load, renders a frame and leaks nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "SceneSupport.h"
#include "Velmora/src/ClassBase/SceneGlobals.h"
#include "platform/win32/win32_testhooks.h"

using namespace scene_test;

namespace {

std::string Normalised(std::string s) {
    for (char& c : s) c = c == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The failure code world assembly logs for an entry that its own loaders read.
int ExpectedCode(const std::string& sName) {
    static const std::map<std::string, int> kCodes = {
        {"sky.singleobject", 601},      {"scene.singleobject", 602},       {"scene_refl_lusa.singleobject", 603},
        {"ruslo_dn.singleobject", 604}, {"ruslo_up.singleobject", 605},    {"lusha.singleobject", 606},
        {"shadow.singleobject", 608},   {"tree_shadow.singleobject", 609}, {"reka.singleobject", 610},
        {"coll.collface", 616},         {"grass_up.transobj", 619},        {"grass_down.transobj", 620},
        {"brizg.singleobject", 622},    {"duck_traectory.transobj", 1},
    };
    const std::string n = Normalised(sName);
    auto it = kCodes.find(n);
    if (it != kCodes.end()) return it->second;
    if (n.rfind("water_list_", 0) == 0 && n.size() == std::string("water_list_0.singleobject").size())
        return 625 + (n[11] - '0');
    if (n.rfind("camera/camera", 0) == 0 && n < "camera/camera15") return 1;
    return 0;
}

// The lines of the world's failures: "CODE Velmora/src/ClassBase/CWorld LINE".
std::vector<int> FailureCodes(const CapturedLog& log) {
    std::vector<int> codes;
    const std::string kSource = " Velmora/src/ClassBase/CWorld ";
    for (const std::string& line : log.Lines()) {
        const size_t at = line.find(kSource);
        if (at != std::string::npos && at > 0) codes.push_back(atoi(line.substr(0, at).c_str()));
    }
    return codes;
}

class FaultInjection : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The pictures become 2 x 2 stand-ins and the sounds (never loaded with sound off) are left
        // out, so that hundreds of assemblies stay quick; names and every other byte are kept.
        s_pBase = new std::vector<PackEntry>();
        for (PackEntry& e : EmbeddedPackEntries()) {
            const std::string n = Normalised(e.name);
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ogg") == 0) continue;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tga") == 0) e.bytes = TinyTga();
            s_pBase->push_back(std::move(e));
        }
    }
    static void TearDownTestSuite() {
        delete s_pBase;
        s_pBase = nullptr;
    }

    // Assembles the park from the entries, renders a plain and a cross-fade frame, releases it.
    std::vector<int> AssembleAndRender(const std::vector<PackEntry>& entries, const std::string& sWhat,
                                       bool bCrossFade = false) {
        InstalledPack pack(BuildPack(entries));
        m_Log.Clear();
        ::testing::internal::CaptureStderr();
        CapturedLog& log = m_Log;
        int nLive = 0;
        {
            SceneApp scene;
            scene.device.Caps().TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP;
            scene.device.Caps().MaxTextureBlendStages = 8;
            scene.Assemble();
            EXPECT_EQ(log.CountContaining("sound load - ok"), 1) << sWhat;
            scene.FrameAt(1000);
            if (bCrossFade) {
                CWorld& world = scene.world();
                world.m_Cameras[world.m_nCurrentCamera].Start(0);
                scene.FrameAt(33 * 441);
                scene.FrameAt(33 * 442);
                EXPECT_TRUE(world.m_bBlending) << sWhat;
            }
            EXPECT_EQ(scene.device.Count("Present"), bCrossFade ? 3 : 1) << sWhat;
            // The world's release, then its destruction (which frees the rest); the device lets go of
            // what is still bound to it.
            scene.world().Release();
            scene.app->ReleaseOverlayTextures();
            scene.app.reset();
            for (DWORD s = 0; s < 8; ++s) scene.device.SetTexture(s, nullptr);
            scene.device.SetStreamSource(0, nullptr, 0, 0);
            scene.device.SetIndices(nullptr);
            scene.device.SetRenderTarget(0, scene.device.BackBuffer());
            nLive = scene.device.LiveObjects();
        }
        m_sStderr = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(nLive, 0) << sWhat << ": objects left after release";
        return FailureCodes(log);
    }

    static std::vector<PackEntry>* s_pBase;
    // The log and the standard error of the last assembly.
    CapturedLog m_Log;
    std::string m_sStderr;
};
std::vector<PackEntry>* FaultInjection::s_pBase = nullptr;

// The one line about entries the pack reader could not give, from the log ("" when there is none).
std::string UnreadLine(const CapturedLog& log) {
    std::string sFound;
    for (const std::string& line : log.Lines())
        if (line.find("data pack entries that could not be read") != std::string::npos) {
            EXPECT_TRUE(sFound.empty()) << "a second line: " << line;
            sFound = line;
        }
    return sFound;
}

TEST_F(FaultInjection, IntactPackLogsNoFailure) {
    ASSERT_GT(s_pBase->size(), 50u);
    EXPECT_EQ(AssembleAndRender(*s_pBase, "intact", true), std::vector<int>{});
    EXPECT_EQ(UnreadLine(m_Log), "");
}

// An empty pack (a black scene) and a pack that lacks one entry each say so once, on stderr and
// in the log, with the count and the first entry that could not be read.
TEST_F(FaultInjection, EntriesThatCannotBeReadAreNamedInOneLine) {
    struct Case {
        const char* szWhat;
        std::vector<PackEntry> entries;
        std::string sLine;
    };
    std::vector<PackEntry> withoutSky;
    for (const PackEntry& e : *s_pBase)
        if (Normalised(e.name) != "sky.singleobject") withoutSky.push_back(e);
    ASSERT_EQ(withoutSky.size() + 1, s_pBase->size());
    for (const Case& c :
         {Case{"empty", {}, ""},
          Case{"no sky", withoutSky,
               "fellumbra: data pack entries that could not be read: 1, the first \"sky.singleobject\""}}) {
        SCOPED_TRACE(c.szWhat);
        AssembleAndRender(c.entries, c.szWhat);
        const std::string sLine = UnreadLine(m_Log);
        if (!c.sLine.empty()) {
            EXPECT_EQ(Normalised(sLine), Normalised(c.sLine));
        } else {
            // Every entry is missing: the first asked for is the overlay's first glyph.
            unsigned nCount = 0;
            char szFirst[64] = "";
            ASSERT_EQ(
                sscanf(sLine.c_str(), "fellumbra: data pack entries that could not be read: %u, the first \"%63[^\"]\"",
                       &nCount, szFirst),
                2)
                << sLine;
            EXPECT_GT(nCount, 50u);
            EXPECT_STRNE(szFirst, "");
        }
        EXPECT_EQ(m_sStderr, sLine + "\n") << "the same one line on stderr";
    }
}

bool IsPicture(const PackEntry& e) {
    const std::string n = Normalised(e.name);
    return n.size() > 4 && n.compare(n.size() - 4, 4, ".tga") == 0;
}

TEST_F(FaultInjection, EachEntryMissingOrCutInHalf) {
    int nChecked = 0;
    for (size_t i = 0; i < s_pBase->size(); ++i) {
        const PackEntry& victim = (*s_pBase)[i];
        if (victim.folder || IsPicture(victim)) continue;
        const int nCode = ExpectedCode(victim.name);
        for (bool bHalf : {false, true}) {
            std::vector<PackEntry> entries = *s_pBase;
            if (bHalf)
                entries[i].bytes.resize(entries[i].bytes.size() / 2);
            else
                entries.erase(entries.begin() + static_cast<long>(i));
            const std::string sWhat = victim.name + (bHalf ? " cut in half" : " missing");
            const std::vector<int> codes = AssembleAndRender(entries, sWhat);
            if (nCode != 0) {
                EXPECT_NE(std::find(codes.begin(), codes.end(), nCode), codes.end())
                    << sWhat << ": no failure line with code " << nCode;
                // A missing entry is named; one cut in half is read whole and fails in its loader.
                const std::string sLine = Normalised(UnreadLine(m_Log));
                if (bHalf)
                    EXPECT_EQ(sLine, "") << sWhat;
                else
                    EXPECT_NE(sLine.find(": 1, the first \"" + Normalised(victim.name) + "\""), std::string::npos)
                        << sWhat << ": " << sLine;
            }
        }
        if (nCode != 0) ++nChecked;
    }
    // Every entry the spine's own loaders read was among them.
    EXPECT_EQ(nChecked, 9 + 4 + 7 + 1 + 14);
}

// The pictures all share one loading path, so they are taken away (or cut) all at once: every
// material and glyph is then untextured, and the park still assembles and draws.
TEST_F(FaultInjection, EveryPictureMissingOrCutInHalf) {
    for (bool bHalf : {false, true}) {
        std::vector<PackEntry> entries;
        for (const PackEntry& e : *s_pBase) {
            if (!IsPicture(e)) {
                entries.push_back(e);
            } else if (bHalf) {
                entries.push_back(e);
                entries.back().bytes.resize(e.bytes.size() / 2);
            }
        }
        EXPECT_EQ(AssembleAndRender(entries, bHalf ? "pictures cut in half" : "no pictures", true), std::vector<int>{});
    }
}

}  // namespace

// The artwork generator: writes the data pack, the pictures the program embeds and a contact
// sheet into the folder given as its argument. The output is the same on every run.
#include <algorithm>
#include <chrono>
#include <exception>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PackWriter.h"
#include "Pictures.h"
#include "Sounds.h"
#include "Textures.h"
#include "scene/scene.h"

namespace {

// A failed open leaves the stream in a failed state, so the write does nothing and the result is
// false; callers need no separate check for the open.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// Upper-cases ASCII letters and turns both separators into '_', so "Water\foam.tga" and
// "water/FOAM.tga" both become "WATER_FOAM.TGA". The result serves only for comparison; the pack
// keeps the names as given.
std::string Fold(const std::string& name) {
    std::string s = name;
    for (char& c : s) {
        if (c == '/' || c == '\\') c = '_';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    // The error_code overload reports failure without throwing. The code is not read here: a
    // folder that could not be made shows up when WriteFile fails to open a file in it.
    std::filesystem::create_directories(dir, ec);

    // The sounds take longest; they run beside the textures.
    ArtEntry music, rain, waterfall;
    // Each thread assigns one entry of its own, so no lock is needed, but main must not read the
    // three entries before the joins.
    std::thread tm([&music] { music = BuildMusic(); });
    std::thread tr([&rain] { rain = BuildRain(); });
    std::thread tw([&waterfall] { waterfall = BuildWaterfall(); });

    // The scene reports a geometry it cannot encode by throwing; say so in one line.
    std::vector<ArtEntry> scene;
    std::vector<std::string> sceneTextures;
    try {
        scene = BuildSceneEntries();
        sceneTextures = SceneTextureNames();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "artwork: the scene cannot be built: %s\n", e.what());
        // Destroying a std::thread that is still joinable ends the program through std::terminate,
        // so this early return has to wait for all three.
        tm.join();
        tr.join();
        tw.join();
        return 1;
    }
    std::vector<std::string> log;
    std::vector<TextureResult> textures = BuildTextures(sceneTextures, &log);
    for (const std::string& line : log) std::printf("artwork: %s\n", line.c_str());
    std::vector<PictureResult> pictures = BuildPictures();
    tm.join();
    tr.join();
    tw.join();

    std::vector<PackItem> items;
    // These go in first, without bytes and with the flag true; they also keep items from ever
    // being empty.
    for (const char* folder : {"camera", "digits", "water"}) items.push_back({{folder, {}}, true});
    for (const ArtEntry& e : scene) items.push_back({e, false});
    for (const TextureResult& t : textures) items.push_back({t.entry, false});
    for (const ArtEntry* s : {&music, &rain, &waterfall}) items.push_back({*s, false});

    // Two entries that fold to the same name would hide the later one.
    std::vector<std::string> folded;
    for (const PackItem& it : items) folded.push_back(Fold(it.entry.name));
    // Sorting puts equal names side by side, which is all adjacent_find can detect.
    std::sort(folded.begin(), folded.end());
    const auto dup = std::adjacent_find(folded.begin(), folded.end());
    if (dup != folded.end()) {
        std::fprintf(stderr, "artwork: two pack entries named %s\n", dup->c_str());
        return 1;
    }

    const std::vector<uint8_t> pack = WritePack(items);
    bool ok = WriteFile(dir / "fellumbra.pack", pack);
    // WriteFile stands left of && so that every picture is still attempted after an earlier
    // failure.
    for (const PictureResult& p : pictures) ok = WriteFile(dir / p.file, p.bytes) && ok;

    // The sheet holds pointers into pictures and textures, so neither vector may change until
    // ContactSheet has run.
    std::vector<const Image*> sheet;
    for (const PictureResult& p : pictures) sheet.push_back(&p.image);
    for (const TextureResult& t : textures) sheet.push_back(&t.image);
    ok = WriteFile(dir / "contact_sheet.png", WritePng(ContactSheet(sheet, 128))) && ok;
    if (!ok) {
        std::fprintf(stderr, "artwork: cannot write into %s\n", dir.string().c_str());
        return 1;
    }

    // front() is valid because of the folder entries. The strict comparison keeps the earliest
    // entry on a tie.
    const PackItem* largest = &items.front();
    for (const PackItem& it : items)
        if (it.entry.bytes.size() > largest->entry.bytes.size()) largest = &it;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("artwork: %zu pack entries, %zu bytes; largest \"%s\" %zu bytes; %.1f s\n", items.size(), pack.size(),
                largest->entry.name.c_str(), largest->entry.bytes.size(), secs);
    return 0;
}

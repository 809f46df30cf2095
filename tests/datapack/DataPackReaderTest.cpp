// The pack reader on small archives built here: name folding, folder entries, duplicates, CRC
// checks, truncated images, long names and the entry kinds the reader refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datapack/DataPack.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testhooks.h"

namespace {

uint32_t Crc32(const std::vector<uint8_t>& v, size_t from = 0, size_t to = std::string::npos) {
    if (to == std::string::npos) to = v.size();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < to; ++i) {
        crc ^= v[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

struct Entry {
    std::string name;
    std::string data;
    uint16_t flags = 0x8040;
    uint8_t unpVer = 20;
    uint8_t method = 0x30;
    bool badCrc = false;
};

// An archive laid out as the program's pack: marker, main header, stored file blocks.
std::vector<uint8_t> BuildArchive(const std::vector<Entry>& entries, uint16_t mainFlags = 0) {
    std::vector<uint8_t> v = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    const size_t mainStart = v.size();
    Put16(v, 0);
    v.push_back(0x73);
    Put16(v, mainFlags);
    Put16(v, 13);
    Put16(v, 0);
    Put32(v, 0);
    const uint32_t mainCrc = Crc32(v, mainStart + 2);
    v[mainStart] = uint8_t(mainCrc);
    v[mainStart + 1] = uint8_t(mainCrc >> 8);
    for (const Entry& e : entries) {
        const size_t start = v.size();
        std::vector<uint8_t> data(e.data.begin(), e.data.end());
        Put16(v, 0);
        v.push_back(0x74);
        Put16(v, e.flags);
        Put16(v, uint32_t(32 + e.name.size()));
        Put32(v, uint32_t(data.size()));
        Put32(v, uint32_t(data.size()));
        v.push_back(2);
        Put32(v, Crc32(data) ^ (e.badCrc ? 1u : 0u));
        Put32(v, 0x5A8E6000);
        v.push_back(e.unpVer);
        v.push_back(e.method);
        Put16(v, uint32_t(e.name.size()));
        Put32(v, 0x20);
        v.insert(v.end(), e.name.begin(), e.name.end());
        const uint32_t headCrc = Crc32(v, start + 2);
        v[start] = uint8_t(headCrc);
        v[start + 1] = uint8_t(headCrc >> 8);
        v.insert(v.end(), data.begin(), data.end());
    }
    return v;
}

struct Result {
    int ok;
    std::string bytes;
    bool null;
    uint32_t size;
};

Result Extract(const std::vector<uint8_t>& image, const char* name, const char* password = "") {
    PackMemoryFile file = {image.empty() ? nullptr : image.data(), uint32_t(image.size()), 1234};
    uint8_t* p = reinterpret_cast<uint8_t*>(&file);  // anything non-null, to see it cleared
    uint32_t size = 77;
    Result r;
    r.ok = PackExtractFile(password, name, &p, &size, &file);
    r.null = p == nullptr;
    r.size = size;
    if (p != nullptr) r.bytes.assign(reinterpret_cast<char*>(p), size);
    std::free(p);
    return r;
}

void ExpectFailure(const Result& r) {
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.size, 0u);
}

const std::vector<Entry> kPark = {
    {"camera", "", 0x80E0},     {"camera\\camera01.transobj", "track one"}, {"Grass.tga", "grass pixels"},
    {"Leaves02.tga", "leaves"}, {"water\\CAUST22_ddn.tga", "caustic"},
};

TEST(DataPackReader, NamesFoldCaseAndSeparators) {
    const std::vector<uint8_t> image = BuildArchive(kPark);
    const struct {
        const char* request;
        const char* expected;
    } cases[] = {
        {"camera/camera01.transobj", "track one"},
        {"camera\\camera01.transobj", "track one"},
        {"CAMERA\\CAMERA01.TRANSOBJ", "track one"},
        {"camera_camera01.transobj", "track one"},
        {"grass.tga", "grass pixels"},
        {"leaves02.tga", "leaves"},
        {"WATER/caust22_DDN.tga", "caustic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const Result r = Extract(image, c.request);
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(r.bytes, c.expected);
        EXPECT_EQ(r.size, std::strlen(c.expected));
    }
    for (const char* missing : {"camera01.transobj", "grass.dds", "Grass.tga ", "", "camera\\"}) {
        SCOPED_TRACE(missing);
        ExpectFailure(Extract(image, missing));
    }
}

TEST(DataPackReader, FolderEntryGivesAnEmptyBufferToFree) {
    const std::vector<uint8_t> image = BuildArchive(kPark);
    PackMemoryFile file = {image.data(), uint32_t(image.size()), 0};
    uint8_t* p = nullptr;
    uint32_t size = 5;
    EXPECT_EQ(PackExtractFile("", "CAMERA", &p, &size, &file), 1);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(p);
}

TEST(DataPackReader, FirstOfTwoFoldedDuplicatesWins) {
    const std::vector<uint8_t> image = BuildArchive({{"Digits\\0.tga", "first"}, {"digits/0.TGA", "second"}});
    EXPECT_EQ(Extract(image, "digits\\0.tga").bytes, "first");
    // Even when the earlier one is broken, the later one is never looked at.
    const std::vector<uint8_t> broken =
        BuildArchive({{"Digits\\0.tga", "first", 0x8040, 20, 0x30, true}, {"digits/0.TGA", "second"}});
    ExpectFailure(Extract(broken, "Digits\\0.tga"));
}

TEST(DataPackReader, CrcMismatchLeavesNoBuffer) {
    const std::vector<uint8_t> image = BuildArchive({{"a.tga", "data", 0x8040, 20, 0x30, true}, {"b.tga", "ok"}});
    ExpectFailure(Extract(image, "a.tga"));
    EXPECT_EQ(Extract(image, "b.tga").bytes, "ok");
}

// Every request that gives no entry is counted, and the name of the first is kept, until the
// record is taken; entries read whole count for nothing.
TEST(DataPackReader, FailuresAreCountedUntilTaken) {
    PackTakeFailures();
    const std::vector<uint8_t> image = BuildArchive({{"a.tga", "data", 0x8040, 20, 0x30, true}, {"b.tga", "ok"}});
    EXPECT_EQ(Extract(image, "b.tga").ok, 1);
    EXPECT_EQ(PackTakeFailures().m_nCount, 0u);
    const std::string sLong(400, 'x');
    for (const char* szName : {"a.tga", "missing.tga", "b.tga", "missing.tga"}) Extract(image, szName);
    Extract({}, sLong.c_str());
    PackFailures failures = PackTakeFailures();
    EXPECT_EQ(failures.m_nCount, 4u) << "the damaged entry, the missing one twice and the empty pack";
    EXPECT_STREQ(failures.m_szFirst, "a.tga");
    Extract({}, sLong.c_str());
    failures = PackTakeFailures();
    EXPECT_EQ(failures.m_nCount, 1u);
    EXPECT_EQ(std::string(failures.m_szFirst), sLong.substr(0, 259)) << "a long name is cut to fit";
    EXPECT_EQ(PackTakeFailures().m_nCount, 0u);

    // A try at an entry the pack may lack (a picture's other format) is no failure.
    const Win32ResourceEntry kPack[] = {{0, "CustomData", 454, image.data(), image.data() + image.size()}};
    Win32Test::SetResourceTable(kPack, 1);
    uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(PackTryLoadFile("b.dds", &p, &size), 0);
    EXPECT_EQ(PackTryLoadFile("b.tga", &p, &size), 1);
    std::free(p);
    EXPECT_EQ(PackTakeFailures().m_nCount, 0u);
    EXPECT_EQ(PackLoadFile("b.dds", &p, &size), 0);
    EXPECT_EQ(PackTakeFailures().m_nCount, 1u);
    Win32Test::SetResourceTable(nullptr, 0);
}

// The check reads eight bytes at a time and the rest one by one: every length passes with its own
// bytes, and one changed byte anywhere in an entry fails it.
TEST(DataPackReader, CrcCoversEveryByteOfEveryLength) {
    std::string data;
    for (int n = 1; n <= 41; ++n) {
        data += static_cast<char>('a' + (n * 7) % 26);
        SCOPED_TRACE(n);
        const std::vector<uint8_t> image = BuildArchive({{"a.tga", data}});
        EXPECT_EQ(Extract(image, "a.tga").bytes, data);
        const size_t nDataStart = image.size() - data.size();
        for (size_t i = 0; i < data.size(); ++i) {
            std::vector<uint8_t> bad = image;
            bad[nDataStart + i] ^= 0x10;
            ExpectFailure(Extract(bad, "a.tga"));
        }
    }
}

TEST(DataPackReader, RefusesEntriesItCannotExtract) {
    const struct {
        const char* what;
        Entry entry;
        uint16_t mainFlags;
        int ok;
    } cases[] = {
        {"version 12", {"x", "data", 0x8040, 12}, 0, 0},         {"version 13", {"x", "data", 0x8040, 13}, 0, 1},
        {"version 20", {"x", "data", 0x8040, 20}, 0, 1},         {"version 21", {"x", "data", 0x8040, 21}, 0, 0},
        {"compressed", {"x", "data", 0x8040, 20, 0x33}, 0, 0},   {"encrypted", {"x", "data", 0x8044, 20}, 0, 0},
        {"solid archive", {"x", "data", 0x8040, 20}, 0x0008, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = BuildArchive({c.entry}, c.mainFlags);
        const Result r = Extract(image, "x");
        if (c.ok) {
            EXPECT_EQ(r.ok, 1);
            EXPECT_EQ(r.bytes, "data");
        } else {
            ExpectFailure(r);
        }
        // The fixed password of the clock digits changes nothing for stored entries.
        EXPECT_EQ(Extract(image, "x", FELLUMBRA_PACK_PASSWORD).ok, c.ok);
    }
}

TEST(DataPackReader, EndBlockAndOtherBlockTypes) {
    std::vector<uint8_t> image = BuildArchive({{"a", "1"}});
    // A comment-like block with data of its own is skipped; an end block stops the walk.
    std::vector<uint8_t> skipped = {0, 0, 0x75, 0x00, 0x80, 7 + 4, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
    std::vector<uint8_t> tail = BuildArchive({{"b", "2"}});
    tail.erase(tail.begin(), tail.begin() + 20);
    // The skipped block needs 32 readable bytes to be walked, which the following block supplies.
    std::vector<uint8_t> withSkip = image;
    withSkip.insert(withSkip.end(), skipped.begin(), skipped.end());
    withSkip.insert(withSkip.end(), tail.begin(), tail.end());
    EXPECT_EQ(Extract(withSkip, "b").bytes, "2");

    std::vector<uint8_t> withEnd = image;
    const std::vector<uint8_t> end = {0x3D, 0x7B, 0x77, 0x00, 0x40, 7, 0};
    withEnd.insert(withEnd.end(), end.begin(), end.end());
    withEnd.insert(withEnd.end(), tail.begin(), tail.end());
    EXPECT_EQ(Extract(withEnd, "a").bytes, "1");
    ExpectFailure(Extract(withEnd, "b"));
}

TEST(DataPackReader, ImageCutShortAtEveryLengthNeverReadsOutside) {
    const std::vector<uint8_t> full = BuildArchive({{"first.bin", "0123456789"}, {"second.bin", "abcdef"}});
    const size_t secondEnd = full.size();
    for (size_t len = 0; len < secondEnd; ++len) {
        SCOPED_TRACE(len);
        // A heap copy of exactly len bytes, so a read past the end is caught by the sanitizers.
        std::vector<uint8_t> cut(full.begin(), full.begin() + len);
        cut.shrink_to_fit();
        ExpectFailure(Extract(cut, "second.bin"));
        const Result first = Extract(cut, "first.bin");
        if (first.ok) {
            EXPECT_EQ(first.bytes, "0123456789");
        }
    }
    EXPECT_EQ(Extract(full, "second.bin").bytes, "abcdef");
}

TEST(DataPackReader, HostileSizesFailSafely) {
    std::vector<uint8_t> image = BuildArchive({{"a", "abc"}, {"b", "xyz"}});
    std::vector<uint8_t> hugePack = image;
    // PACK_SIZE of the first entry near 4 GiB: its data runs past the end.
    hugePack[20 + 7] = 0xF0;
    hugePack[20 + 8] = 0xFF;
    hugePack[20 + 9] = 0xFF;
    hugePack[20 + 10] = 0xFF;
    ExpectFailure(Extract(hugePack, "a"));
    ExpectFailure(Extract(hugePack, "b"));

    // UNP_SIZE near 4 GiB over three stored bytes: refused without allocating it.
    std::vector<uint8_t> hugeUnpacked = image;
    for (int k = 0; k < 4; ++k) hugeUnpacked[20 + 11 + k] = k == 0 ? 0xF0 : 0xFF;
    ExpectFailure(Extract(hugeUnpacked, "a"));
    EXPECT_EQ(Extract(hugeUnpacked, "b").bytes, "xyz");

    std::vector<uint8_t> tinyHead = image;
    tinyHead[20 + 5] = 6;  // HEAD_SIZE below 7 ends the walk
    ExpectFailure(Extract(tinyHead, "b"));

    std::vector<uint8_t> notMarker = image;
    notMarker[0] = 'X';
    ExpectFailure(Extract(notMarker, "a"));
}

TEST(DataPackReader, CorruptedBytesNeverGiveWrongData) {
    const std::vector<uint8_t> image =
        BuildArchive({{"camera", "", 0x80E0}, {"a.tga", "0123456789"}, {"b.ogg", "abcdef"}});
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bad = image;
        for (int k = 0; k < 1 + round % 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            bad[(seed >> 8) % bad.size()] = static_cast<uint8_t>(seed >> 24);
        }
        bad.shrink_to_fit();
        // Whatever the damage, a request either fails cleanly or yields the entry's own bytes
        // (a flipped name byte may make "b.ogg" match nothing, never another entry's data).
        for (const char* name : {"a.tga", "b.ogg"}) {
            const Result r = Extract(bad, name);
            if (r.ok) {
                EXPECT_EQ(r.bytes, std::string(name) == "a.tga" ? "0123456789" : "abcdef") << "round " << round;
            } else {
                EXPECT_TRUE(r.null);
                EXPECT_EQ(r.size, 0u);
            }
        }
    }
}

TEST(DataPackReader, LongNamesCompareByTheirFirst259Characters) {
    const std::string stored = std::string(259, 'n') + "-stored-tail";
    const std::vector<uint8_t> image = BuildArchive({{stored, "long"}, {"short", "s"}});
    EXPECT_EQ(Extract(image, (std::string(259, 'N') + "-another-tail").c_str()).bytes, "long");
    EXPECT_EQ(Extract(image, std::string(259, 'n').c_str()).bytes, "long");
    ExpectFailure(Extract(image, std::string(258, 'n').c_str()));
    // The data of a long-named entry still starts after its whole name.
    EXPECT_EQ(Extract(image, "short").bytes, "s");
}

TEST(DataPackReader, MissingResourceFailsAndLoadFileUsesResource454) {
    const std::vector<uint8_t> image = BuildArchive(kPark);
    Win32Test::SetResourceTable(nullptr, 0);
    static const Win32ResourceEntry kNone[] = {{0, "CustomData", 470, image.data(), image.data() + image.size()}};
    Win32Test::SetResourceTable(kNone, 1);
    uint8_t* p = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 9;
    EXPECT_EQ(PackLoadFile("Grass.tga", &p, &size), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(size, 0u);
    PackMemoryFile missing = PackMemoryFileFromResource();
    EXPECT_EQ(missing.m_pData, nullptr);
    EXPECT_EQ(missing.m_nSize, 0u);

    const Win32ResourceEntry kPack[] = {{0, "CustomData", 454, image.data(), image.data() + image.size()}};
    Win32Test::SetResourceTable(kPack, 1);
    EXPECT_EQ(PackLoadFile("grass.tga", &p, &size), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), size), "grass pixels");
    std::free(p);
    Win32Test::SetResourceTable(nullptr, 0);
}

}  // namespace

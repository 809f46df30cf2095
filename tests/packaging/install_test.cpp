// The installed tree and the Debian package: where each file lands, that the desktop files pass
// their validators, that the settings dialog offers only options the program knows, that lintian
// accepts the package, and that it installs into an empty system root and leaves nothing behind
// when removed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "InstalledTree.h"
#include "support/XDriver.h"

namespace {

const std::string kHackDir = FELLUMBRA_HACK_DIR;

// Every file and link below the folder, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& root) {
    std::string out;
    xdriver::Run({"find", root, "(", "-type", "f", "-o", "-type", "l", ")", "-printf", "%P\\n"}, {}, &out);
    std::vector<std::string> files;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) files.push_back(line);
    std::sort(files.begin(), files.end());
    return files;
}

const std::vector<std::string>& ExpectedFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> v = {
            "bin/fellumbra",
            kHackDir + "/fellumbra",
            "share/applications/screensavers/fellumbra.desktop",
            "share/icons/hicolor/128x128/apps/fellumbra.png",
            "share/icons/hicolor/48x48/apps/fellumbra.png",
            "share/man/man6/fellumbra.6x",
            "share/metainfo/org.fellumbra.Fellumbra.metainfo.xml",
            "share/xscreensaver/config/fellumbra.xml",
        };
        std::sort(v.begin(), v.end());
        return v;
    }();
    return files;
}

// Runs a command through the shell with its standard error folded into the output.
int Shell(const std::string& command, std::string* pOut) {
    return xdriver::Run({"sh", "-c", command + " 2>&1"}, {}, pOut);
}

class InstallTree : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_Tree.Ok()) << m_Tree.InstallOutput(); }
    std::string File(const std::string& relative) const { return m_Tree.Prefix() + "/" + relative; }
    InstalledTree m_Tree;
};

TEST_F(InstallTree, HoldsTheProgramItsDesktopFilesAndNoTest) {
    EXPECT_EQ(FilesBelow(m_Tree.Prefix()), ExpectedFiles());

    // The link on the PATH reaches the program where the screensaver hosts look for it.
    struct stat link = {};
    ASSERT_EQ(lstat(File("bin/fellumbra").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    char* pLinked = realpath(File("bin/fellumbra").c_str(), nullptr);
    char* pHack = realpath(m_Tree.Hack().c_str(), nullptr);
    ASSERT_NE(pLinked, nullptr);
    ASSERT_NE(pHack, nullptr);
    EXPECT_STREQ(pLinked, pHack);
    free(pLinked);
    free(pHack);
    EXPECT_EQ(access(m_Tree.Hack().c_str(), X_OK), 0);

    // Each icon has the size of its folder and an alpha channel (PNG colour type 6).
    for (int size : {48, 128}) {
        const std::string s = std::to_string(size);
        const std::string png = xdriver::ReadFile(File("share/icons/hicolor/" + s + "x" + s + "/apps/fellumbra.png"));
        ASSERT_GT(png.size(), 26u);
        auto be32 = [&](size_t at) {
            return static_cast<int>(
                static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
                static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
        };
        EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
        EXPECT_EQ(be32(16), size);
        EXPECT_EQ(be32(20), size);
        EXPECT_EQ(png[25], 6) << s;
    }
}

TEST_F(InstallTree, FilesPassTheirValidators) {
    struct Check {
        const char* file;
        const char* command;
    } checks[] = {
        {"share/applications/screensavers/fellumbra.desktop", "desktop-file-validate"},
        {"share/metainfo/org.fellumbra.Fellumbra.metainfo.xml", "appstreamcli validate --no-net"},
        {"share/xscreensaver/config/fellumbra.xml", "xmllint --noout"},
        {"share/man/man6/fellumbra.6x", "groff -man -ww -z"},
    };
    for (const Check& c : checks) {
        std::string out;
        EXPECT_EQ(Shell(std::string(c.command) + " '" + File(c.file) + "'", &out), 0) << c.file << "\n" << out;
        // groff reports warnings without failing.
        if (std::string(c.command).rfind("groff", 0) == 0) {
            EXPECT_EQ(out, "") << c.file;
        }
    }

    const std::string desktop = xdriver::ReadFile(File("share/applications/screensavers/fellumbra.desktop"));
    EXPECT_NE(desktop.find("\nCategories=Screensaver;\n"), std::string::npos) << desktop;
    const std::regex exec("\nExec=(/\\S+) --root\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(desktop, m, exec)) << desktop;
    EXPECT_TRUE(m[1].str().ends_with("/" + kHackDir + "/fellumbra")) << m[1];
    EXPECT_NE(desktop.find("\nTryExec=" + m[1].str() + "\n"), std::string::npos) << desktop;
}

// The settings dialog of XScreenSaver builds the command line from the options file, and a
// screensaver host reads the manual page: every option they name must be one the program knows.
TEST_F(InstallTree, EveryOptionOfTheSettingsDialogIsOneTheProgramKnows) {
    const std::string xml = xdriver::ReadFile(File("share/xscreensaver/config/fellumbra.xml"));
    const std::regex arg("\\barg(?:-set|-unset)?=\"(--[a-z0-9-]+)");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), arg); it != std::sregex_iterator(); ++it)
        options.insert((*it)[1]);
    const std::set<std::string> expected = {"--root",   "--delay",         "--no-rain",  "--rain", "--no-leaves",
                                            "--leaves", "--no-reflection", "--no-clock", "--12h",  "--fps",
                                            "--sound",  "--volume",        "--quality"};
    EXPECT_EQ(options, expected);

    std::string help;
    EXPECT_EQ(Shell("timeout 20 '" + m_Tree.Hack() + "' --help", &help), 0) << help;
    // The program and its package carry one version.
    std::string version;
    EXPECT_EQ(Shell("timeout 20 '" + m_Tree.Hack() + "' --version", &version), 0) << version;
    EXPECT_NE(version.find(FELLUMBRA_PACKAGE_VERSION), std::string::npos) << version;

    std::string manual = xdriver::ReadFile(File("share/man/man6/fellumbra.6x"));
    manual.erase(std::remove(manual.begin(), manual.end(), '\\'), manual.end());
    options.insert({"--clock", "--window", "--window-id", "--help", "--version"});
    for (const std::string& option : options) {
        const std::regex word("(^|[^a-z0-9-])" + option + "([^a-z0-9-]|$)");
        EXPECT_TRUE(std::regex_search(help, word)) << option << " missing from --help:\n" << help;
        EXPECT_TRUE(std::regex_search(manual, word)) << option << " missing from the manual page";
    }
}

// The package scripts/build-deb.sh made from the tree with dpkg-buildpackage (test.sh runs it
// before the tests).
std::string BuiltPackage() {
    const std::string deb = FELLUMBRA_DEB_DIR "/fellumbra_" FELLUMBRA_PACKAGE_VERSION "_" FELLUMBRA_DEB_ARCH ".deb";
    struct stat st = {};
    if (stat(deb.c_str(), &st) != 0) return "";
    return deb;
}

TEST(DebianPackage, IsOneLintianAcceptsWithItsManualPageCopyrightAndChangelog) {
    const std::string deb = BuiltPackage();
    ASSERT_FALSE(deb.empty()) << "no package in " FELLUMBRA_DEB_DIR "; make it with scripts/build-deb.sh";
    // Every error and warning of the default level, and with --pedantic the hardening and
    // section tags a maintainer looks at (the two spellings in the binary are overridden, with
    // the reason, in debian/fellumbra.lintian-overrides).
    std::string out;
    EXPECT_EQ(Shell("lintian --fail-on error,warning '" + deb + "'", &out), 0) << out;
    EXPECT_FALSE(std::regex_search(out, std::regex("(^|\n)[EW]: "))) << out;
    std::string pedantic;
    EXPECT_EQ(Shell("lintian --pedantic --info '" + deb + "'", &pedantic), 0) << pedantic;
    std::printf("lintian --pedantic --info:\n%s\n", pedantic.c_str());
    for (const char* szTag : {"no-bind-now", "hardening-no-fortify-functions", "hardening-no-relro", "hardening-no-pie",
                              "binary-has-unneeded-section", "spelling-error-in-binary", "spelling-error-in-manpage",
                              "manpage-has-errors-from-man", "uncompressed-manual-page", "bogus-mail-host"})
        EXPECT_EQ(pedantic.find(szTag), std::string::npos) << szTag << "\n" << pedantic;

    std::string maintainer;
    xdriver::Run({"dpkg-deb", "-f", deb, "Maintainer"}, {}, &maintainer);
    EXPECT_EQ(maintainer, "Fellumbra Developers <maintainers@fellumbra.org>\n");
    // The manual page, compressed, with the date of its last change on its title line.
    std::string title;
    EXPECT_EQ(
        Shell("dpkg-deb --fsys-tarfile '" + deb + "' | tar -xO ./usr/share/man/man6/fellumbra.6x.gz | zcat | head -n 1",
              &title),
        0);
    EXPECT_TRUE(std::regex_search(title, std::regex("^\\.TH FELLUMBRA 6x \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" "))) << title;
    // A machine-readable copyright file that names the generated artwork.
    std::string copyright;
    EXPECT_EQ(Shell("dpkg-deb --fsys-tarfile '" + deb + "' | tar -xO ./usr/share/doc/fellumbra/copyright", &copyright),
              0);
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", 0), 0u);
    EXPECT_NE(copyright.find("tools/artwork"), std::string::npos);
}

TEST(DebianPackage, InstallsIntoAnEmptyRootAndRemovesWithoutTrace) {
    const std::string deb = BuiltPackage();
    ASSERT_FALSE(deb.empty()) << "no package in " FELLUMBRA_DEB_DIR "; make it with scripts/build-deb.sh";
    char szTemplate[] = "/tmp/fellumbra-deb-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    const std::string dir = szTemplate, root = dir + "/root";
    std::string out;

    // The library dependencies of the program, its audio back-end and the OpenGL library.
    std::string depends;
    EXPECT_EQ(xdriver::Run({"dpkg-deb", "-f", deb, "Depends"}, {}, &depends), 0);
    std::set<std::string> names;
    const std::regex name("(^|, )([a-z0-9.+-]+)");
    for (auto it = std::sregex_iterator(depends.begin(), depends.end(), name); it != std::sregex_iterator(); ++it)
        names.insert((*it)[2]);
    for (const char* package : {"libc6", "libstdc++6", "libsdl2-2.0-0", "libsdl2-mixer-2.0-0", "libvorbisfile3",
                                "libepoxy0", "libx11-6", "libfltk1.3", "libgl1"})
        EXPECT_EQ(names.count(package), 1u) << package << " missing from: " << depends;

    // An empty dpkg database in a folder of its own stands for a system with nothing installed.
    for (const char* sub : {"", "/var", "/var/lib", "/var/lib/dpkg", "/var/lib/dpkg/info", "/var/lib/dpkg/updates"})
        ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0) << sub;
    std::ofstream(root + "/var/lib/dpkg/status").close();
    const std::vector<std::string> dpkg = {"dpkg", "--root=" + root, "--force-depends", "--force-not-root",
                                           "--log=/dev/null"};
    auto Dpkg = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = dpkg;
        argv.insert(argv.end(), args.begin(), args.end());
        std::string text;
        return std::pair{xdriver::Run(argv, {}, &text), text};
    };
    auto [nInstall, installText] = Dpkg({"-i", deb});
    ASSERT_EQ(nInstall, 0) << installText;

    std::vector<std::string> installed;
    for (const std::string& f : FilesBelow(root))
        if (f.rfind("var/lib/dpkg/", 0) != 0) installed.push_back(f);
    std::string prefix;
    Shell("dpkg-deb -c '" + deb + "' | awk '$NF ~ /fellumbra$/ && $1 ~ /^-/ {print $NF}'", &prefix);
    // The package holds the install tree under its prefix.
    ASSERT_TRUE(prefix.rfind("./", 0) == 0) << prefix;
    const std::string base = prefix.substr(2, prefix.find("/" + kHackDir + "/") - 2);
    // The install tree with the manual page compressed, and the package's copyright, changelog
    // and lintian overrides.
    std::vector<std::string> expected;
    for (const std::string& f : ExpectedFiles()) expected.push_back(base + "/" + f + (f.ends_with(".6x") ? ".gz" : ""));
    for (const char* f :
         {"share/doc/fellumbra/changelog.gz", "share/doc/fellumbra/copyright", "share/lintian/overrides/fellumbra"})
        expected.push_back(base + "/" + f);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installed, expected);

    auto [nRemove, removeText] = Dpkg({"-r", "fellumbra"});
    EXPECT_EQ(nRemove, 0) << removeText;
    std::string left;
    Shell("cd '" + root +
              "' && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*'",
          &left);
    EXPECT_EQ(left, "") << "left behind by dpkg -r";
    std::string status;
    xdriver::Run({"dpkg-query", "--admindir=" + root + "/var/lib/dpkg", "-W", "-f=${db:Status-Abbrev}", "fellumbra"},
                 {}, &status);
    EXPECT_EQ(status.find("ii"), std::string::npos) << status;
    xdriver::Run({"rm", "-rf", dir}, {});
}

}  // namespace

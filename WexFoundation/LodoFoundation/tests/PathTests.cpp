#include "WexFoundation/LodoFoundation/Path.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "testing/DeepPropertyList.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace WexTesting;

namespace fs = std::filesystem;
using LodoFoundation::FailureMode;
using LodoFoundation::Path;

namespace {

std::string textOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const LodoFoundation::TextError& error) {
        return error.errorDescription();
    }
    return "(passed)";
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST(Path, Arithmetic) {
    const struct {
        std::string path, base, relative;
    } relatives[] = {
        {"/a/b/c", "/a", "b/c"}, {"/a/b", "/", "a/b"}, {"/a", "/a", ""}, {"/x/a/y", "/a", "/x/a/y"},
        {"/ab/c", "/a", "/ab/c"}, {"/a/b", "/a/", "b"}, {"", "/a", ""},
    };
    for (const auto& c : relatives) EXPECT_EQ(Path(c.path).relative(Path(c.base)).string(), c.relative) << c.path;

    EXPECT_EQ(Path("/a/b").removingLastComponent().string(), "/a");
    EXPECT_EQ(Path("/a").removingLastComponent().string(), "/");
    EXPECT_EQ(Path("/").removingLastComponent().string(), "");
    EXPECT_EQ(Path("a").removingLastComponent().string(), "");
    EXPECT_EQ(Path("").removingLastComponent().string(), "");

    EXPECT_EQ(Path("/d/photo.jpg").appendingSuffix("-2").string(), "/d/photo-2.jpg");
    EXPECT_EQ(Path("/d/photo").appendingSuffix("-2").string(), "/d/photo-2");
    EXPECT_EQ(Path("/d/report.pdf").appendingExtension("zip").string(), "/d/report.pdf.zip");

    EXPECT_TRUE(Path(" - ").isTTY());
    EXPECT_FALSE(Path("--").isTTY());
    EXPECT_EQ(Path::fromURL("file:///tmp/a%20b")->string(), "/tmp/a b");
    EXPECT_EQ(Path::fromURL("file://localhost/x")->string(), "/x");
    EXPECT_FALSE(Path::fromURL("https://host/x"));
    EXPECT_FALSE(Path::fromURL("file://otherhost/x"));
}

TEST(Path, BundlesAndEmptyFolders) {
    TemporaryFolder folder;
    const auto& root = folder.path();
    fs::create_directories(root / "Foo.APP/Contents/MacOS");
    std::ofstream(root / "Foo.APP/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>org.example.foo</string>"
           "<key>CFBundleExecutable</key><string>foo</string>"
           "<key>CFBundleShortVersionString</key><string>1.2</string>"
           "<key>CFBundleVersion</key><string>42</string></dict></plist>";
    std::ofstream(root / "Foo.APP/Contents/MacOS/foo") << "#!/bin/sh\n";
    std::ofstream(root / "x.app") << "file";
    const Path bundle((root / "Foo.APP").string());
    EXPECT_TRUE(bundle.isBundle());
    EXPECT_FALSE(bundle.isAppBundle());
    EXPECT_FALSE(Path((root / "x.app").string()).isBundle());
    EXPECT_EQ(bundle.bundleIdentifier(), "org.example.foo");
    EXPECT_EQ(bundle.bundleVersionInfo(), (Path::BundleVersionInfo{"1.2", "42"}));
    EXPECT_EQ(bundle.executablePath()->string(), (root / "Foo.APP/Contents/MacOS/foo").string());

    fs::create_directories(root / "only-ds");
    std::ofstream(root / "only-ds/.DS_Store") << "x";
    fs::create_directories(root / "hidden");
    std::ofstream(root / "hidden/.x") << "x";
    EXPECT_TRUE(Path((root / "only-ds").string()).isEmptyDirectory());
    EXPECT_FALSE(Path((root / "hidden").string()).isEmptyDirectory());
    EXPECT_FALSE(Path((root / "x.app").string()).isEmptyDirectory());
    EXPECT_EQ(Path((root / "x.app").string()).fileSize(), 4);
    EXPECT_FALSE(Path((root / "hidden").string()).fileSize());
}

// Info.plist is outside input: one nested deeper than the base layer's
// limit (100,000 levels overflowed libplist's own reader, in either form)
// reads as no Info dictionary, and the flat layout's list is used instead.
TEST(Path, BundleQueriesSkipAnInfoListNestedTooDeep) {
    const auto deepBinary = WexTesting::deeplyNestedBinaryPropertyList(100000);
    for (const std::string& deep : {std::string(deepBinary.begin(), deepBinary.end()),
                                    WexTesting::deeplyNestedXMLPropertyList(100000)}) {
        TemporaryFolder folder;
        const auto& root = folder.path();
        fs::create_directories(root / "Deep.app/Contents");
        std::ofstream(root / "Deep.app/Contents/Info.plist", std::ios::binary) << deep;
        const Path bundle((root / "Deep.app").string());
        EXPECT_FALSE(bundle.bundleIdentifier());
        EXPECT_FALSE(bundle.bundleVersionInfo());
        std::ofstream(root / "Deep.app/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>org.example.flat</string></dict></plist>";
        EXPECT_EQ(bundle.bundleIdentifier(), "org.example.flat");
    }
}

TEST(Path, ValidationTexts) {
    TemporaryFolder folder;
    const std::string file = (folder.path() / "f").string();
    const std::string missing = (folder.path() / "m").string();
    const std::string dir = folder.path().string();
    std::ofstream(file) << "x";
    EXPECT_EQ(textOf([&] { Path(missing).validateFileExists(); }), "File doesn't exist at \"" + missing + "\".");
    EXPECT_EQ(textOf([&] { Path(dir).validateFileExists(); }), "Path is not a regular file at \"" + dir + "\".");
    EXPECT_EQ(textOf([&] { Path(missing).validateDirectoryExists(); }), "Directory doesn't exist at \"" + missing + "\".");
    EXPECT_EQ(textOf([&] { Path(file).validateDirectoryExists(); }), "Path is not a directory at \"" + file + "\".");
    EXPECT_EQ(textOf([&] { Path(missing).validateExists(); }), "Path doesn't exist at \"" + missing + "\".");
    EXPECT_EQ(textOf([&] { Path(file).validateNotExists(); }), "Path already exists at \"" + file + "\".");
    EXPECT_EQ(textOf([&] { Path(" - ").validateFileExists(); }), "(passed)");
    EXPECT_EQ(textOf([&] { Path(file).validateFileExists(); }), "(passed)");
}

TEST(Path, ChmodRecursiveChangesEverythingBelowButNeverFollowsLinks) {
    TemporaryFolder folder;
    const auto& root = folder.path();
    fs::create_directories(root / "tree/sub");
    std::ofstream(root / "tree/sub/file") << "x";
    std::ofstream(root / "outside") << "x";
    fs::permissions(root / "outside", fs::perms(0644));
    fs::create_symlink(root / "outside", root / "tree/link");

    Path((root / "tree").string()).chmodRecursive(0750, FailureMode::closed);
    EXPECT_EQ(modeOf(root / "tree"), 0750u);
    EXPECT_EQ(modeOf(root / "tree/sub"), 0750u);
    EXPECT_EQ(modeOf(root / "tree/sub/file"), 0750u);
    EXPECT_EQ(modeOf(root / "outside"), 0644u);

    Path((root / "outside").string()).chmodRecursive(0600, FailureMode::open);
    EXPECT_EQ(modeOf(root / "outside"), 0600u);
    const std::string missing = (root / "missing").string();
    EXPECT_EQ(textOf([&] { Path(missing).chmodRecursive(0700, FailureMode::open); }),
              "chmod: Failed to enumerate files at \"" + missing + "\".");
}

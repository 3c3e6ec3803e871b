/*
 * Drives ArtworkLoader::load with file, data, ftp and http URLs and checks either the PNG it
 * returns or the reason it gives for refusing. Files come from a temporary folder and http answers
 * from a server on this machine, whose request count shows whether the cache was used. GoogleTest
 * builds a new fixture for each test, so no cached image or counted request carries over.
 */
#include "platform/mediaremote/ArtworkLoader.hpp"
#include "platform/mediaremote/tests/TestImages.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace platform::mediaremote::testing {
namespace {

struct ArtworkFixture : ::testing::Test {
    WexTesting::TemporaryFolder folder;
    WexTesting::LoopbackHttpServer server;
    ArtworkLoader loader;

    std::string fileURL(const std::string& name) { return "file://" + (folder.path() / name).string(); }
};

TEST_F(ArtworkFixture, AnythingButASmallImageFromAnAllowedSourceIsRefused) {
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a loader that just opened the path would hang the test.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.path() / "folder");
    writeFile(folder.path() / "big.bin", WexBase::Data(9 * 1024 * 1024, 0xff));
    writeFile(folder.path() / "text.png", WexBase::Data{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    // Few bytes but 4097 pixels wide, one more than 4096, so this case is about dimensions and not
    // about file size.
    writeFile(folder.path() / "wide.png", encodedImage(4097, 1, "png"));
    server.reply("/missing.png", {.status = 404, .body = "gone"});
    server.reply("/big.png", {.status = 200, .body = std::string(9 * 1024 * 1024, 'x')});
    const std::vector<std::string> urls{
        fileURL("fifo"),          "file:///dev/zero",          fileURL("folder"),
        fileURL("big.bin"),       fileURL("text.png"),         fileURL("wide.png"),
        fileURL("absent.png"),    "file://elsewhere/tmp/a.png", "ftp://example.org/a.png",
        "data:image/png;base64,%%%", server.url("/missing.png"), server.url("/big.png"),
        "http://example.invalid/a.png", // plain http goes to this computer only
    };
    for (const auto& url : urls) {
        const auto result = loader.load("player", url);
        EXPECT_FALSE(result.png.has_value()) << url;
        EXPECT_FALSE(result.failure.empty()) << url;
    }
}

TEST_F(ArtworkFixture, ImagesFromFilesDataAndHttpComeBackAsPNG) {
    // The name has a space that the URLs below write as %20, so the path must be percent-decoded
    // before the file is opened.
    writeFile(folder.path() / "cover art.jpg", encodedImage(64, 48, "jpeg"));
    // The lambda gives the bytes a name, so that begin and end come from the same container.
    server.reply("/cover.jpg", {.status = 200, .body = [] {
                                    const auto bytes = encodedImage(30, 20, "jpeg");
                                    return std::string(bytes.begin(), bytes.end());
                                }()});
    const std::vector<std::pair<std::string, std::pair<int, int>>> cases{
        {"file://" + (folder.path() / "cover%20art.jpg").string(), {64, 48}},
        {"data:image/png;base64," + WexBase::base64Encoded(encodedImage(16, 8, "png")), {16, 8}},
        {server.url("/cover.jpg"), {30, 20}},
        {"file://localhost" + (folder.path() / "cover%20art.jpg").string(), {64, 48}},
    };
    for (const auto& [url, size] : cases) {
        // The URL doubles as the player name, so no case can be answered from another one's cache
        // entry.
        const auto result = loader.load(url, url);
        ASSERT_TRUE(result.png.has_value()) << url << ": " << result.failure;
        // A PNG starts with 0x89 and then 'P', while a JPEG starts with 0xff 0xd8, so this shows
        // that the JPEG sources were converted.
        EXPECT_EQ(result.png->at(1), 'P') << url;
        EXPECT_EQ(imageSize(*result.png), size) << url;
    }
}

TEST_F(ArtworkFixture, TheCacheHoldsUntilTheFileOrTheURLChanges) {
    const auto path = folder.path() / "cover.png";
    writeFile(path, encodedImage(10, 10, "png"));
    const auto url = "file://" + path.string();
    EXPECT_EQ(imageSize(*loader.load("player", url).png), std::make_pair(10, 10));
    // Same path and same URL: the new width of 20 can only come from reading the file again.
    writeFile(path, encodedImage(20, 10, "png"));
    EXPECT_EQ(imageSize(*loader.load("player", url).png), std::make_pair(20, 10));

    server.reply("/a.png", {.status = 200, .body = [] {
                                const auto bytes = encodedImage(5, 5, "png");
                                return std::string(bytes.begin(), bytes.end());
                            }()});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loader.load("player", server.url("/a.png")).png);
    EXPECT_EQ(server.requests().size(), 1U);
    // The same URL for a second player causes a second request, so cached artwork is not shared
    // between players.
    ASSERT_TRUE(loader.load("other player", server.url("/a.png")).png);
    EXPECT_EQ(server.requests().size(), 2U);
}

} // namespace
} // namespace platform::mediaremote::testing

// The artwork downloader against the loopback HTTP server: one transfer per
// equal entry, final statuses, bodies that stall or break off, a file already
// at the destination, and addresses the downloader must not request.

#include "WexCore/DeviceAssets/AssetDownloader.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace WexCore;
namespace fs = std::filesystem;

namespace {

// Runs the downloader against a server on this computer and turns each completion into a record
// that the test thread can wait for. A test sets up the server's replies, starts one or more
// downloads with a `collect` callback, and then waits on an inbox; `downloadOne` does the last two
// steps for a single request. Each record keeps the result, the error as text, whether the
// callback ran on the main queue, and a number chosen by the test to tell callers apart. The files
// are then checked on disk, because a failed transfer must leave nothing at its destination.
struct Delivered {
    std::optional<AssetDownloader::Download> download;
    std::string error;
    bool onMainQueue = false;
    int order = 0;
};

// Gives "" for a missing file as well as for an empty one, so tests check existence separately
// where it matters.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture for each test, so request counts and files do not carry over.
class AssetDownloaderTest : public ::testing::Test {
protected:
    // The colour makes two entries with the same address unequal, and the downloader shares a
    // transfer only between equal entries.
    SharingDeviceAsset asset(const std::string& path, std::int64_t color = 1) const {
        SharingDeviceAsset entry;
        entry.compatibilityVersion = 2;
        entry.model = "X9";
        entry.color = color;
        entry.url = server.url(path);
        return entry;
    }

    // Holds the inbox by reference, so it must outlive the request; the order number is copied.
    static AssetDownloader::Completion collect(WexTesting::Inbox<Delivered>& into, int order = 0) {
        return [&into, order](const AssetDownloader::Result& result) {
            into.push({result.download, result.error ? LodoFoundation::describe(result.error) : "",
                       platform::dispatch::mainQueue().isCurrent(), order});
        };
    }

    // Uses an inbox of its own, so results of other requests are not counted here.
    Delivered downloadOne(const SharingDeviceAsset& entry, const fs::path& destination) {
        WexTesting::Inbox<Delivered> one;
        downloader->download(entry, destination, collect(one));
        const auto values = one.waitFor(1);
        EXPECT_EQ(values.size(), 1u);
        // After a timeout the expectation above has already failed; the blank record only keeps
        // `front()` from being called on an empty list.
        return values.empty() ? Delivered{} : values.front();
    }

    WexTesting::LoopbackHttpServer server;
    WexTesting::TemporaryFolder folder;
    // A low idle limit lets the stalled body below fail soon; a test that holds its replies has to
    // replace this downloader.
    std::shared_ptr<AssetDownloader> downloader =
        AssetDownloader::make({.idleTimeout = 1, .totalDeadline = 30});
    WexTesting::Inbox<Delivered> inbox;
};

} // namespace

TEST_F(AssetDownloaderTest, EqualRequestsShareOneTransferAndHearItInOrder) {
    // Replies are held for a while here: the usual idle limit.
    downloader = AssetDownloader::make();
    // Holding the reply keeps the first transfer open until the other requests for the entry have
    // joined it.
    server.reply("/X9.zip", {.body = "zip bytes", .hold = true});
    const auto entry = asset("/X9.zip");
    for (int order = 0; order < 5; ++order) {
        downloader->download(entry, folder.path() / ("copy" + std::to_string(order)), collect(inbox, order));
    }
    // A differing entry with the same address is a transfer of its own.
    auto other = entry;
    // One differing field is enough: sharing goes by the whole entry and not by its address.
    other.shouldPrefetch = true;
    downloader->download(other, folder.path() / "other", collect(inbox, 5));
    // Both transfers must have reached the server before replies are released and requests
    // counted.
    server.waitForRequests(2);
    // A request recorded just before a release waits for the next one.
    std::vector<Delivered> values;
    // At most 100 rounds of 100 ms, so a lost answer fails after about ten seconds and does not
    // hang.
    for (int round = 0; round < 100 && values.size() < 6; ++round) {
        server.releaseHeldReplies();
        values = inbox.waitFor(6, std::chrono::milliseconds(100));
    }
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(server.requests().size(), 2u);
    std::vector<int> sharedOrder;
    for (const auto& value : values) {
        ASSERT_TRUE(value.download) << value.error;
        EXPECT_TRUE(value.onMainQueue);
        // The separate transfer may finish before, between or after the shared answers, so its
        // place is not checked.
        if (value.order == 5) continue;
        sharedOrder.push_back(value.order);
        // Callers who join get the first caller's file; their own destination is never written, as
        // the check for "copy1" confirms.
        EXPECT_EQ(value.download->fileURL, folder.path() / "copy0");
        EXPECT_EQ(value.download->asset, entry);
    }
    EXPECT_EQ(sharedOrder, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(fileText(folder.path() / "copy0"), "zip bytes");
    EXPECT_FALSE(fs::exists(folder.path() / "copy1"));

    // Once answered, the next request for the entry is a new transfer, also
    // one made while the answer is being handed out.
    server.reply("/X9.zip", {.body = "zip bytes"});
    WexTesting::Inbox<Delivered> nested;
    // Asks for the same entry from inside its own completion. The finished transfer must be
    // forgotten by then, or the nested request would join something that has already ended.
    downloader->download(entry, folder.path() / "again", [&](const AssetDownloader::Result&) {
        downloader->download(entry, folder.path() / "nested", collect(nested));
    });
    const auto answered = nested.waitFor(1);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_TRUE(answered[0].download);
    // Two requests from the first part, one for "again" and one for "nested".
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(AssetDownloaderTest, OnlyFinalSuccessStatusesHandOverTheBody) {
    // Values on both sides of the limits: 204 succeeds and still produces a file, an empty one,
    // while 304 and 399 fail just as 400 does.
    const struct {
        int status;
        std::string error; // empty: success
    } cases[] = {
        {200, ""}, {204, ""}, {304, "HTTP 304"}, {399, "HTTP 399"}, {400, "HTTP 400"}, {404, "HTTP 404"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.status);
        // Each status has its own address and file name, such as "/status204" and "status204", so
        // a file left by one case cannot satisfy another.
        const std::string path = "/status" + std::to_string(each.status);
        server.reply(path, {.status = each.status, .body = each.status == 204 ? "" : "body"});
        const auto value = downloadOne(asset(path), folder.path() / path.substr(1));
        EXPECT_EQ(value.error, each.error);
        EXPECT_EQ(value.download.has_value(), each.error.empty());
        EXPECT_EQ(fs::exists(folder.path() / path.substr(1)), each.error.empty());
    }
}

TEST_F(AssetDownloaderTest, InformationalOnlyStalledAndBrokenBodiesFail) {
    server.reply("/informational", {.status = 199, .body = "x"});
    // Announces 4096 bytes but sends 100, so only the idle limit ends this transfer.
    server.reply("/stalled", {.body = std::string(4096, 'z'), .partialBody = 100});
    EXPECT_FALSE(downloadOne(asset("/informational"), folder.path() / "a").error.empty());
    const auto stalled = downloadOne(asset("/stalled"), folder.path() / "b");
    EXPECT_FALSE(stalled.download);
    EXPECT_FALSE(stalled.error.empty());
    EXPECT_FALSE(fs::exists(folder.path() / "b"));

    // A second server that can be destroyed in mid-transfer while the fixture's own stays up.
    auto breaking = std::make_unique<WexTesting::LoopbackHttpServer>();
    breaking->reply("/broken", {.body = std::string(4096, 'z'), .partialBody = 100});
    auto entry = asset("/broken");
    entry.url = breaking->url("/broken");
    WexTesting::Inbox<Delivered> fresh;
    downloader->download(entry, folder.path() / "c", collect(fresh));
    // Without this wait the server could be gone before the request arrives, and the test would
    // see a refused connection in place of a broken body.
    breaking->waitForRequests(1);
    breaking.reset(); // ends the body mid-way
    const auto values = fresh.waitFor(1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_FALSE(values[0].download);
    // The 100 bytes that did arrive must not appear as a finished file.
    EXPECT_FALSE(fs::exists(folder.path() / "c"));
}

TEST_F(AssetDownloaderTest, ReplacesWhatIsAtTheDestination) {
    server.reply("/X9.zip", {.body = "new"});
    // The temporary stream closes at the end of the statement, so "old" is on disk before the
    // download starts.
    std::ofstream(folder.path() / "asset.zip") << "old";
    const auto replaced = downloadOne(asset("/X9.zip"), folder.path() / "asset.zip");
    ASSERT_TRUE(replaced.download) << replaced.error;
    EXPECT_EQ(fileText(folder.path() / "asset.zip"), "new");

    // A destination whose folder is gone cannot take the file.
    const auto failed = downloadOne(asset("/X9.zip", 2), folder.path() / "missing" / "asset.zip");
    // The transfer itself succeeds here; the failure comes from the move, and the missing folder
    // is not created on the way.
    EXPECT_EQ(failed.error, "Failed to move downloaded asset to caches directory");
}

TEST_F(AssetDownloaderTest, RefusesPlainHttpElsewhereAndRedirectsToIt) {
    // The first address is allowed, as it is on this computer. The target of the redirect must
    // pass the same check as an address given directly.
    server.reply("/redirect", {.status = 302, .headers = {{"Location", "http://192.0.2.1/X9.zip"}}});
    auto plain = asset("/X9.zip");
    plain.url = "http://192.0.2.1/X9.zip";
    for (const auto& entry : {plain, asset("/redirect")}) {
        SCOPED_TRACE(entry.url);
            const auto refused = downloadOne(entry, folder.path() / "asset.zip");
        EXPECT_FALSE(refused.download);
        EXPECT_FALSE(refused.error.empty());
    }
    EXPECT_FALSE(fs::exists(folder.path() / "asset.zip"));
}

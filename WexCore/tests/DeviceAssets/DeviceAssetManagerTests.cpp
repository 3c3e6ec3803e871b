// The device asset manager over a catalogue in a temporary WEXLO_HOME and
// archives served by the loopback HTTP server: fetching, background
// download, prefetch (skipping installed bundles, at most four at once),
// colour and variant fallbacks, the bundle cache and activation.

#include "ArtworkArchives.hpp"

#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"
#include "WexCore/DeviceAssets/DeviceAssetDescriptors.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"
#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace WexCore;
using namespace ArtworkTesting;
using WexBase::Value;
using namespace std::chrono_literals;

namespace {

// One catalogue entry to write and serve. A row such as {"X9", 1} is enough for a plain entry; the
// generation default of 2 is one the manager's queries accept, while the rows with 3 stand for
// entries they do not match.
struct CatalogueRow {
    std::string model;
    std::int64_t color;
    // When left out, the entry gets no VariantName key at all, which is how the unnamed variant of
    // V1-v2 comes to be listed under its colour number.
    std::optional<std::string> variantName{};
    std::int64_t generation = 2;
};

// Waits (bounded) until `done` holds.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds bound = 20s) {
    // The condition is tested before the clock, so it runs at least once and a result that becomes
    // true during the last pause still counts. It runs on the calling thread every 10 ms or so and
    // may have effects of its own, as the prefetch test uses it.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class DeviceAssetManagerTest : public ::testing::Test {
protected:
    DeviceAssetManagerTest() {
        // The variable is set before the reset, so that locations resolved afterwards lie under
        // the temporary home and not under that of the user running the tests.
        environment_.set("WEXLO_HOME", home_.path().string());
        WexFoundation::AssetLocations::resetForTesting();
        // The folder has to exist from the start: one test writes its scratch archive there, and
        // fs::is_empty reports an error for a missing path.
        fs::create_directories(temporary());
    }
    // The body runs before the members are destroyed, so the reset happens while the temporary
    // home still exists.
    ~DeviceAssetManagerTest() override { WexFoundation::AssetLocations::resetForTesting(); }

    // Writes the downloaded catalogue and serves each row's archive (a bundle
    // named "<model>-<color>.devicebundle") at "/<model>_<color>.zip".
    void catalogue(const std::vector<CatalogueRow>& rows) {
        // For the row {"X9", 1} the archive is X9_1.zip, served at /artwork/X9_1.zip, and holds
        // X9-1.devicebundle. The underscore and the hyphen keep archive and bundle names apart in
        // the expectations. Model and colour alone make the name, so two rows that agree in both
        // would share one path.
        Value::Array entries;
        for (const auto& row : rows) {
            const std::string file = row.model + "_" + std::to_string(row.color) + ".zip";
            Value::Dictionary entry{{"ProductType", row.model},
                                    {"CL", row.color},
                                    {"_CompatibilityVersion", row.generation},
                                    {"__BaseURL", server.url("/artwork")},
                                    {"__RelativePath", file}};
            if (row.variantName) entry["VariantName"] = *row.variantName;
            entries.push_back(Value(std::move(entry)));
            server.reply("/artwork/" + file,
                         {.body = zipBytes(home_.path() / "scratch.zip",
                                           bundleEntries(row.model + "-" + std::to_string(row.color) + ".devicebundle"))});
        }
        // Each call writes the complete catalogue from its own rows. The tests call it before
        // makeManager, so the manager finds the entries at its first question.
        const auto bytes = WexBase::ValuePropertyList::write(Value(Value::Dictionary{{"Assets", std::move(entries)}}),
                                                             WexBase::PropertyListFormat::xml);
        // The file name must equal the filename of sharingDeviceAssetsDescriptor(), since that is
        // the name the provider looks for.
        writeBytes(WexFoundation::AssetLocations::assetCacheURL() / "com_dovez_MobileAsset_SharingDeviceAssets.xml",
                   std::string(bytes.begin(), bytes.end()));
    }

    // Builds a new manager with its own providers and monitor over the shared temporary home. The
    // tests keep the default of four downloads, so the limit checked by the prefetch test is the
    // one passed here.
    std::shared_ptr<DeviceAssetManager> makeManager(std::size_t concurrent = 4) {
        const WexFoundation::RemoteAssetProviderEnvironment environment{.roles = {}};
        return DeviceAssetManager::make(
            WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider()),
            {.sharingDeviceAssetsProvider =
                 WexFoundation::RemoteAssetProvider<AssetManifest>::make(sharingDeviceAssetsDescriptor(), environment),
             .deviceLoopManifestProvider = WexFoundation::RemoteAssetProvider<DeviceLoopManifest>::make(
                 deviceLoopManifestDescriptor(), environment),
             .temporaryDirectory = temporary(),
             .monitor = AssetCacheMonitor::make({.roles = WexFoundation::ProcessRoles{}}),
             .maximumConcurrentDownloads = concurrent});
    }

    std::size_t requestsFor(const std::string& file) const {
        std::size_t count = 0;
        // The comparison adds 1 for each request whose path is exactly this archive. Requests for
        // other archives are not counted, which is why some tests also check the total.
        for (const auto& request : server.requests()) count += request.path == "/artwork/" + file;
        return count;
    }

    fs::path temporary() const { return home_.path() / "tmp"; }
    // Asked anew on every call, so the answer follows the location set up by the constructor.
    fs::path assets() const { return WexFoundation::AssetLocations::assetCacheURL(); }
    static std::string bundleName(const DeviceAssetManager::Bundle& bundle) {
        // A null bundle becomes "none", so expectations can compare text without dereferencing it
        // and a failure shows which bundle came instead. No served bundle can be mistaken for it,
        // as their names end in .devicebundle.
        return bundle ? bundle->bundleURL().filename().string() : "none";
    }

    // Declared ahead of the home and the environment and therefore destroyed after them.
    WexTesting::LoopbackHttpServer server;

private:
    WexTesting::TemporaryFolder home_;
    WexTesting::ScopedEnvironment environment_;
};

} // namespace

// Walks one bundle through its whole life: not installed, fetched, looked up, fetched again and
// deleted from disk. Each step relies on the state the one before it left, so the order matters.
TEST_F(DeviceAssetManagerTest, FetchInstallsAndLookUpsAreServedFromTheBundleCache) {
    catalogue({{"X9", 1}});
    const auto manager = makeManager();
    EXPECT_EQ(bundleName(manager->deviceBundle("X9", 1, false)), "none");
    EXPECT_TRUE(server.requests().empty()) << "a look-up without the flag downloads nothing";

    // This overload waits and returns the bundle itself; the one with a callback is used further
    // down.
    const auto fetched = manager->fetchDeviceBundle("X9", 1);
    ASSERT_EQ(bundleName(fetched), "X9-1.devicebundle");
    // The installed path joins model and colour as X9_CL1, then AssetData, then the bundle folder
    // from the archive.
    EXPECT_EQ(fetched->bundleURL(), assets() / "X9_CL1/AssetData/X9-1.devicebundle");
    EXPECT_EQ(manager->bundleCacheCount(), 0u) << "a fetched bundle is kept only once looked up";

    // The first look-up fills the cache. The second must return the same object, not an equal one
    // read again from disk, and the count stays at 1.
    const auto first = manager->deviceBundle("X9", 1, false);
    EXPECT_EQ(manager->deviceBundle("X9", 1, false), first);
    EXPECT_EQ(manager->bundleCacheCount(), 1u);
    EXPECT_TRUE(manager->hasCachedAsset("X9", 1));
    // Polled because the clean-up may finish after the fetch has already answered.
    EXPECT_TRUE(eventually([&] { return fs::is_empty(temporary()); })) << "download folders are removed";

    // A fetch of an installed bundle answers before it returns.
    bool answered = false;
    // The flag is read right after the call with no waiting, so the callback has to run before
    // fetchDeviceBundle returns. The local captured by reference relies on that too.
    manager->fetchDeviceBundle("X9", 1, [&](DeviceAssetManager::Bundle bundle) { answered = bundle != nullptr; });
    EXPECT_TRUE(answered);
    // So does one for a model the catalogue lacks.
    bool answeredNone = false;
    manager->fetchDeviceBundle("Q1", 1, [&](DeviceAssetManager::Bundle bundle) { answeredNone = bundle == nullptr; });
    EXPECT_TRUE(answeredNone);
    // Still the one request of the first fetch: the repeated fetch was answered from the installed
    // copy.
    EXPECT_EQ(requestsFor("X9_1.zip"), 1u);

    // A kept bundle whose folder is gone is dropped and not found again.
    fs::remove_all(assets() / "X9_CL1");
    // Being in the cache is not enough; the look-up notices that the folder is gone, answers none
    // and removes the entry, which takes the count from 1 to 0.
    EXPECT_EQ(bundleName(manager->deviceBundle("X9", 1, false)), "none");
    EXPECT_EQ(manager->bundleCacheCount(), 0u);
}

TEST_F(DeviceAssetManagerTest, FailedDownloadAnswersNoBundleOnTheMainQueue) {
    catalogue({{"X9", 1}});
    // Replaces the archive that catalogue() registered for the same path, so the catalogue still
    // lists the asset but its download fails.
    server.reply("/artwork/X9_1.zip", {.status = 404});
    const auto manager = makeManager();
    std::promise<bool> answered;
    manager->fetchDeviceBundle("X9", 1, [&](DeviceAssetManager::Bundle bundle) {
        // The queue is checked inside the callback, since it can be observed only while the
        // callback runs. A promise takes one value, so a second answer would throw.
        answered.set_value(!bundle && platform::dispatch::mainQueue().isCurrent());
    });
    auto future = answered.get_future();
    // The bounded wait comes before get(), which would otherwise block forever if no answer
    // arrived.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    // The presence file appears in the folder of an installed asset, as the fallback test shows; a
    // failed download must not leave one.
    EXPECT_FALSE(fs::exists(assets() / "X9_CL1/presence"));
}

TEST_F(DeviceAssetManagerTest, BackgroundDownloadThenLookUpFindsTheBundle) {
    catalogue({{"X9", 2}});
    const auto manager = makeManager();
    // With the flag set, the look-up starts a download but does not wait for it, so this first
    // answer is still none. The bundle is found by a later look-up, here once hasCachedAsset
    // reports it.
    EXPECT_EQ(bundleName(manager->deviceBundle("X9", 2, true)), "none");
    EXPECT_TRUE(eventually([&] { return manager->hasCachedAsset("X9", 2); }));
    EXPECT_EQ(bundleName(manager->deviceBundle("X9", 2, false)), "X9-2.devicebundle");
}

TEST_F(DeviceAssetManagerTest, PrefetchSkipsInstalledBundlesAndUnknownModels) {
    catalogue({{"X9", 1}, {"X9", 2}});
    const auto manager = makeManager();
    // Colour 1 is installed beforehand, so that the prefetch below meets one installed, one
    // missing and one unlisted asset.
    ASSERT_TRUE(manager->fetchDeviceBundle("X9", 1));
    manager->prefetchAssets({{"X9", 1}, {"X9", 2}, {"Nope1", 3}});
    EXPECT_TRUE(eventually([&] { return manager->hasCachedAsset("X9", 2); }));
    EXPECT_EQ(requestsFor("X9_1.zip"), 1u);
    EXPECT_EQ(requestsFor("X9_2.zip"), 1u);
    // One request from the fetch and one from the prefetch of colour 2. The total also shows that
    // Nope1 caused no request to any path.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DeviceAssetManagerTest, PrefetchRunsAtMostFourDownloadsAtOnce) {
    std::vector<CatalogueRow> rows;
    std::vector<DeviceAssetManager::PrefetchRequest> requests;
    // Six downloads are two more than the limit, so two have to wait for a free place.
    for (int color = 1; color <= 6; ++color) {
        rows.push_back({"X9", color});
        requests.push_back({"X9", color});
    }
    catalogue(rows);
    for (int color = 1; color <= 6; ++color) {
        const std::string path = "/artwork/X9_" + std::to_string(color) + ".zip";
        // Replaces the replies registered by catalogue() with held ones. As no held download can
        // finish, the requests that have arrived are the downloads running at once.
        server.reply(path, {.body = zipBytes(temporary() / "scratch.zip",
                                             bundleEntries("X9-" + std::to_string(color) + ".devicebundle")),
                            .hold = true});
    }
    const auto manager = makeManager();
    manager->prefetchAssets(requests);
    server.waitForRequests(4);
    // Four requests have arrived by now; the pause gives a fifth time to show up if the limit did
    // not hold. Counting at once could pass too early.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_TRUE(eventually([&] {
        // Released on every round, because the last two requests reach the server only after
        // earlier downloads have finished, and a single release could come before them.
        server.releaseHeldReplies();
        for (int color = 1; color <= 6; ++color) {
            if (!manager->hasCachedAsset("X9", color)) return false;
        }
        return true;
    }));
    // One request for each colour: the two that waited were started later, neither lost nor
    // repeated.
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(DeviceAssetManagerTest, FallbackColourLivesInItsOwnFolderAndIsKeptUnderTheQuestion) {
    catalogue({{"X9", 1}, {"Y3", 0}});
    const auto manager = makeManager();
    // Colour 7 is not in the catalogue, so the fetch falls back to colour 1. The bundle is
    // installed as X9_CL1, the colour it really has, and no X9_CL7 folder appears.
    ASSERT_EQ(bundleName(manager->fetchDeviceBundle("X9", 7)), "X9-1.devicebundle");
    EXPECT_TRUE(fs::exists(assets() / "X9_CL1/presence"));
    EXPECT_FALSE(fs::exists(assets() / "X9_CL7"));
    EXPECT_EQ(bundleName(manager->deviceBundle("X9", 7, false)), "X9-1.devicebundle");
    // The look-up for colour 7 adds one entry, although the bundle it holds has colour 1.
    EXPECT_EQ(manager->bundleCacheCount(), 1u);
    // White first, then black.
    EXPECT_EQ(bundleName(manager->fetchDeviceBundle("Y3", 5)), "Y3-0.devicebundle");
}

TEST_F(DeviceAssetManagerTest, VariantFallbackPrefersAnInstalledVariantAndAlwaysEnds) {
    // V1 has neither colour 1 nor colour 0, so a question for colour 9 gets past the colour
    // fallbacks to the variants. The V1-v2 row belongs to V1 as well, and the Z5 rows have a
    // generation newer than the manager asks for.
    catalogue({{"V1", 3, "Red"}, {"V1", 4, "Blue"}, {"V1-v2", 6}, {"Z5", 4, std::nullopt, 3}, {"Z5", 5, std::nullopt, 3}});
    const auto manager = makeManager();
    EXPECT_EQ(manager->availableVariants("V1"),
              (std::vector<DeviceAssetManager::Variant>{{3, "Red"}, {4, "Blue"}, {6, "6"}}));
    // Listing variants compares the model with letter case, unlike the matching of a single asset,
    // which accepts "device8,1" for "DEVICE8,1".
    EXPECT_TRUE(manager->availableVariants("v1").empty());

    // No variant installed: the first listed one.
    EXPECT_EQ(bundleName(manager->fetchDeviceBundle("V1", 9)), "V1-3.devicebundle");
    // Takes colour 3 off the disk again, so that colour 4 is the installed variant while 3 stays
    // first in the list. The two rules then give different answers.
    fs::remove_all(assets() / "V1_CL3");
    ASSERT_EQ(bundleName(manager->fetchDeviceBundle("V1", 4)), "V1-4.devicebundle");
    // The installed one wins over the first listed.
    EXPECT_EQ(bundleName(manager->deviceBundle("V1", 9, false)), "V1-4.devicebundle");

    // Entries that no query of the manager matches (a newer generation):
    // the probe ends and finds nothing.
    EXPECT_EQ(manager->availableVariants("Z5").size(), 2u);
    EXPECT_EQ(bundleName(manager->deviceBundle("Z5", 9, false)), "none");
    EXPECT_EQ(manager->fetchDeviceBundle("Z5", 9), nullptr);
}

TEST_F(DeviceAssetManagerTest, ActivationTakesTheCatalogueAgainAndEmptiesTheBundleCache) {
    catalogue({{"X9", 1}});
    const auto manager = makeManager();
    ASSERT_TRUE(manager->fetchDeviceBundle("X9", 1));
    // The look-up is needed to fill the cache, as a fetch alone leaves it empty; otherwise the
    // zero expected after activation would prove nothing.
    ASSERT_TRUE(manager->deviceBundle("X9", 1, false));
    ASSERT_EQ(manager->bundleCacheCount(), 1u);
    int announced = 0;
    // Subscribing delivers the current value at once, which brings the count to 1 before any
    // activation.
    auto token = manager->manifestPublisher().sink([&](const std::optional<AssetManifest>&) { ++announced; });
    manager->activate();
    // The second call announces nothing: two activations add one delivery, making 2 in all. The
    // count is read without waiting, so that delivery has to happen before activate() returns.
    manager->activate();
    EXPECT_EQ(manager->bundleCacheCount(), 0u);
    EXPECT_EQ(announced, 2) << "the current value, then the catalogue activation delivered";
    ASSERT_TRUE(manager->manifest());
    EXPECT_EQ(manager->manifest()->assets().size(), 1u);
}

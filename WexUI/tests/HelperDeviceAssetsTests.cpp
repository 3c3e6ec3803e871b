// The helper's device artwork over a temporary WEXLO_HOME and the loopback
// HTTP server as its asset server: a reload empties the asset cache folder
// and fetches the catalogue again; without a configured server nothing is
// asked of any server.

#include "WexUI/Coordinator/HelperDeviceAssets.hpp"
#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"
#include "WexCore/DeviceAssets/DeviceAssetDescriptors.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

namespace WexUI {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using WexBase::Value;

// Runs HelperDeviceAssets against real files and real HTTP. The fixture points the environment at
// a temporary folder and has the loopback server answer for a catalogue with one asset.
// makeAssets() then builds the object with both providers asking that server, and reload() turns
// the callback into a blocking call. The tests compare three things: what lies in the cache
// folder, which requests the server recorded, and which lines the object passed to say. The
// environment has to be in place before a test asks for the cache folder.
constexpr const char* kCatalogue = "com_dovez_MobileAsset_SharingDeviceAssets.xml";

// GoogleTest builds a new fixture for each test, so the recorded requests and the said lines start
// empty. Objects from makeAssets() are locals of the test body and so end before the fixture they
// point back to.
class HelperDeviceAssetsTest : public ::testing::Test {
protected:
    HelperDeviceAssetsTest() {
        // Both variables are set before the asset locations are reset, so locations worked out
        // afterwards come from this test's folder. The trash follows XDG_DATA_HOME, which the test
        // of a failing move relies on.
        environment_.set("WEXLO_HOME", home_.path().string());
        environment_.set("XDG_DATA_HOME", (home_.path() / "data").string());
        WexFoundation::AssetLocations::resetForTesting();
        const auto catalogue = WexBase::ValuePropertyList::write(
            Value(Value::Dictionary{{"Assets", Value::Array{Value(Value::Dictionary{
                                                   {"ProductType", "Device8,1"},
                                                   {"CL", 1},
                                                   {"_CompatibilityVersion", 2},
                                                   {"__BaseURL", server.url("/artwork")},
                                                   {"__RelativePath", "Device8,1_1.zip"}})}}}),
            WexBase::PropertyListFormat::xml);
        // Only the catalogue gets a scripted reply; none is set for the loop manifest's path.
        server.reply(std::string("/v3/") + kCatalogue, {.body = std::string(catalogue.begin(), catalogue.end())});
    }
    // The body runs before the members are destroyed, so the reset happens while the variables are
    // still set and the folder still exists.
    ~HelperDeviceAssetsTest() override { WexFoundation::AssetLocations::resetForTesting(); }

    // The artwork with its providers asking the loopback server, as the helper would.
    std::unique_ptr<HelperDeviceAssets> makeAssets(const std::string& baseURL) {
        // The providers run in the helper's role.
        const WexFoundation::RemoteAssetProviderEnvironment environment{.roles = {.wexloHelper = true}};
        auto catalogue = WexCore::sharingDeviceAssetsDescriptor();
        // The provider's address is the loopback server whatever baseURL says. A test with an
        // unconfigured base URL can therefore prove that nothing was asked: a request made by
        // mistake would reach this server and be recorded.
        catalogue.remoteURL = [url = server.url(std::string("/v3/") + kCatalogue)] { return url; };
        auto loops = WexCore::deviceLoopManifestDescriptor();
        loops.remoteURL = [url = server.url("/v3/DeviceLoopManifest.plist")] { return url; };
        // The say callback keeps a pointer to the fixture, so the returned object must not outlive
        // it.
        return std::make_unique<HelperDeviceAssets>(HelperDeviceAssets::Options{
            .knowledge = WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider()),
            .assetServerBaseURL = baseURL,
            .manager = {.sharingDeviceAssetsProvider = WexFoundation::RemoteAssetProvider<WexCore::AssetManifest>::make(
                            std::move(catalogue), environment),
                        .deviceLoopManifestProvider = WexFoundation::RemoteAssetProvider<WexCore::DeviceLoopManifest>::make(
                            std::move(loops), environment),
                        .temporaryDirectory = home_.path(),
                        .monitor = WexCore::AssetCacheMonitor::make({.roles = WexFoundation::ProcessRoles{}})},
            .say = [this](std::string_view line) { said.emplace_back(line); },
        });
    }

    // Waits for the callback's answer for up to 20 seconds. A missing answer comes back as an
    // error of the domain "test", so it fails the caller's comparison with a readable text instead
    // of hanging the run.
    static WexBase::Outcome<void> reload(HelperDeviceAssets& assets) {
        std::promise<WexBase::Outcome<void>> answered;
        assets.reload([&](WexBase::Outcome<void> outcome) { answered.set_value(std::move(outcome)); });
        // Taking the future after the call is fine even if the answer came at once, because the
        // promise keeps the value in its shared state.
        auto future = answered.get_future();
        if (future.wait_for(20s) != std::future_status::ready) return WexBase::DomainError("test", 0, "no answer");
        return future.get();
    }

    // An installed bundle folder of an earlier download.
    static fs::path cachedEntry() {
        // The folder name joins the product type and the CL value of the catalogue's asset:
        // "Device8,1" and 1 give "Device8,1_CL1".
        const auto entry = WexFoundation::AssetLocations::assetCacheURL() / "Device8,1_CL1";
        fs::create_directories(entry);
        std::ofstream(entry / "presence") << "1";
        return entry;
    }

    // Counts requests for the catalogue's path alone, so a request for the loop manifest would not
    // change the result.
    std::size_t catalogueRequests() const {
        std::size_t count = 0;
        // The comparison is a bool, which adds 1 for a match and 0 otherwise.
        for (const auto& request : server.requests()) count += request.path == std::string("/v3/") + kCatalogue;
        return count;
    }

    WexTesting::LoopbackHttpServer server;
    // Collects the lines given to say, in order, as copies, since the callback receives only a
    // view.
    std::vector<std::string> said;

private:
    // Declared before environment_, so on destruction the variables are restored first and the
    // folder they named is removed afterwards.
    WexTesting::TemporaryFolder home_;
    WexTesting::ScopedEnvironment environment_;
};

TEST(HelperDeviceAssetsServer, OnlyAHostOutsideTheInvalidDomainIsAsked) {
    const std::pair<const char*, bool> cases[] = {
        {"https://assets.wexlo.invalid/v3", false}, {"https://ASSETS.WEXLO.INVALID./v3", false},
        {"https://invalid/v3", false},              {"not a url", false},
        {"file:///v3", false},                      {"https://assets.example.org/v3", true},
        {"http://127.0.0.1:8080/v3", true},         {"https://invalid.example.org/v3", true},
    };
    for (const auto& [url, configured] : cases) EXPECT_EQ(HelperDeviceAssets::isConfiguredServer(url), configured) << url;
}

TEST_F(HelperDeviceAssetsTest, AReloadEmptiesTheCacheFolderAndFetchesTheCatalogueAgain) {
    const auto assets = makeAssets(server.url("/v3"));
    // Created before the reload, so that its absence afterwards shows that the folder was emptied.
    const auto entry = cachedEntry();
    EXPECT_TRUE(assets->downloads());

    EXPECT_EQ(reload(*assets), WexBase::Outcome<void>());
    EXPECT_FALSE(fs::exists(entry));
    // The entry is gone but the folder itself is there again, ready for the catalogue.
    EXPECT_TRUE(fs::is_directory(assets->assetCacheURL()));
    // Waits because the request may arrive after the reload has been answered.
    ASSERT_GE(server.waitForRequests(1).size(), 1u);
    EXPECT_EQ(catalogueRequests(), 1u);
    // The fetched catalogue is installed into the emptied folder.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Receiving the request does not mean that the file is written yet, so the folder is polled
    // every 10 ms. The steady clock keeps the 20 second limit independent of changes to the system
    // time.
    while (!fs::exists(assets->assetCacheURL() / kCatalogue) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(fs::exists(assets->assetCacheURL() / kCatalogue));
    EXPECT_TRUE(said.empty());

    // A second reload finds only the catalogue and clears it as well.
    EXPECT_EQ(reload(*assets), WexBase::Outcome<void>());
    // This total counts requests of every path: one catalogue request for each of the two reloads
    // makes 2.
    EXPECT_EQ(server.waitForRequests(2).size(), 2u);
}

// The unconfigured case still has to serve look-ups and clear the folder; only the fetching falls
// away.
TEST_F(HelperDeviceAssetsTest, WithoutAConfiguredServerOneLineSaysSoAndNoRequestIsMade) {
    const auto assets = makeAssets("https://assets.wexlo.invalid/v3");
    EXPECT_FALSE(assets->downloads());
    assets->start();
    // The second start must not repeat the line, hence the count of exactly 1 below.
    assets->start();
    // Fatal on failure, because the next lines read said[0].
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("https://assets.wexlo.invalid/v3"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("built-in device artwork"), std::string::npos) << said[0];

    // A look-up with nothing installed downloads nothing; a reload still clears.
    EXPECT_EQ(assets->deviceBundle("Device8,1", 1), nullptr);
    const auto entry = cachedEntry();
    EXPECT_EQ(reload(*assets), WexBase::Outcome<void>());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::is_directory(assets->assetCacheURL()));
    // Covers the starts, the look-up and the reload together, since the server keeps its requests
    // for the whole test.
    EXPECT_TRUE(server.requests().empty());
}

// An installed bundle (as an earlier download left it) answers the widget's
// bundle and the card's picture, its loop video's still image.
TEST_F(HelperDeviceAssetsTest, AnInstalledBundleGivesTheCardItsPicture) {
    // The same asset entry as the fixture serves, but written to disk here, so the look-ups have a
    // catalogue without any request.
    const auto bytes = WexBase::ValuePropertyList::write(
        Value(Value::Dictionary{{"Assets", Value::Array{Value(Value::Dictionary{{"ProductType", "Device8,1"},
                                                                              {"CL", 1},
                                                                              {"_CompatibilityVersion", 2},
                                                                              {"__BaseURL", server.url("/artwork")},
                                                                              {"__RelativePath", "Device8,1_1.zip"}})}}}),
        WexBase::PropertyListFormat::xml);
    const auto cache = WexFoundation::AssetLocations::assetCacheURL();
    // An output stream does not create folders, so the cache folder must exist before the
    // catalogue is opened for writing.
    fs::create_directories(cache);
    std::ofstream(cache / kCatalogue, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    // The bundle sits two levels below the entry, and its name ends in "-1", the asset's CL value.
    const auto bundle = cachedEntry() / "AssetData" / "Device8,1-1.devicebundle";
    fs::create_directories(bundle);
    std::ofstream(bundle / "ProxCard_loop.mov") << "loop";
    // The length 8 is given explicitly for the PNG signature. The escape \x89 ends before "P",
    // which is not a hexadecimal digit. The word "still" makes the content recognisable; no real
    // image is needed, since only bytes are compared.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "still";
    std::ofstream(bundle / "ProxCard_loop.png", std::ios::binary) << png;

    // Built after the files are in place and without a configured server, so the answers below can
    // only come from the folder.
    const auto assets = makeAssets("https://assets.wexlo.invalid/v3");
    ASSERT_NE(assets->deviceBundle("Device8,1", 1), nullptr);
    const WexFoundation::Device device{.model = "Device8,1", .colorCode = 1};
    EXPECT_EQ(assets->artworkImage(device), WexBase::Data(png.begin(), png.end()));
    // Another colour falls back to the listed variant; a model the catalogue lacks has none.
    EXPECT_EQ(assets->artworkImage({.model = "Device8,1", .colorCode = 7}), WexBase::Data(png.begin(), png.end()));
    EXPECT_EQ(assets->artworkImage({.model = "Unknown1,1", .colorCode = 1}), std::nullopt);
    EXPECT_EQ(assets->artworkImage({}), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
}

// A failed move must leave everything as it was: the entry stays in place and no catalogue is
// requested.
TEST_F(HelperDeviceAssetsTest, AReloadThatCannotMoveTheFolderSaysWhy) {
    const auto assets = makeAssets(server.url("/v3"));
    (void)cachedEntry();
    // A trash that is a file cannot take the folder.
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    // Only the parent is created, which leaves the name "Trash" free for the file written next.
    fs::create_directories(trash.parent_path());
    std::ofstream(trash) << "not a folder";
    const auto outcome = reload(*assets);
    // Fatal on failure, because the error is dereferenced from here on.
    ASSERT_NE(outcome.error(), nullptr);
    EXPECT_TRUE(outcome.error()->is(DeviceActionsDomain::name(), DeviceActionsDomain::Code::failed));
    const auto message = outcome.error()->errorDescription();
    EXPECT_NE(message.find("could not be moved to the trash"), std::string::npos) << message;
    EXPECT_TRUE(fs::exists(WexFoundation::AssetLocations::assetCacheURL() / "Device8,1_CL1"));
    // The reload gives up at the failed move, before it would fetch.
    EXPECT_EQ(catalogueRequests(), 0u);
}

} // namespace
} // namespace WexUI

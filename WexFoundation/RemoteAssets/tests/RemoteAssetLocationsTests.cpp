/*
 * Checks the ground the asset machinery stands on: the server addresses, the folders, the names a
 * descriptor derives, the shape of extra-download records and the role of the running process.
 * Tests that touch defaults or folders first make an AssetHome, which points WEXLO_HOME at a
 * temporary folder, installs defaults of its own and resets the folder state at both ends. It must
 * therefore exist before the first call under test. Expected addresses are put together from the
 * build settings, so a changed host needs no change here.
 */
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetDescriptor.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetAdditionalDownload.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/http/Session.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "wexlo/BuildSettings.hpp"

#include "RemoteAssetFixture.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;
using RemoteAssetTesting::AssetHome;

namespace {

// Strings rather than raw build constants, so that the tests can join them to literals with +.
const std::string kProductionHost = wexlo::build::assetProductionHost;
const std::string kStagingHost = wexlo::build::assetStagingHost;

} // namespace

TEST(AssetServer, StagingSwitchChoosesTheServerAtEachCall) {
    AssetHome home;
    EXPECT_EQ(AssetServer::assetServerBaseURL(), "https://" + kProductionHost + "/v3");
    EXPECT_FALSE(AssetServer::isUsingNonProductionAssetServer());
    // Nothing is reset after this, so the next call must read the switch again to give the staging
    // address.
    home.defaults().setValue(true, std::string(kAssetServerStagingDefaultsKey));
    EXPECT_EQ(AssetServer::assetServerBaseURL(), "https://" + kStagingHost + "/v3");
    EXPECT_TRUE(AssetServer::isUsingNonProductionAssetServer());
    // Staging counts as a non-production server but not as a custom one.
    EXPECT_FALSE(AssetServer::isUsingCustomAssetServer());
    // This test program is not started with the switch on its command line.
    EXPECT_FALSE(AssetServer::isAssetServerBaseURLForcedByArgument());
}

TEST(AssetServer, StagingRewriteTouchesOnlyTheProductsHostsWhileStagingIsOn) {
    AssetHome home;
    const std::string production = "https://" + kProductionHost + "/v3/Map.plist";
    const std::string foreign = "https://example.org/v3/Map.plist";
    // With the switch off, even the production address comes back unchanged.
    EXPECT_EQ(AssetServer::replacingProductionAssetServerWithStagingIfNeeded(production), production);

    home.defaults().setValue(true, std::string(kAssetServerStagingDefaultsKey));
    // Only the host is exchanged. A subdomain of the product's domain with port 8443 and the query
    // "b=c" keeps both port and query. An address already on staging, a foreign one and text that
    // is no URL come back as they were.
    const std::pair<std::string, std::string> cases[] = {
        {production, "https://" + kStagingHost + "/v3/Map.plist"},
        {"https://cdn." + std::string(wexlo::build::assetProductDomain) + ":8443/a?b=c",
         "https://" + kStagingHost + ":8443/a?b=c"},
        {"https://" + kStagingHost + "/v3/x", "https://" + kStagingHost + "/v3/x"},
        {foreign, foreign},
        {"not a url", "not a url"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(AssetServer::replacingProductionAssetServerWithStagingIfNeeded(input), expected) << input;
    }
}

TEST(AssetServer, SessionSendsTheProgramsVersionHeaders) {
    // An empty version becomes "Unknown", and "12a", which is not a whole number, becomes "-1";
    // the system version passes through.
    const auto headers = AssetServer::sessionHeaders("", "12a", "14.5.0");
    EXPECT_EQ(headers.value("X-WC-VERSION"), "Unknown");
    EXPECT_EQ(headers.value("X-WC-BUILD"), "-1");
    EXPECT_EQ(headers.value("X-WC-OS-VERSION"), "14.5.0");

    // The second half sends a real request through the shared session, to show that the headers
    // reach the wire with the running program's own values.
    WexTesting::LoopbackHttpServer server;
    server.reply("/v3/a", {.body = "x"});
    const auto result = AssetServer::urlSession().download({.url = server.url("/v3/a"), .timeoutInterval = 10});
    EXPECT_EQ(result.response.statusCode, 200);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("X-WC-VERSION"), BuildIdentity::shortVersion());
    EXPECT_EQ(request.header("X-WC-BUILD"), BuildIdentity::buildNumber());
    EXPECT_EQ(request.header("X-WC-OS-VERSION"), LodoFoundation::SoftwareVersion::currentOS().description());
}

TEST(AssetLocations, FoldersAreMadeOnceOnFirstUseBelowApplicationSupport) {
    AssetHome home;
    const auto support = platform::paths::applicationSupportDirectory();
    // Asking for the support folder's path has not made the asset folder; the first accessor call
    // below does.
    EXPECT_FALSE(std::filesystem::exists(support / "Assets"));
    EXPECT_EQ(AssetLocations::assetCacheURL(), support / "Assets");
    EXPECT_EQ(AssetLocations::stagedAssetsURL(), support / "Assets" / ".staged");
    EXPECT_EQ(AssetLocations::scaledAssetCacheURL(), support / "ScaledAssets");
    EXPECT_EQ(AssetLocations::widgetArtworkCacheURL(), support / "WidgetArtworkCache");
    EXPECT_EQ(AssetLocations::widgetContentItemArtworkCacheURL(), support / "WidgetArtworkCache-ContentItem");
    // Taking these addresses compiles only because the accessors return references; a path
    // returned by value would be a temporary.
    for (const auto* folder : {&AssetLocations::assetCacheURL(), &AssetLocations::stagedAssetsURL(),
                               &AssetLocations::scaledAssetCacheURL(), &AssetLocations::widgetArtworkCacheURL(),
                               &AssetLocations::widgetContentItemArtworkCacheURL()}) {
        EXPECT_TRUE(std::filesystem::is_directory(*folder)) << *folder;
    }
    EXPECT_EQ(AssetLocations::legacyAssetCacheURL(),
              platform::paths::cachesDirectory() / (BuildIdentity::identifier("WexCore")) / "Assets");
    // The legacy folder is only named: asking for its path does not create it.
    EXPECT_FALSE(std::filesystem::exists(AssetLocations::legacyAssetCacheURL()));

    // Gone later: the property does not make it again; the monitor's call does.
    std::filesystem::remove_all(AssetLocations::assetCacheURL());
    EXPECT_FALSE(std::filesystem::exists(AssetLocations::assetCacheURL()));
    AssetLocations::createRootCachesDirectoryIfNeeded(AssetLocations::assetCacheURL());
    EXPECT_TRUE(std::filesystem::is_directory(AssetLocations::assetCacheURL()));
}

TEST(AssetLocations, AFolderThatCannotBeMadeIsLoggedAndStillNamed) {
    AssetHome home;
    RemoteAssetTesting::AssetLog log;
    // A file stands where the application-support folder's parent must go.
    const auto blocked = platform::paths::applicationSupportDirectory().parent_path();
    // Makes only the levels above the blocked one, so that a plain file can take the place of a
    // folder.
    std::filesystem::create_directories(blocked.parent_path());
    RemoteAssetTesting::writeAssetFile(blocked, "in the way");
    EXPECT_EQ(AssetLocations::scaledAssetCacheURL().filename(), "ScaledAssets");
    // The accessor runs above and again for this argument, yet one line is logged, so a failed
    // creation is not tried again on each call.
    EXPECT_EQ(log.count("Failed to create WexCore directory at " + AssetLocations::scaledAssetCacheURL().string(),
                        platform::log::Level::fault),
              1u);
}

TEST(RemoteAssetDescriptor, NamedDescriptorDerivesItsNamesAndAddresses) {
    AssetHome home;
    const auto resources = home.path() / "Resources";
    // Both resources must exist before named() is called, since a missing one ends the process, as
    // the last check shows.
    RemoteAssetTesting::writeAssetFile(resources / "com_dovez_MobileAsset_SharingDeviceAssets.xml", "<x/>");
    RemoteAssetTesting::writeAssetFile(resources / "DeviceLoopManifest.plist", "<x/>");
    const auto bundle = RemoteAssetTesting::resourceBundle(resources);

    struct Toy {};
    const auto sharing = RemoteAssetDescriptor<Toy>::named("com_dovez_MobileAsset_SharingDeviceAssets", "xml", *bundle);
    // The "com_dovez_MobileAsset_" prefix is dropped from the debug name but stays in the file
    // name; "DeviceLoopManifest" below has no prefix and is kept whole.
    EXPECT_EQ(sharing.debugName, "SharingDeviceAssets");
    EXPECT_EQ(sharing.filename, "com_dovez_MobileAsset_SharingDeviceAssets.xml");
    EXPECT_EQ(sharing.remoteURL(), "https://" + kProductionHost + "/v3/com_dovez_MobileAsset_SharingDeviceAssets.xml");
    EXPECT_EQ(sharing.builtinFallbackURL, resources / "com_dovez_MobileAsset_SharingDeviceAssets.xml");
    // 36000 seconds are ten hours, and the tolerance is half of that.
    EXPECT_EQ(sharing.updateInterval, 36000);
    EXPECT_EQ(sharing.updateTolerance, 18000);
    EXPECT_EQ(sharing.providerLogCategory(), "RemoteAssetProvider(SharingDeviceAssets)");
    EXPECT_EQ(sharing.backgroundActivityIdentifier(), kShellAppBundleID() + ".RemoteAsset.SharingDeviceAssets");
    EXPECT_EQ(sharing.cachedAssetURL(), AssetLocations::assetCacheURL() / sharing.filename);
    EXPECT_EQ(sharing.stagedAssetURL(), AssetLocations::stagedAssetsURL() / sharing.filename);

    const auto loops = RemoteAssetDescriptor<Toy>::named("DeviceLoopManifest", "plist", *bundle);
    EXPECT_EQ(loops.debugName, "DeviceLoopManifest");
    // The switch reaches an existing descriptor at its next evaluation.
    home.defaults().setValue(true, std::string(kAssetServerStagingDefaultsKey));
    EXPECT_EQ(loops.remoteURL(), "https://" + kStagingHost + "/v3/DeviceLoopManifest.plist");

    // Makes the death test's child run the program afresh instead of going on from a bare fork,
    // which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(RemoteAssetDescriptor<Toy>::named("Absent", "plist", *bundle), "Missing Absent.plist in");
}

TEST(RemoteAssetAdditionalDownload, DecodesBothKeysAndChecksItsShape) {
    // The unknown key "extra" is ignored, whereas a missing key or a number in place of a string
    // throws.
    const auto decoded = Coding::fromValue<RemoteAssetAdditionalDownload>(
        Value(Value::Dictionary{{"signingKeyID", "K1"}, {"path", "a/b.aar"}, {"extra", 1}}));
    EXPECT_EQ(decoded, (RemoteAssetAdditionalDownload{"K1", "a/b.aar"}));
    EXPECT_ANY_THROW(Coding::fromValue<RemoteAssetAdditionalDownload>(Value(Value::Dictionary{{"path", "a"}})));
    EXPECT_ANY_THROW(
        Coding::fromValue<RemoteAssetAdditionalDownload>(Value(Value::Dictionary{{"signingKeyID", 1}, {"path", "a"}})));

    // A path must be relative and not empty, with no empty, "." or ".." component, so "a//b" and
    // "a/" both fail. A key ID may hold dots, dashes and underscores, as "key-1_v2.x" does, but no
    // slash, and it may not be empty.
    const std::pair<RemoteAssetAdditionalDownload, bool> cases[] = {
        {{"K1", "a/b.aar"}, true},     {{"key-1_v2.x", "b.json"}, true}, {{"K1", "/etc/x"}, false},
        {{"K1", "a/../b"}, false},     {{"K1", "./b"}, false},           {{"K1", "a//b"}, false},
        {{"K1", "a/"}, false},         {{"K1", ""}, false},              {{"../K", "b"}, false},
        {{"K/1", "b"}, false},         {{"", "b"}, false},
    };
    for (const auto& [download, wellFormed] : cases) {
        EXPECT_EQ(download.isWellFormed(), wellFormed) << download.signingKeyID << " " << download.path;
    }
}

TEST(ProcessRolesTests, TestProgramIsNoAppExtension) {
    EXPECT_FALSE(ProcessRoles::current().appExtension);
    EXPECT_FALSE(isAppExtension());
}

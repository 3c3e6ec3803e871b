#pragma once

// A toy asset and a provider of it wired to a loopback asset server, real
// folders below a temporary home, a manual clock and injected process roles.

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/RemoteAssets/AssetSignature.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/crypto/P521.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"
#include "testing/Inbox.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include "RemoteAssetFixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace RemoteAssetTesting {

struct ToyAsset {
    std::int64_t version = 0;
    LodoFoundation::SoftwareVersion minAppVersion;
    LodoFoundation::SoftwareVersion minOSVersion;
    std::string payload;
    std::vector<WexFoundation::RemoteAssetAdditionalDownload> additionalDownloads;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
        encoder.encode("version", version);
        encoder.encode("minAppVersion", minAppVersion);
        encoder.encode("minOSVersion", minOSVersion);
        encoder.encode("payload", payload);
        if (!additionalDownloads.empty()) encoder.encode("additionalDownloads", additionalDownloads);
    }
    static ToyAsset decode(WexFoundation::Coding::KeyedDecoder& decoder) {
        ToyAsset asset;
        asset.version = decoder.decode<std::int64_t>("version");
        asset.minAppVersion = decoder.decode<LodoFoundation::SoftwareVersion>("minAppVersion");
        asset.minOSVersion = decoder.decode<LodoFoundation::SoftwareVersion>("minOSVersion");
        asset.payload = decoder.decode<std::string>("payload");
        asset.additionalDownloads =
            decoder.decodeIfPresent<std::vector<WexFoundation::RemoteAssetAdditionalDownload>>("additionalDownloads")
                .value_or(std::vector<WexFoundation::RemoteAssetAdditionalDownload>{});
        return asset;
    }
};

// The property list of a toy asset (compatible with the running program
// unless told otherwise).
inline std::string toyPlist(std::int64_t version, std::string payload = "p",
                            std::vector<WexFoundation::RemoteAssetAdditionalDownload> extras = {},
                            LodoFoundation::SoftwareVersion minAppVersion = {}) {
    const ToyAsset asset{version, minAppVersion, {}, std::move(payload), std::move(extras)};
    const auto bytes = WexFoundation::Coding::toPropertyList(asset, WexBase::PropertyListFormat::xml);
    return std::string(bytes.begin(), bytes.end());
}

inline std::optional<std::int64_t> toyVersionIn(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    const auto text = readAssetFile(path);
    return WexFoundation::Coding::fromPropertyList<ToyAsset>(WexBase::Data(text.begin(), text.end())).version;
}

class ToyProviderTest : public ::testing::Test {
protected:
    using Provider = WexFoundation::RemoteAssetProvider<ToyAsset>;

    ToyProviderTest()
        : resources_(home_.path() / "Resources"), signingKey_(platform::crypto::P521PrivateKey::generate()) {
        writeAssetFile(resources_ / "Toy.plist", toyPlist(5, "builtin"));
        const auto key = signingKey_.publicKeyRaw();
        writeAssetFile(resources_ / "AssetSigning" / "K1", std::string(key.begin(), key.end()));
        bundle_ = resourceBundle(resources_);
        descriptor_ = WexFoundation::RemoteAssetDescriptor<ToyAsset>::named("Toy", "plist", *bundle_);
        descriptor_.remoteURL = [url = server_.url("/v3/Toy.plist")] { return url; };
    }

    // Work still on the main queue may hold the last reference to a
    // provider, whose end cancels its timer on this fixture's clock: let it
    // run while the clock is still there. A download's completion may hold
    // one too, on the session's thread, after its test has ended: wait for
    // every provider to go, or it would go on using this fixture's sessions
    // and clock, and hear the next test's notifications.
    ~ToyProviderTest() override {
        drainMainQueue();
        for (const auto& provider : made_) {
            for (int wait = 0; wait < 10000 && !provider.expired(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(provider.expired()) << "a provider outlived its test";
        }
        drainMainQueue();
    }

    WexFoundation::RemoteAssetProviderEnvironment environment(WexFoundation::ProcessRoles roles = {.wexloHelper = true}) {
        return {.roles = roles, .clock = &clock_, .assetSession = &assetSession_, .plainSession = &plainSession_,
                .signingKeys = bundle_, .defaults = &home_.defaults()};
    }

    std::shared_ptr<Provider> makeProvider(WexFoundation::ProcessRoles roles = {.wexloHelper = true}) {
        auto provider = Provider::make(descriptor_, environment(roles));
        made_.push_back(provider);
        tokens_.push_back(provider->assetUpdated().sink([this](const ToyAsset& asset) { published_.push(asset.version); }));
        return provider;
    }

    // Runs one fetch to its completion and lets the main queue catch up.
    void fetchAndWait(Provider& provider) {
        WexTesting::Inbox<int> done;
        provider.fetchRemoteAsset([&done] { done.push(1); });
        ASSERT_EQ(done.waitFor(1).size(), 1u) << "the fetch's completion never ran";
        drainMainQueue();
    }

    static void drainMainQueue() {
        platform::dispatch::mainQueue().sync([] {});
        platform::dispatch::mainQueue().sync([] {});
    }

    std::optional<std::string> storedTag() { return home_.defaults().stringForKey("ETag-Toy.plist"); }

    std::string signatureOf(const std::string& bytes) {
        const auto signature = signingKey_.sign(platform::crypto::sha256(platform::crypto::Bytes(bytes.begin(), bytes.end())));
        return std::string(signature.begin(), signature.end());
    }

    AssetHome home_;
    AssetLog log_;
    WexTesting::LoopbackHttpServer server_;
    platform::dispatch::ManualClock clock_;
    platform::http::Session assetSession_{{.additionalHeaders = WexFoundation::AssetServer::sessionHeaders("1.0", "7", "15.0.0")}};
    platform::http::Session plainSession_;
    std::filesystem::path resources_;
    platform::crypto::P521PrivateKey signingKey_;
    std::shared_ptr<const WexFoundation::Bundle> bundle_;
    WexFoundation::RemoteAssetDescriptor<ToyAsset> descriptor_;
    WexTesting::Inbox<std::int64_t> published_;
    std::vector<WexBase::Cancellable> tokens_;
    std::vector<std::weak_ptr<Provider>> made_;
};

} // namespace RemoteAssetTesting

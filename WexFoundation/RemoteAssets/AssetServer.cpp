#include "WexFoundation/RemoteAssets/AssetServer.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Network/URLComponents.hpp"
#include "WexFoundation/Version/AppVersion.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/http/Session.hpp"
#include "platform/log/Logger.hpp"
#include "wexlo/BuildSettings.hpp"

#include <mutex>

namespace WexFoundation {

const std::string& assetManagementLogSubsystem() {
    static const std::string subsystem = BuildIdentity::identifier("WexCore.AssetManagement");
    return subsystem;
}

namespace {

struct ReplacedAssetDefaults {
    WexBase::UnfairLock lock;
    std::shared_ptr<platform::defaults::Defaults> defaults WEX_GUARDED_BY(lock);
};

ReplacedAssetDefaults& replacedAssetDefaults() {
    static auto* const replaced = new ReplacedAssetDefaults;
    return *replaced;
}

} // namespace

platform::defaults::Defaults& AssetServer::standardDefaults() {
    auto& replaced = replacedAssetDefaults();
    {
        WexBase::UnfairLockGuard guard(replaced.lock);
        if (replaced.defaults) return *replaced.defaults;
    }
    return platform::defaults::Defaults::standard();
}

void AssetServer::replaceStandardDefaultsForTesting(std::shared_ptr<platform::defaults::Defaults> defaults) {
    auto& replaced = replacedAssetDefaults();
    WexBase::UnfairLockGuard guard(replaced.lock);
    replaced.defaults = std::move(defaults);
}

bool AssetServer::isUsingStagingAssetServer() {
    if (isUsingCustomAssetServer()) return false;
    return standardDefaults().boolForKey(kAssetServerStagingDefaultsKey).value_or(false);
}

bool AssetServer::isUsingNonProductionAssetServer() { return isUsingStagingAssetServer() || isUsingCustomAssetServer(); }

bool AssetServer::isAssetServerBaseURLForcedByArgument() {
    static const bool forced =
        platform::defaults::Defaults::standard().objectIsForcedByArgument(kAssetServerStagingDefaultsKey);
    return forced;
}

std::string AssetServer::productionBaseURL() { return std::string("https://") + wexlo::build::assetProductionHost + "/v3"; }

std::string AssetServer::stagingBaseURL() { return std::string("https://") + wexlo::build::assetStagingHost + "/v3"; }

std::string AssetServer::assetServerBaseURL() {
    const bool staging = isUsingStagingAssetServer();
    static std::once_flag logged;
    std::call_once(logged, [staging] {
        platform::log::Logger(assetManagementLogSubsystem(), "URL+AssetServer")
            .info(std::string("🎆 ") + (staging ? "Using staging asset server" : "Using production asset server"));
    });
    return staging ? stagingBaseURL() : productionBaseURL();
}

std::string AssetServer::replacingProductionAssetServerWithStagingIfNeeded(const std::string& url) {
    if (!isUsingStagingAssetServer() && !isUsingCustomAssetServer()) return url;
    auto components = URLComponents::parse(url);
    if (!components || !components->authority) return url;
    // The authority may carry user information and a port around the host.
    std::string& authority = *components->authority;
    const auto at = authority.rfind('@');
    const std::size_t hostStart = at == std::string::npos ? 0 : at + 1;
    std::size_t hostEnd = authority.find(':', hostStart);
    if (hostEnd == std::string::npos) hostEnd = authority.size();
    const std::string host = authority.substr(hostStart, hostEnd - hostStart);
    if (host.find(wexlo::build::assetProductDomain) == std::string::npos) return url;
    authority.replace(hostStart, hostEnd - hostStart, wexlo::build::assetStagingHost);
    return components->string();
}

platform::http::HeaderFields AssetServer::sessionHeaders(std::string_view shortVersion, std::string_view buildNumber,
                                                         std::string_view osVersion) {
    return {
        {"X-WC-VERSION", appShortVersionString(shortVersion)},
        {"X-WC-BUILD", std::to_string(appBuildNumber(buildNumber))},
        {"X-WC-OS-VERSION", std::string(osVersion)},
    };
}

platform::http::Session& AssetServer::urlSession() {
    // Made once, never released: transfers may still complete at exit.
    static auto* const session = new platform::http::Session(
        {.additionalHeaders = sessionHeaders(BuildIdentity::shortVersion(), BuildIdentity::buildNumber(),
                                             LodoFoundation::SoftwareVersion::currentOS().description()),
         .defaultDeadline = platform::http::kSmallDocumentDeadline});
    return *session;
}

} // namespace WexFoundation

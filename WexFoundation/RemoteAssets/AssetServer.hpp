#pragma once

// Where remote assets come from: the production or staging asset server, the
// one HTTP session of asset requests with the headers that identify the
// running program, and the name of the notification that the asset cache
// folder was deleted.
//
// The hosts and the product's domain are build settings
// (WEXLO_ASSET_PRODUCTION_HOST, WEXLO_ASSET_STAGING_HOST,
// WEXLO_ASSET_PRODUCT_DOMAIN), whose defaults lie in the reserved ".invalid"
// domain. Both base addresses are https, path "/v3". The staging switch is
// the Boolean "WMAssetManagerUseStagingServer" of the standard defaults, read
// on every call, so it takes effect without a restart.
//
// Log lines go to the unified log, subsystem <vendor prefix>.WexCore.AssetManagement,
// category "URL+AssetServer".

#include "WexFoundation/Base.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::defaults {
class Defaults;
}
namespace platform::http {
class HeaderFields;
class Session;
} // namespace platform::http

namespace WexFoundation {

inline constexpr std::string_view kAssetServerStagingDefaultsKey = "WMAssetManagerUseStagingServer";
// Declared for a custom server address; nothing reads it.
inline constexpr std::string_view kAssetServerCustomURLDefaultsKey = "WMCustomAssetServerURL";

// Posted with no sender on the process's notification centre when the asset
// cache folder disappeared and was made again; providers download anew.
inline constexpr std::string_view kAssetCacheFolderDeletedNotification = "assetCacheFolderDeletedNotification";

// The log subsystem of the asset machinery: <vendor prefix>.WexCore.AssetManagement.
const std::string& assetManagementLogSubsystem();

struct AssetServer {
    // Always none: no custom server is supported.
    static std::optional<std::string> customAssetServerURL() { return std::nullopt; }
    static bool isUsingCustomAssetServer() { return customAssetServerURL().has_value(); }
    // The staging switch (absent reads false), while no custom server is in use.
    static bool isUsingStagingAssetServer();
    static bool isUsingNonProductionAssetServer();
    // Whether the command line sets the staging switch; asked once per process.
    static bool isAssetServerBaseURLForcedByArgument();

    static std::string productionBaseURL();
    static std::string stagingBaseURL();
    // The staging base address while staging is in use, else the production
    // one. The first call of the process logs which (info level).
    static std::string assetServerBaseURL();

    // `url` with its host replaced by the staging host when staging (or a
    // custom server) is in use and the host contains the product's domain;
    // otherwise, or when the address does not parse, `url` unchanged.
    static std::string replacingProductionAssetServerWithStagingIfNeeded(const std::string& url);

    // The header fields of every asset request: "X-WC-VERSION" (the short
    // version, "Unknown" when none), "X-WC-BUILD" (the build number, -1 when
    // it is not an integer) and "X-WC-OS-VERSION" (the platform level, 14.5.0).
    static platform::http::HeaderFields sessionHeaders(std::string_view shortVersion, std::string_view buildNumber,
                                                       std::string_view osVersion);

    // The asset session (made once, on first use, with this build's headers).
    static platform::http::Session& urlSession();

    // The defaults that hold the staging switch and the providers' entity
    // tags: the process's standard defaults, or what a test put in their place.
    static platform::defaults::Defaults& standardDefaults();
    // Replaces them until called again with null.
    static void replaceStandardDefaultsForTesting(std::shared_ptr<platform::defaults::Defaults> defaults);
};

} // namespace WexFoundation

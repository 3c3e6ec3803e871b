/*
 * Settles once, at construction, which asset server and cache folder apply and whether downloading
 * is allowed, then hands artwork look-ups to a manager built on those choices. The download flag
 * is fixed from then on and steers the rest: start() activates the manager only when it is set,
 * look-ups pass it along, and reload() asks for a new catalogue only under it.
 */
#include "WexUI/Coordinator/HelperDeviceAssets.hpp"

#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Network/URLComponents.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "platform/posix/Trash.hpp"

#include <stdexcept>
#include <system_error>

namespace WexUI {

namespace {

// Changes only the ASCII letters A to Z, whatever the locale; other bytes stay as they are.
std::string lowercased(std::string text) {
    for (auto& character : text) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return text;
}

// Throws on null knowledge, which makes the constructor fail. The resolved folder replaces the one
// in the copied options, so the manager and reload() work on the same folder.
std::shared_ptr<WexCore::DeviceAssetManager> makeManager(HelperDeviceAssets::Options& options,
                                                         const std::filesystem::path& assetCacheURL) {
    if (!options.knowledge) throw std::invalid_argument("HelperDeviceAssets needs the device knowledge");
    auto managerOptions = options.manager;
    managerOptions.assetCacheURL = assetCacheURL;
    return WexCore::DeviceAssetManager::make(options.knowledge, std::move(managerOptions));
}

} // namespace

// The host is compared in lower case and without one trailing dot: "INVALID." becomes "invalid"
// and is refused, as is "assets.invalid". The dot in ".invalid" matters, since "notinvalid" is an
// ordinary name and passes.
bool HelperDeviceAssets::isConfiguredServer(const std::string& baseURL) {
    const auto components = WexFoundation::URLComponents::parse(baseURL);
    if (!components) return false;
    auto host = components->host();
    if (!host || host->empty()) return false;
    auto name = lowercased(*host);
    if (name.ends_with('.')) name.pop_back();
    return name != "invalid" && !name.ends_with(".invalid");
}

// Members are initialised in their declared order, which this relies on: downloads_ reads
// baseURL_, and makeManager() reads assetCacheURL_.
HelperDeviceAssets::HelperDeviceAssets(Options options)
    : baseURL_(options.assetServerBaseURL.empty() ? WexFoundation::AssetServer::assetServerBaseURL()
                                                  : options.assetServerBaseURL),
      downloads_(isConfiguredServer(baseURL_)),
      assetCacheURL_(options.manager.assetCacheURL.empty() ? WexFoundation::AssetLocations::assetCacheURL()
                                                           : options.manager.assetCacheURL),
      say_(std::move(options.say)), manager_(makeManager(options, assetCacheURL_)) {}

void HelperDeviceAssets::start() {
    std::call_once(started_, [this] {
        if (!downloads_) {
            return say_("no asset server is configured (" + baseURL_ +
                        " lies in the reserved .invalid domain): the built-in device artwork is used");
        }
        manager_->registerAsAssetCacheReset();
        manager_->activate();
    });
}

WexCore::DeviceAssetManager::Bundle HelperDeviceAssets::deviceBundle(const std::string& model, std::int64_t colorCode) {
    return manager_->deviceBundle(model, colorCode, downloads_);
}

std::optional<WexBase::Data> HelperDeviceAssets::artworkImage(const WexFoundation::Device& device) {
    if (device.model.empty()) return std::nullopt;
    const auto bundle = deviceBundle(device.model, device.colorCode);
    if (!bundle) return std::nullopt;
    return bundle->loopVideoSnapshot.wrappedValue;
}

// The task captures copies and a shared manager instead of this object, so it can still finish
// after the object is gone.
void HelperDeviceAssets::reload(std::function<void(WexBase::Outcome<void>)> done) {
    WexFoundation::Task<>::start([folder = assetCacheURL_, downloads = downloads_, manager = manager_, done = std::move(done)] {
        std::error_code error;
        // Made first, so that a missing folder is cleared as well.
        std::filesystem::create_directories(folder, error);
        // Tests the error code because create_directories() also returns false for a folder that
        // already exists, which is no failure here.
        if (error || !platform::posix::moveToTrash(folder)) {
            WexUILog::deviceActions().errorLog("Failed to recycle asset cache directory " + folder.string());
            return done(DeviceActionsDomain::error(DeviceActionsDomain::Code::failed,
                                                   "The asset cache folder " + folder.string() + " could not be moved to the trash"));
        }
        std::filesystem::create_directories(folder, error);
        // Comes after the move, as anything put in the folder earlier would go to the trash with
        // it.
        if (downloads) manager->fetchManifest();
        done({});
    });
}

} // namespace WexUI

#pragma once

// The helper's device artwork: the artwork manager (WexCore's
// DeviceAssetManager) as the helper runs it, for the headset widget's entry,
// the proximity card and the device actions' "Reload Device Assets".
//
// GUARANTEES
// - Downloads only from a configured asset server: one whose base address
//   has a host outside the reserved ".invalid" domain (the build's default
//   hosts lie in it). Otherwise start() says so in one plain line, the
//   manager is never activated, look-ups never download, and the built-in
//   (or an earlier downloaded) catalogue answers: no request leaves the
//   computer.
// - start() (once): with a configured server the manager becomes the
//   knowledge's asset cache reset and is activated (its catalogues follow
//   their providers, the cache monitor runs).
// - deviceBundle() never waits for the network; with a configured server a
//   missing bundle is downloaded in the background.
// - reload() moves the asset cache folder to the trash and makes it again,
//   empty, then (configured server only) asks for the catalogue anew. It
//   answers once, on a worker: done, or the device actions' failed with why
//   the folder could not go. A missing folder counts as cleared.
// - Any thread may call.
//
//   HelperDeviceAssets assets({.knowledge = knowledge, .say = say});
//   assets.start();
//   auto bundle = assets.deviceBundle("Device8,1", 1);

#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Outcome.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {
struct Device;
}

namespace WexUI {

class HelperDeviceAssets {
public:
    struct Options {
        // Non-null: names the models whose artwork is kept.
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
        // The asset server's base address; empty: the build's (AssetServer).
        std::string assetServerBaseURL{};
        // What the manager is made with (its providers, folders, monitor);
        // empty members are the process's own.
        WexCore::DeviceAssetManager::Options manager{};
        // Status lines; any thread.
        std::function<void(std::string_view)> say = [](std::string_view) {};
    };

    explicit HelperDeviceAssets(Options options);
    HelperDeviceAssets(const HelperDeviceAssets&) = delete;
    HelperDeviceAssets& operator=(const HelperDeviceAssets&) = delete;

    // Whether base addresses with this host may be asked: false for "invalid"
    // and names under ".invalid", and for an address without a host.
    static bool isConfiguredServer(const std::string& baseURL);

    void start();
    bool downloads() const { return downloads_; }
    const std::shared_ptr<WexCore::DeviceAssetManager>& manager() const { return manager_; }
    const std::filesystem::path& assetCacheURL() const { return assetCacheURL_; }

    WexCore::DeviceAssetManager::Bundle deviceBundle(const std::string& model, std::int64_t colorCode);
    // The still picture of the device's artwork (PNG bytes), none without an
    // installed bundle or without a picture in it.
    std::optional<WexBase::Data> artworkImage(const WexFoundation::Device& device);
    void reload(std::function<void(WexBase::Outcome<void>)> done);

private:
    const std::string baseURL_;
    const bool downloads_;
    const std::filesystem::path assetCacheURL_;
    const std::function<void(std::string_view)> say_;
    const std::shared_ptr<WexCore::DeviceAssetManager> manager_;
    std::once_flag started_;
};

} // namespace WexUI

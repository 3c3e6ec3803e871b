#pragma once

// Support for the remote asset tests: a temporary WEXLO_HOME with fresh asset
// folders and standard defaults of its own, and a recorder of the asset
// machinery's log lines.

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace RemoteAssetTesting {

// Everything the asset machinery keeps on disk, below a temporary home.
class AssetHome {
public:
    AssetHome() {
        environment_.set("WEXLO_HOME", home_.path().string());
        WexFoundation::AssetLocations::resetForTesting();
        defaults_ = platform::defaults::Defaults::open("standard", home_.path() / "Preferences");
        WexFoundation::AssetServer::replaceStandardDefaultsForTesting(defaults_);
    }
    ~AssetHome() {
        WexFoundation::AssetServer::replaceStandardDefaultsForTesting(nullptr);
        WexFoundation::AssetLocations::resetForTesting();
    }
    AssetHome(const AssetHome&) = delete;
    AssetHome& operator=(const AssetHome&) = delete;

    const std::filesystem::path& path() const { return home_.path(); }
    platform::defaults::Defaults& defaults() { return *defaults_; }

private:
    WexTesting::TemporaryFolder home_;
    WexTesting::ScopedEnvironment environment_;
    std::shared_ptr<platform::defaults::Defaults> defaults_;
};

struct LoggedLine {
    std::string category;
    platform::log::Level level;
    std::string message;
};

// Records the lines of the asset log subsystem for one test.
class AssetLog {
public:
    AssetLog() {
        platform::log::setSinkForTesting([this](const platform::log::Entry& entry) {
            if (entry.subsystem != WexFoundation::assetManagementLogSubsystem()) return;
            std::lock_guard lock(mutex_);
            lines_.push_back({std::string(entry.category), entry.level, std::string(entry.message)});
        });
    }
    ~AssetLog() { platform::log::setSinkForTesting(nullptr); }
    AssetLog(const AssetLog&) = delete;
    AssetLog& operator=(const AssetLog&) = delete;

    std::vector<LoggedLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // How many lines hold `text` (at `level` when given).
    std::size_t count(std::string_view text, std::optional<platform::log::Level> level = std::nullopt) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const LoggedLine& line) {
            return line.message.find(text) != std::string::npos && (!level || line.level == *level);
        }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<LoggedLine> lines_;
};

// A bundle whose resources are the files of `resources` (one text domain for
// every test: gettext binds a domain to one folder per process).
inline std::shared_ptr<const WexFoundation::Bundle> resourceBundle(const std::filesystem::path& resources) {
    return WexFoundation::Bundle::make("WexFoundationAssetTests", "/nonexistent/wexlo-asset-tests/locale", resources);
}

inline void writeAssetFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readAssetFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace RemoteAssetTesting

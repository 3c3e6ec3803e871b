/*
 * Watches the folders of the desktop's settings files and puts one element into a stream when a
 * file of the right name is written, created or moved in. The constructor sets up the watches,
 * whose callbacks feed the stream until the destructor ends them.
 */
#include "WexCore/Display/WallpaperObserver.hpp"

#include "platform/posix/FileWatcher.hpp"

#include <cstdlib>

namespace WexCore {

namespace {

// A relative or empty XDG_CONFIG_HOME is passed over for HOME; without HOME the result is
// "/.config".
std::filesystem::path configFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".config";
}

} // namespace

// make() returns both ends of the stream together; the private constructor splits them into
// members.
WallpaperObserver::WallpaperObserver(std::vector<std::filesystem::path> presentedItems)
    : WallpaperObserver(std::move(presentedItems), WexFoundation::AsyncStream<std::monostate>::make()) {}

WallpaperObserver::WallpaperObserver(std::vector<std::filesystem::path> presentedItems, Channel channel)
    : stream_(std::move(channel.first)), continuation_(std::move(channel.second)) {
    if (presentedItems.empty()) {
        presentedItems = {configFolder() / "dconf" / "user", configFolder() / "plasma-org.kde.plasma.desktop-appletsrc"};
    }
    try {
        watcher_ = platform::posix::FileWatcher::start();
    } catch (const std::exception&) {
        return; // no inotify: no changes are seen
    }
    using platform::posix::FileEvents;
    for (const auto& item : presentedItems) {
        // The folder: both stores are replaced by a rename. A desktop that
        // has not made its folder (KDE has no dconf folder) is not followed.
        try {
            watches_.push_back(watcher_->watch(item.parent_path(),
                                               FileEvents::written | FileEvents::movedIn | FileEvents::created,
                                               [this, name = item.filename().string()](const platform::posix::FileEvent& event) {
                                                   // The folder's watch also reports its other files,
                                                   // so only an equal name counts.
                                                   if (event.name == name) presentedItemDidChange();
                                               }));
        } catch (const std::exception&) {
        }
    }
}

WallpaperObserver::~WallpaperObserver() {
    // The callbacks hold a plain this, so they must end before the object does.
    watches_.clear();
    watcher_.reset();
}

void WallpaperObserver::presentedItemDidChange() { continuation_.yield(std::monostate{}); }

} // namespace WexCore

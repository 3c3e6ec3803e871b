#pragma once

// Tells of wallpaper changes: one empty element each time the desktop's
// settings store is written. GNOME keeps its settings, the wallpaper's among
// them, in dconf's database ("<config>/dconf/user", replaced on each change);
// KDE keeps each screen's wallpaper in "<config>/plasma-org.kde.plasma.desktop-appletsrc".
// Both are followed with inotify (their folder, since both are replaced by a
// rename); an element may come for a change of another setting, and the
// provider then captures again.
//
// GUARANTEES
// - Elements are buffered without bound: a slow consumer loses none.
// - A file whose folder is missing (or cannot be watched) is not followed;
//   the others still are.
// - Made only in the settings application; kept until the process ends.

#include "WexFoundation/Concurrency/AsyncStream.hpp"

#include "WexBase/Cancellable.hpp"

#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

namespace platform::posix {
class FileWatcher;
}

namespace WexCore {

class WallpaperObserver {
public:
    // The files watched; empty: dconf's database and KDE's applets file in
    // the user's configuration folder.
    explicit WallpaperObserver(std::vector<std::filesystem::path> presentedItems = {});
    ~WallpaperObserver();
    WallpaperObserver(const WallpaperObserver&) = delete;
    WallpaperObserver& operator=(const WallpaperObserver&) = delete;

    // The one consumer's end of the changes.
    WexFoundation::AsyncStream<std::monostate>& stream() { return stream_; }

    // One element: the watched store changed.
    void presentedItemDidChange();

private:
    using Channel = std::pair<WexFoundation::AsyncStream<std::monostate>, WexFoundation::AsyncStream<std::monostate>::Feed>;
    explicit WallpaperObserver(std::vector<std::filesystem::path> presentedItems, Channel channel);

    WexFoundation::AsyncStream<std::monostate> stream_;
    WexFoundation::AsyncStream<std::monostate>::Feed continuation_;
    std::shared_ptr<platform::posix::FileWatcher> watcher_;
    std::vector<WexBase::Cancellable> watches_;
};

} // namespace WexCore

#pragma once

// A screen's desktop picture (its wallpaper) as an image: captured once per
// display, cached by the display's UUID, handed out once or as a stream that
// delivers each later change. From platform level 27.0 on (the default) there
// are no pictures: the desktop shows its own.
//
// GUARANTEES
// - Requests for one display while a capture runs wait for that capture: a
//   burst of requests makes one capture and all get the same image.
// - cachedImage() never captures and may be called from any thread.
// - A stream's first element is the current picture (or none); in the
//   settings application every wallpaper change then delivers each screen's
//   new picture to the streams of that screen only. Streams buffer without
//   bound. A stream with no screen, or a screen without UUID, ends at once.
// - No image (a failed capture) leaves no cache entry, so a later request
//   captures again.
// - Streams end before their provider (the installed one lives as long as
//   the runtime that installed it).
// - Qt-free: screens and pictures are plain values (platform/display). The
//   user interface lists the screens and captures the pictures, and passes
//   both in Options (platform::ui::screens() on the main queue,
//   platform::ui::wallpaperPicture()); without them there are no screens and
//   no pictures, as in a process without windows.
//
//   DesktopPictureProvider provider({.screens = screens, .capture = capture});
//   auto picture = provider.desktopPicture(screen);
//   auto pictures = provider.desktopPictures(screen);
//   while (auto next = pictures.next(stop)) show(*next);

#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include "WexBase/SharedInstance.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/display/Bitmap.hpp"
#include "platform/display/ScreenInfo.hpp"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::log {
class Logger;
}

namespace WexCore {

class WallpaperObserver;

class DesktopPictureProvider {
public:
    using Picture = std::shared_ptr<const platform::display::Bitmap>;

    struct Options {
        // The screens the desktop shows; empty: none.
        std::function<std::vector<platform::display::ScreenInfo>()> screens;
        // Empty: the system's.
        std::function<std::optional<WexBase::UUID>(std::uint32_t displayID)> displayUUID;
        // Captures a screen's picture; none when it cannot. Empty: no pictures.
        std::function<Picture(const platform::display::ScreenInfo&)> capture;
        // Empty: the system's.
        std::function<LodoFoundation::SoftwareVersion()> osVersion;
        // Follow wallpaper changes: in the settings application only (none: ask the process).
        std::optional<bool> observesWallpaper;
        std::shared_ptr<WallpaperObserver> observer;
    };

    // The process's provider, as its runtime installed it (the wallpaper
    // view behind the settings panes' style previews asks it).
    static WexBase::SharedInstance<DesktopPictureProvider>& sharedInstance();
    explicit DesktopPictureProvider(Options options);
    ~DesktopPictureProvider();
    DesktopPictureProvider(const DesktopPictureProvider&) = delete;
    DesktopPictureProvider& operator=(const DesktopPictureProvider&) = delete;

    Picture cachedImage(const std::optional<platform::display::ScreenInfo>& screen) const;
    // Blocking; none for no screen, a screen without display UUID, or no picture.
    Picture desktopPicture(const std::optional<platform::display::ScreenInfo>& screen);
    Picture desktopPicture(const platform::display::ScreenInfo& screen, const WexBase::UUID& displayUUID);
    WexFoundation::AsyncStream<Picture> desktopPictures(const std::optional<platform::display::ScreenInfo>& screen);

    // What a wallpaper change does: every screen with a UUID is captured
    // afresh and its picture goes to that screen's streams.
    void wallpaperDidChange();

    // The screen's display UUID (from its display ID), none without one.
    std::optional<WexBase::UUID> displayUUID(const platform::display::ScreenInfo& screen) const;

private:
    Picture fetch(const platform::display::ScreenInfo& screen, const WexBase::UUID& uuid);

    Options options_;
    std::unique_ptr<platform::log::Logger> logger_;
    platform::dispatch::DispatchQueue queue_{"DesktopPictureProvider"};
    mutable WexBase::UnfairLock lock_;
    std::map<WexBase::UUID, Picture> cachedImageByUUID_ WEX_GUARDED_BY(lock_);
    std::map<WexBase::UUID, std::shared_future<Picture>> taskByUUID_ WEX_GUARDED_BY(lock_);
    std::map<std::string, WexFoundation::AsyncStream<Picture>::Feed> continuationByToken_ WEX_GUARDED_BY(lock_);
    std::jthread changes_;
};

} // namespace WexCore

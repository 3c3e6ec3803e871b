/*
 * Serves a display's picture from a cache keyed by UUID and captures on a miss. lock_ guards the
 * cache, the running captures and the feeds of open streams, and is released before a capture or
 * delivery starts. First deliveries to streams, wallpaper changes from the observer thread and the
 * removal of ended streams go through queue_, while desktopPicture() works on its caller's thread.
 */
#include "WexCore/Display/DesktopPictureProvider.hpp"

#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "WexCore/Display/WallpaperObserver.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

namespace WexCore {

namespace {

using platform::display::ScreenInfo;

bool picturesEnded(const LodoFoundation::SoftwareVersion& version) {
    return version >= LodoFoundation::SoftwareVersion{27, 0, 0};
}

std::string describe(const ScreenInfo& screen) {
    return screen.name.empty() ? std::string("<unnamed screen>") : screen.name;
}

} // namespace

WexBase::SharedInstance<DesktopPictureProvider>& DesktopPictureProvider::sharedInstance() {
    static WexBase::SharedInstance<DesktopPictureProvider> instance;
    return instance;
}

DesktopPictureProvider::DesktopPictureProvider(Options options)
    : options_(std::move(options)),
      logger_(std::make_unique<platform::log::Logger>(WexBase::BuildIdentity::identifier("WexCore"),
                                                      "DesktopPictureProvider")) {
    // Calling an empty std::function throws, so missing callbacks get a default here and the other
    // methods call them unchecked.
    if (!options_.screens) options_.screens = [] { return std::vector<ScreenInfo>(); };
    if (!options_.displayUUID) options_.displayUUID = [](std::uint32_t id) { return WCGetDisplayUUID(id); };
    if (!options_.capture) options_.capture = [](const ScreenInfo&) { return Picture(); };
    if (!options_.osVersion) options_.osVersion = [] { return LodoFoundation::SoftwareVersion::currentOS(); };
    // value_or() evaluates its argument first, so the process is asked even when the option is
    // set; the answer then goes unused.
    const bool observes = options_.observesWallpaper.value_or(WexFoundation::isRunningInWexloSettingsApp());
    if (!observes) return; // cached pictures then stay until the process ends
    if (!options_.observer) options_.observer = std::make_shared<WallpaperObserver>();
    // The thread holds its own share of the observer. sync() makes it finish one change, captures
    // included, before it asks for the next.
    changes_ = std::jthread([this, observer = options_.observer](std::stop_token stop) {
        while (observer->stream().next(stop)) {
            queue_.sync([this] { wallpaperDidChange(); });
        }
    });
}

// The order matters: once joined, the thread can queue nothing more, and the empty sync() then
// waits behind blocks already queued, which use a bare this. The join can last as long as a
// capture in progress.
DesktopPictureProvider::~DesktopPictureProvider() {
    changes_.request_stop();
    if (changes_.joinable()) changes_.join();
    queue_.sync([] {});
}

std::optional<WexBase::UUID> DesktopPictureProvider::displayUUID(const ScreenInfo& screen) const {
    if (!screen.displayID) return std::nullopt;
    return options_.displayUUID(*screen.displayID);
}

// Null stands for not cached, no screen and no UUID alike, and nothing is logged. The UUID is
// looked up before locking, so the callback does not run under lock_.
DesktopPictureProvider::Picture DesktopPictureProvider::cachedImage(const std::optional<ScreenInfo>& screen) const {
    if (!screen) return nullptr;
    const auto uuid = displayUUID(*screen);
    if (!uuid) return nullptr;
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = cachedImageByUUID_.find(*uuid);
    return found == cachedImageByUUID_.end() ? nullptr : found->second;
}

DesktopPictureProvider::Picture DesktopPictureProvider::desktopPicture(const std::optional<ScreenInfo>& screen) {
    if (!screen) {
        logger_->fault("No screen!");
        return nullptr;
    }
    const auto uuid = displayUUID(*screen);
    if (!uuid) {
        logger_->fault("Screen has no displayUUID: " + describe(*screen));
        return nullptr;
    }
    return desktopPicture(*screen, *uuid);
}

DesktopPictureProvider::Picture DesktopPictureProvider::desktopPicture(const ScreenInfo& screen,
                                                                       const WexBase::UUID& uuid) {
    // Checked before the cache, so from 27.0.0 on nothing is captured and the cache stays empty.
    if (picturesEnded(options_.osVersion())) return nullptr;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = cachedImageByUUID_.find(uuid); found != cachedImageByUUID_.end()) return found->second;
    }
    return fetch(screen, uuid);
}

// The first request of a burst captures on its own thread; the others wait
// for its result. The result is cached (no image: no entry) before the task
// is forgotten, so a request after it finds the cache.
DesktopPictureProvider::Picture DesktopPictureProvider::fetch(const ScreenInfo& screen, const WexBase::UUID& uuid) {
    std::shared_future<Picture> running;
    std::promise<Picture> ours;
    {
        // Search and insertion share one lock, so two threads cannot both find no task and both
        // capture.
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = taskByUUID_.find(uuid); found != taskByUUID_.end()) {
            running = found->second;
        } else {
            taskByUUID_.emplace(uuid, ours.get_future().share());
        }
    }
    // Waits without lock_, which the capturing thread needs to finish. The shared_future is a
    // copy, so erasing the map entry does not disturb a waiter.
    if (running.valid()) return running.get();

    logger_->debug("Fetching for " + uuid.uuidString());
    Picture picture;
    // A std::exception becomes a null picture, so the waiters still get a result and the task is
    // still removed.
    try {
        picture = options_.capture(screen);
    } catch (const std::exception& error) {
        logger_->error(std::string("Capture failed: ") + error.what());
    }
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (picture) {
            cachedImageByUUID_[uuid] = picture;
        } else {
            cachedImageByUUID_.erase(uuid);
        }
        taskByUUID_.erase(uuid);
    }
    ours.set_value(picture);
    return picture;
}

WexFoundation::AsyncStream<DesktopPictureProvider::Picture> DesktopPictureProvider::desktopPictures(
    const std::optional<ScreenInfo>& screen) {
    auto channel = WexFoundation::AsyncStream<Picture>::make();
    auto& stream = channel.first;
    const auto feed = channel.second;
    if (!screen) {
        logger_->fault("No screen for desktopPictures stream!");
        feed.finish();
        return std::move(stream);
    }
    const auto uuid = displayUUID(*screen);
    if (!uuid) {
        logger_->fault("No displayUUID for desktopPictures stream on " + describe(*screen));
        feed.finish();
        return std::move(stream);
    }
    // The key is the display's UUID, a bar and a second UUID meant to tell streams of one display
    // apart; wallpaperDidChange() finds a display's streams by the part up to the bar.
    const auto token = uuid->uuidString() + "|" + WexBase::UUID().uuidString();
    feed.onTermination([this, token] {
        queue_.async([this, token] {
            logger_->debug("Clearing continuation for " + token);
            WexBase::UnfairLockGuard guard(lock_);
            continuationByToken_.erase(token);
        });
    });
    {
        // Registered before the first delivery is queued, so a wallpaper change in between reaches
        // this stream as well.
        WexBase::UnfairLockGuard guard(lock_);
        continuationByToken_.emplace(token, feed);
    }
    queue_.async([this, screen = *screen, uuid = *uuid, feed] { feed.yield(desktopPicture(screen, uuid)); });
    return std::move(stream);
}

void DesktopPictureProvider::wallpaperDidChange() {
    logger_->debug("Desktop picture changed");
    for (const auto& screen : options_.screens()) {
        const auto uuid = displayUUID(screen);
        if (!uuid) continue;
        {
            // Dropped first, or desktopPicture() would return the old picture from the cache.
            WexBase::UnfairLockGuard guard(lock_);
            cachedImageByUUID_.erase(*uuid);
        }
        const auto picture = desktopPicture(screen, *uuid);
        const auto prefix = uuid->uuidString() + "|";
        std::vector<WexFoundation::AsyncStream<Picture>::Feed> feeds;
        {
            // The matching feeds are copied out so that yield() runs without lock_.
            WexBase::UnfairLockGuard guard(lock_);
            for (const auto& [token, feed] : continuationByToken_) {
                if (token.rfind(prefix, 0) == 0) feeds.push_back(feed);
            }
        }
        for (const auto& feed : feeds) feed.yield(picture);
    }
}

} // namespace WexCore

#pragma once

// The exported object of the lock-screen preview service: the client's
// requests, carried out by its LockScreenUI on the main queue.
//
// GUARANTEES
// - present: the wallpapers of the screens there are now are decoded
//   (WallpaperDecoding.hpp; each one left out is logged), stored in the lock screen and presented; the reply
//   carries the presentation's error or none, and the service goes on either way.
// - dismiss: replies in every case; a failed dismissal ends the process with
//   status 1, 0.1 s later on the main queue.
// - invalidate: never replies; ends the process with status 0, 0.12 s later
//   on the main queue.
// Requests must arrive on the main queue (the server's delivery queue).

#include "services/screen-preview/LockScreenUI.hpp"

#include "WexUI/ScreenPreview/ScreenPreviewAgentProtocol.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace ScreenPreview {

class ScreenPreviewAgentService final : public WexUI::ScreenPreviewAgentProtocol {
public:
    static constexpr std::chrono::milliseconds failedDismissalExitDelay{100};
    static constexpr std::chrono::milliseconds invalidationExitDelay{120};

    struct Options {
        std::shared_ptr<LockScreenFramework> framework;
        // Ends the process with the status.
        std::function<void(int)> exit;
        // Where the delayed ends run. Default: platform::dispatch::mainQueue().
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // The display IDs of the screens now: only their pictures are
        // decoded. Null: every picture is.
        std::function<std::set<std::uint32_t>()> displayIDs{};
    };

    explicit ScreenPreviewAgentService(Options options);

    void presentLockScreenPreview(WallpaperData wallpaperByDisplayID, PresentReply reply) override;
    void dismissLockScreenPreview(std::function<void()> reply) override;
    void invalidateService(std::function<void()> reply) override;

private:
    const platform::log::Logger log_;
    const std::shared_ptr<LockScreenUI> lockScreen_;
    const std::function<void(int)> exit_;
    const platform::dispatch::DispatchQueue mainQueue_;
    const std::function<std::set<std::uint32_t>()> displayIDs_;
};

} // namespace ScreenPreview

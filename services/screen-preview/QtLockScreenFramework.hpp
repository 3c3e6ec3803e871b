#pragma once

// The lock-screen framework on Linux: our own imitation in Qt, in place of a
// system framework that Linux does not have. Its bundle is always present
// and loaded, and it has the modern controller class. The controller records
// its enabled and password-required settings and does nothing with them: the
// preview never calls logind's Lock, the screen saver or any locker. Its
// multi-window controller offers the completion forms only:
//   prepareWindows  one LockScreenPreviewWindow per screen (QScreen), hidden
//   showWindows     shows them
//   hideWindows     closes them and lets them go
// Each completion runs on the main queue after the call returns.
//
// Use on the main queue.

#include "services/screen-preview/LockScreenFramework.hpp"
#include "services/screen-preview/LockScreenPreviewWindow.hpp"

#include "platform/display/DrmDisplays.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace ScreenPreview {

class QtLockScreenFramework final : public LockScreenFramework {
public:
    struct Options {
        // Where the screens' display IDs are read (platform::ui::screens()).
        platform::display::DrmDisplays displays{};
        // The time the windows show. Default: the local time.
        LockScreenPreviewWindow::Clock clock{};
        // Runs with the windows once they are shown.
        std::function<void(const std::vector<LockScreenPreviewWindow*>& windows)> windowsShown{};
    };

    explicit QtLockScreenFramework(Options options);

    bool bundleExists() const override { return true; }
    std::optional<WexBase::DomainError> load() override { return std::nullopt; }
    bool hasClass(const std::string& className) const override;
    std::shared_ptr<LockScreenController> instantiate(const std::string& className) override;

    // The display IDs of the screens now (those that have one).
    std::set<std::uint32_t> displayIDs() const;

    // The settings the last controller made was given (none until given).
    struct Settings {
        std::optional<bool> enabled;
        std::optional<bool> passwordRequired;
    };
    Settings lastControllerSettings() const;

    // What the framework's controllers share with it (QtLockScreenFramework.cpp).
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace ScreenPreview

#pragma once

// Shows the lock-screen framework's windows as a preview on every display,
// with the caller's wallpapers, and hides them again. Every step first checks
// that the framework offers what it is about to use, in a fixed order, and
// completes with the matching error (domain "<vendor prefix>.WexUI")
// instead of calling into it:
//
//   7001 "LoginUIKit framework not found"            no bundle
//   7002 "Error loading LoginUIKit framework"        the bundle does not load (underlying: why)
//   7003 "Error instantiating <class>"               the controller class yields no object
//   7004 "Class <class> is missing required property \"multiWindowController\""
//   7007 "LUI2MultiWindowController doesn't have expected property \"windows\""
//   7006 "LUI2MultiWindowController doesn't have expected presentation methods for current OS"
//   7010 "Window controller not available."          dismissal without a multi-window controller
//   7011 "LUI2MultiWindowController doesn't have expected dismissal method for current OS"
//
// Presenting turns the controller's enabled and password-required settings
// off where it offers them (the Linux framework only records them: it never
// touches the desktop's real locker). Preparing sets each window's level to
// 1000 and its picture: the wallpaper stored for its screen's display ID,
// else the default wallpaper; the stored wallpapers are then cleared.
//
// Use on the main queue; completions run there, once.
//
//   lockScreen->setWallpaperByDisplayID(std::move(wallpapers));
//   lockScreen->present([](std::optional<WexUI::WexUIError> error) { ... });

#include "services/screen-preview/LockScreenFramework.hpp"

#include "WexUI/WexUIError.hpp"

#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ScreenPreview {

class LockScreenUI : public std::enable_shared_from_this<LockScreenUI> {
public:
    using Completion = std::function<void(std::optional<WexUI::WexUIError> error)>;
    using Wallpapers = std::map<std::uint32_t, QImage>;

    static constexpr int kWindowLevel = 1000;

    static std::shared_ptr<LockScreenUI> make(std::shared_ptr<LockScreenFramework> framework);

    void setWallpaperByDisplayID(Wallpapers wallpapers) { wallpaperByDisplayID_ = std::move(wallpapers); }
    const Wallpapers& wallpaperByDisplayID() const { return wallpaperByDisplayID_; }

    void present(Completion completion);
    void dismiss(Completion completion);

    // Whether a preview's controller is held (from presenting until dismissed).
    bool holdsController() const { return controller_ != nullptr; }

private:
    explicit LockScreenUI(std::shared_ptr<LockScreenFramework> framework) : framework_(std::move(framework)) {}

    void prepareWindows(LockScreenMultiWindowController& windows);
    void cleanup();

    std::shared_ptr<LockScreenFramework> framework_;
    Wallpapers wallpaperByDisplayID_;
    std::shared_ptr<LockScreenController> controller_;
    std::weak_ptr<LockScreenMultiWindowController> multiWindowController_;
};

} // namespace ScreenPreview

#pragma once

// The seam between LockScreenUI and the lock-screen framework it drives:
// the framework's bundle, its controller classes, the controller's
// multi-window controller and the windows. Each object says which members it
// responds to, so LockScreenUI checks before it calls, in its fixed order.
// QtLockScreenFramework is the one on Linux; tests use a fake.
//
// Everything here is used on the main queue; completions run there too.

#include "WexBase/Error.hpp"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ScreenPreview {

// The members LockScreenUI asks for by name.
enum class LockScreenMember {
    setEnabled,
    setPasswordRequired,
    multiWindowController,
    windows,
    prepareWindowsWithCompletion,
    showWindowsWithCompletion,
    showWindows,
    hideWindowsWithCompletion,
    hideWindows,
};

class LockScreenWindow {
public:
    virtual ~LockScreenWindow() = default;
    virtual void setLevel(int level) = 0;
    // The display ID of the window's screen; none without a screen or ID.
    virtual std::optional<std::uint32_t> displayID() const = 0;
    // Whether the window's content shows a picture (responds to setImage:).
    virtual bool contentShowsImage() const = 0;
    virtual void setImage(const QImage& image) = 0;
};

class LockScreenMultiWindowController {
public:
    using Completion = std::function<void()>;

    virtual ~LockScreenMultiWindowController() = default;
    virtual bool responds(LockScreenMember member) const = 0;
    virtual std::vector<std::shared_ptr<LockScreenWindow>> windows() = 0;
    virtual void prepareWindows(Completion completion) = 0;
    virtual void showWindows(Completion completion) = 0;
    virtual void showWindows() = 0;
    virtual void hideWindows(Completion completion) = 0;
    virtual void hideWindows() = 0;
};

class LockScreenController {
public:
    virtual ~LockScreenController() = default;
    virtual bool responds(LockScreenMember member) const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setPasswordRequired(bool required) = 0;
    // The controller keeps it; LockScreenUI holds it weakly.
    virtual std::shared_ptr<LockScreenMultiWindowController> multiWindowController() = 0;
};

class LockScreenFramework {
public:
    virtual ~LockScreenFramework() = default;
    // Whether the framework's bundle is present.
    virtual bool bundleExists() const = 0;
    // Loads the bundle; the loading error, or none once loaded.
    virtual std::optional<WexBase::DomainError> load() = 0;
    virtual bool hasClass(const std::string& className) const = 0;
    // A new instance of the class; null when it yields none.
    virtual std::shared_ptr<LockScreenController> instantiate(const std::string& className) = 0;
};

} // namespace ScreenPreview

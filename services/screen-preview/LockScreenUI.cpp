/*
 * Drives one lock-screen preview through the framework interface, from loading the bundle to
 * hiding the windows. present() creates the controller, then lets the window controller prepare
 * its windows, gives them level and picture, and shows them. dismiss() hides them and drops the
 * controller. The controller is owned here while its window controller is held only weakly, so
 * dismiss() works only while something else keeps that one alive. Wallpapers must be set before
 * each present(), because preparing uses them up.
 */
#include "services/screen-preview/LockScreenUI.hpp"

#include "WexUI/Qt/MacOSWallpaper.hpp"

namespace ScreenPreview {

using WexUI::WexUIError;

namespace {

constexpr const char* kModernControllerClass = "LUI2UIController";
constexpr const char* kScreenLockControllerClass = "LUI2ScreenLockController";

} // namespace

std::shared_ptr<LockScreenUI> LockScreenUI::make(std::shared_ptr<LockScreenFramework> framework) {
    // The callbacks rely on weak_from_this(), which needs an object owned by a shared_ptr. The
    // constructor is private to force creation through here, which also rules out make_shared.
    return std::shared_ptr<LockScreenUI>(new LockScreenUI(std::move(framework)));
}

void LockScreenUI::present(Completion completion) {
    if (!framework_->bundleExists()) return completion(WexUIError::errorWithCode(7001, "LoginUIKit framework not found"));
    if (auto failure = framework_->load()) {
        return completion(WexUIError::errorWithCode(7002, "Error loading LoginUIKit framework", std::move(*failure)));
    }

    // The fallback class is not checked with hasClass(); if it is missing too, instantiate()
    // returns null and 7003 names it.
    const std::string className =
        framework_->hasClass(kModernControllerClass) ? kModernControllerClass : kScreenLockControllerClass;
    controller_ = framework_->instantiate(className);
    if (!controller_) return completion(WexUIError::errorWithCode(7003, "Error instantiating " + className));

    if (controller_->responds(LockScreenMember::setEnabled)) controller_->setEnabled(false);
    if (controller_->responds(LockScreenMember::setPasswordRequired)) controller_->setPasswordRequired(false);

    if (!controller_->responds(LockScreenMember::multiWindowController)) {
        return completion(WexUIError::errorWithCode(
            7004, "Class " + className + " is missing required property \"multiWindowController\""));
    }
    const auto windows = controller_->multiWindowController();
    // A null window controller is reported with the same 7007 as one without windows.
    if (!windows || !windows->responds(LockScreenMember::windows)) {
        return completion(
            WexUIError::errorWithCode(7007, "LUI2MultiWindowController doesn't have expected property \"windows\""));
    }
    // Set only after both checks pass, since dismiss() takes a live pointer here to mean there are
    // windows to hide.
    multiWindowController_ = windows;

    if (windows->responds(LockScreenMember::prepareWindowsWithCompletion) &&
        windows->responds(LockScreenMember::showWindowsWithCompletion)) {
        // Both captures are weak: a strong one would let a callback stored by the window
        // controller keep that controller, or this object, alive.
        windows->prepareWindows([weak = weak_from_this(), windows = std::weak_ptr(windows), completion] {
            const auto self = weak.lock();
            const auto controller = windows.lock();
            // Nothing is left to show once this object (or the window controller) is gone.
            if (!self || !controller) return completion(std::nullopt);
            // Level and picture are set between preparing and showing, so the windows already have
            // them when they appear.
            self->prepareWindows(*controller);
            controller->showWindows([completion] { completion(std::nullopt); });
        });
        return;
    }
    if (windows->responds(LockScreenMember::showWindows)) {
        windows->showWindows();
        // This path has no separate prepare step, so the windows are dressed straight after being
        // shown.
        prepareWindows(*windows);
        return completion(std::nullopt);
    }
    completion(WexUIError::errorWithCode(
        7006, "LUI2MultiWindowController doesn't have expected presentation methods for current OS"));
}

void LockScreenUI::prepareWindows(LockScreenMultiWindowController& windows) {
    for (const auto& window : windows.windows()) {
        window->setLevel(kWindowLevel);
        const auto displayID = window->displayID();
        // Such a window still gets its level, but keeps whatever content it has.
        if (!displayID || !window->contentShowsImage()) continue;
        const auto stored = wallpaperByDisplayID_.find(*displayID);
        // With a picture stored only for display 5, windows on displays 5 and 7 get that picture
        // and the default wallpaper respectively.
        window->setImage(stored != wallpaperByDisplayID_.end() ? stored->second : WexUI::macOSWallpaper());
    }
    wallpaperByDisplayID_.clear();
}

void LockScreenUI::dismiss(Completion completion) {
    const auto windows = multiWindowController_.lock();
    if (!windows) return completion(WexUIError::errorWithCode(7010, "Window controller not available."));
    if (windows->responds(LockScreenMember::hideWindowsWithCompletion)) {
        windows->hideWindows([weak = weak_from_this(), completion] {
            // Cleanup runs before the completion, so holdsController() is already false when the
            // caller hears of it. The caller is told even if this object is gone.
            if (const auto self = weak.lock()) self->cleanup();
            completion(std::nullopt);
        });
        return;
    }
    if (windows->responds(LockScreenMember::hideWindows)) {
        windows->hideWindows();
        cleanup();
        return completion(std::nullopt);
    }
    completion(WexUIError::errorWithCode(
        7011, "LUI2MultiWindowController doesn't have expected dismissal method for current OS"));
}

// Once the controller is released and the weak pointer reset, a second dismiss() ends in 7010.
void LockScreenUI::cleanup() {
    controller_.reset();
    multiWindowController_.reset();
}

} // namespace ScreenPreview

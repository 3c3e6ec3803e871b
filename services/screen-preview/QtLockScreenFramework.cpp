/*
 * Implements the lock-screen framework with Qt widgets, one preview window per screen. The
 * framework hands out a controller, which owns a multi-window controller, which owns the windows;
 * releasing the controller therefore takes the windows down with it unless someone else still
 * holds them. Options and recorded settings sit in one shared block that the framework and its
 * controllers all point to. Windows exist only between prepareWindows() and hideWindows(), so
 * preparing has to come before showing.
 */
#include "services/screen-preview/QtLockScreenFramework.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/ScreenList.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QTime>

namespace ScreenPreview {

// Shared ownership lets a controller outlive the framework object, and lets the framework read the
// settings after the controller is gone.
struct QtLockScreenFramework::Shared {
    Options options;
    Settings settings;
};

namespace {

constexpr const char* kControllerClass = "LUI2UIController";

class QtLockScreenWindow final : public LockScreenWindow {
public:
    QtLockScreenWindow(std::unique_ptr<LockScreenPreviewWindow> window, std::optional<std::uint32_t> displayID)
        : window_(std::move(window)), displayID_(displayID) {}

    void setLevel(int level) override { window_->setLevel(level); }
    std::optional<std::uint32_t> displayID() const override { return displayID_; }
    bool contentShowsImage() const override { return true; }
    void setImage(const QImage& image) override { window_->setImage(image); }

    LockScreenPreviewWindow& window() { return *window_; }

private:
    std::unique_ptr<LockScreenPreviewWindow> window_;
    std::optional<std::uint32_t> displayID_;
};

class QtMultiWindowController final : public LockScreenMultiWindowController {
public:
    explicit QtMultiWindowController(std::shared_ptr<QtLockScreenFramework::Shared> shared) : shared_(std::move(shared)) {}

    // Only the variants with a completion are offered, so LockScreenUI takes its prepare-then-show
    // path and the empty showWindows() and hideWindows() overloads are not called by it.
    bool responds(LockScreenMember member) const override {
        switch (member) {
        case LockScreenMember::windows:
        case LockScreenMember::prepareWindowsWithCompletion:
        case LockScreenMember::showWindowsWithCompletion:
        case LockScreenMember::hideWindowsWithCompletion:
            return true;
        default:
            return false;
        }
    }

    // Builds a new vector of base pointers that share ownership of the same windows; changing the
    // vector does not change windows_.
    std::vector<std::shared_ptr<LockScreenWindow>> windows() override { return {windows_.begin(), windows_.end()}; }

    void prepareWindows(Completion completion) override {
        // Preparing again replaces the windows of an earlier round instead of adding to them.
        windows_.clear();
        const auto screens = platform::ui::screens(shared_->options.displays);
        const auto clock = shared_->options.clock ? shared_->options.clock : [] { return QTime::currentTime(); };
        for (QScreen* screen : QGuiApplication::screens()) {
            // Qt screens are matched to the platform's list by name. A screen without a match
            // still gets a window, but LockScreenUI skips its picture, so it shows the time on
            // black.
            std::optional<std::uint32_t> displayID;
            for (const auto& info : screens) {
                if (info.name == screen->name().toStdString()) displayID = info.displayID;
            }
            windows_.push_back(std::make_shared<QtLockScreenWindow>(
                std::make_unique<LockScreenPreviewWindow>(screen, clock), displayID));
        }
        // Posted instead of called here, so the caller's next step does not run nested inside this
        // method.
        platform::dispatch::postToMain(std::move(completion));
    }

    void showWindows(Completion completion) override {
        std::vector<LockScreenPreviewWindow*> shown;
        for (const auto& window : windows_) {
            window->window().show();
            shown.push_back(&window->window());
        }
        // The callback gets raw pointers after every window is shown and before the completion is
        // posted. They stay valid only while the windows live, so they must not be kept past
        // hiding or the next prepare.
        if (shared_->options.windowsShown) shared_->options.windowsShown(shown);
        platform::dispatch::postToMain(std::move(completion));
    }
    void showWindows() override {}

    void hideWindows(Completion completion) override {
        for (const auto& window : windows_) window->window().close();
        windows_.clear();
        platform::dispatch::postToMain(std::move(completion));
    }
    void hideWindows() override {}

private:
    std::shared_ptr<QtLockScreenFramework::Shared> shared_;
    std::vector<std::shared_ptr<QtLockScreenWindow>> windows_;
};

class QtLockScreenController final : public LockScreenController {
public:
    // Members are initialised in declaration order, so shared_ is copied before the argument is
    // moved into the window controller. Declaring windows_ first would leave shared_ null and
    // break setEnabled().
    explicit QtLockScreenController(std::shared_ptr<QtLockScreenFramework::Shared> shared)
        : shared_(shared), windows_(std::make_shared<QtMultiWindowController>(std::move(shared))) {}

    bool responds(LockScreenMember member) const override {
        return member == LockScreenMember::setEnabled || member == LockScreenMember::setPasswordRequired ||
               member == LockScreenMember::multiWindowController;
    }
    // Recorded only: the real locker is never touched.
    void setEnabled(bool enabled) override { shared_->settings.enabled = enabled; }
    void setPasswordRequired(bool required) override { shared_->settings.passwordRequired = required; }
    // LockScreenUI keeps only a weak pointer to this, so windows_ is what keeps the window
    // controller alive during a preview.
    std::shared_ptr<LockScreenMultiWindowController> multiWindowController() override { return windows_; }

private:
    std::shared_ptr<QtLockScreenFramework::Shared> shared_;
    std::shared_ptr<QtMultiWindowController> windows_;
};

} // namespace

QtLockScreenFramework::QtLockScreenFramework(Options options)
    : shared_(std::make_shared<Shared>(Shared{.options = std::move(options), .settings = {}})) {}

bool QtLockScreenFramework::hasClass(const std::string& className) const { return className == kControllerClass; }

std::shared_ptr<LockScreenController> QtLockScreenFramework::instantiate(const std::string& className) {
    if (className != kControllerClass) return nullptr;
    // Each new controller starts from default settings, so nothing recorded by the previous one
    // shows through. An unknown class name returns earlier and leaves the last record untouched.
    shared_->settings = {};
    return std::make_shared<QtLockScreenController>(shared_);
}

// Reads the same screen list as prepareWindows(), so these IDs can serve as wallpaper keys.
// Screens without an ID are left out, and repeated IDs appear once.
std::set<std::uint32_t> QtLockScreenFramework::displayIDs() const {
    std::set<std::uint32_t> ids;
    for (const auto& screen : platform::ui::screens(shared_->options.displays)) {
        if (screen.displayID) ids.insert(*screen.displayID);
    }
    return ids;
}

// Returns a copy, which later controllers do not change.
QtLockScreenFramework::Settings QtLockScreenFramework::lastControllerSettings() const { return shared_->settings; }

} // namespace ScreenPreview

/*
 * Lets a test arrange a lock-screen framework and read back what was done to it. The framework,
 * its controller, the multi-window controller and the windows share one Calls pointer, so the list
 * shows the order of calls across all of them. Tests change the public fields before they present,
 * to take away a class, a member or a result. The completion forms queue their callbacks in the
 * multi-window controller, while the plain forms only record the call.
 */
#pragma once

// A lock-screen framework whose every part can lack a member, recording each
// call that acts (queries such as responds() are not recorded) in one list.
// Completions wait until finish() runs them, as a framework's would.

#include "services/screen-preview/LockScreenFramework.hpp"

#include <QImage>

#include <deque>
#include <set>
#include <string>

namespace ScreenPreview::testing {

using Calls = std::shared_ptr<std::vector<std::string>>;

// Keeps the last level and picture it was given, so a test can check the values as well as the
// calls. An id of nullopt makes a window without a display.
struct FakeWindow final : LockScreenWindow {
    FakeWindow(Calls calls, std::string name, std::optional<std::uint32_t> id, bool showsImage = true)
        : calls(std::move(calls)), name(std::move(name)), id(id), showsImage(showsImage) {}

    void setLevel(int value) override {
        calls->push_back(name + ".setLevel " + std::to_string(value));
        level = value;
    }
    std::optional<std::uint32_t> displayID() const override { return id; }
    bool contentShowsImage() const override { return showsImage; }
    void setImage(const QImage& picture) override {
        calls->push_back(name + ".setImage");
        image = picture;
    }

    Calls calls;
    std::string name;
    std::optional<std::uint32_t> id;
    bool showsImage;
    int level = 0;
    QImage image;
};

struct FakeMultiWindowController final : LockScreenMultiWindowController {
    explicit FakeMultiWindowController(Calls calls) : calls(std::move(calls)) {}

    // Only this answer depends on members. The methods work whatever the set holds, so a caller
    // that uses a member it was told is absent shows up in calls.
    bool responds(LockScreenMember member) const override { return members.count(member) != 0; }
    std::vector<std::shared_ptr<LockScreenWindow>> windows() override {
        calls->push_back("windows");
        return {shown.begin(), shown.end()};
    }
    // The trailing colon in the recorded name tells a completion form from the plain one:
    // "showWindows:" against "showWindows".
    void prepareWindows(Completion completion) override { defer("prepareWindows:", std::move(completion)); }
    void showWindows(Completion completion) override { defer("showWindows:", std::move(completion)); }
    void showWindows() override { calls->push_back("showWindows"); }
    void hideWindows(Completion completion) override { defer("hideWindows:", std::move(completion)); }
    void hideWindows() override { calls->push_back("hideWindows"); }

    // Runs the waiting completions, and those they start, in order.
    void finish() {
        // Each completion leaves the queue before it runs, because it may queue another. If the
        // prepareWindows completion calls showWindows with a completion, that one is appended and
        // run by the same loop.
        while (!pending.empty()) {
            auto next = std::move(pending.front());
            pending.pop_front();
            next();
        }
    }

    void defer(const std::string& call, Completion completion) {
        calls->push_back(call);
        pending.push_back(std::move(completion));
    }

    Calls calls;
    // Both the completion and the plain forms are present by default; tests narrow the set to
    // choose one.
    std::set<LockScreenMember> members{LockScreenMember::windows, LockScreenMember::prepareWindowsWithCompletion,
                                       LockScreenMember::showWindowsWithCompletion, LockScreenMember::showWindows,
                                       LockScreenMember::hideWindowsWithCompletion, LockScreenMember::hideWindows};
    std::vector<std::shared_ptr<FakeWindow>> shown;
    std::deque<Completion> pending;
};

struct FakeController final : LockScreenController {
    FakeController(Calls calls, std::shared_ptr<FakeMultiWindowController> multi)
        : calls(std::move(calls)), multi(std::move(multi)) {}

    bool responds(LockScreenMember member) const override { return members.count(member) != 0; }
    // std::to_string turns the bool into an int, so false is recorded as "setEnabled 0".
    void setEnabled(bool enabled) override { calls->push_back("setEnabled " + std::to_string(enabled)); }
    void setPasswordRequired(bool required) override {
        calls->push_back("setPasswordRequired " + std::to_string(required));
    }
    std::shared_ptr<LockScreenMultiWindowController> multiWindowController() override {
        calls->push_back("multiWindowController");
        return multi;
    }

    Calls calls;
    std::shared_ptr<FakeMultiWindowController> multi;
    std::set<LockScreenMember> members{LockScreenMember::setEnabled, LockScreenMember::setPasswordRequired,
                                       LockScreenMember::multiWindowController};
};

struct FakeLockScreenFramework final : LockScreenFramework {
    // calls is declared before multi and controller and so is set when they copy it; multi
    // likewise comes before controller. Changing the order of the fields would hand them pointers
    // not yet built.
    FakeLockScreenFramework()
        : multi(std::make_shared<FakeMultiWindowController>(calls)),
          controller(std::make_shared<FakeController>(calls, multi)) {}

    bool bundleExists() const override { return bundlePresent; }
    std::optional<WexBase::DomainError> load() override {
        calls->push_back("load");
        return loadError;
    }
    bool hasClass(const std::string& className) const override { return classes.count(className) != 0; }
    std::shared_ptr<LockScreenController> instantiate(const std::string& className) override {
        // Recorded even when nullptr is returned, so a failed attempt is visible. Any class name
        // gives the same controller, whether or not classes holds it.
        calls->push_back("instantiate " + className);
        return instantiates ? controller : nullptr;
    }

    Calls calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeMultiWindowController> multi;
    std::shared_ptr<FakeController> controller;
    bool bundlePresent = true;
    std::optional<WexBase::DomainError> loadError;
    std::set<std::string> classes{"LUI2UIController", "LUI2ScreenLockController"};
    bool instantiates = true;
};

} // namespace ScreenPreview::testing

// LockScreenUI over a fake framework: the order of its checks, the two
// presentation and dismissal forms and the wallpaper each window gets.

#include "services/screen-preview/LockScreenUI.hpp"

#include "services/screen-preview/tests/FakeLockScreenFramework.hpp"

#include "WexUI/Qt/MacOSWallpaper.hpp"
#include "WexUI/WexUIError.hpp"

#include <gtest/gtest.h>

namespace ScreenPreview {
namespace {

using testing::FakeLockScreenFramework;
using testing::FakeWindow;
using Strings = std::vector<std::string>;

// What a completion received.
struct Outcome {
    bool called = false;
    std::optional<WexUI::WexUIError> error;

    LockScreenUI::Completion completion() {
        // The closure points at this Outcome, which must stay in place until the completion has
        // run.
        return [this](std::optional<WexUI::WexUIError> received) {
            EXPECT_FALSE(called) << "completed twice";
            called = true;
            error = std::move(received);
        };
    }
};

// QImage compares by content, so a picture that was copied into a window still equals the one
// built here.
QImage filled(QColor color) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class LockScreenUITest : public ::testing::Test {
protected:
    // Two windows, for displays 71 and 72, in the order the expected call lists rely on.
    void SetUp() override {
        framework_->multi->shown = {first_, second_};
        lockScreen_ = LockScreenUI::make(framework_);
    }

    // Presents and runs the framework's completions; the outcome.
    Outcome presentAndFinish() {
        // finish() runs before the return, so no completion is left pointing at this local.
        Outcome outcome;
        lockScreen_->present(outcome.completion());
        framework_->multi->finish();
        return outcome;
    }

    const Strings& calls() const { return *framework_->calls; }

    // Declared ahead of the windows, whose initializers read its call list.
    std::shared_ptr<FakeLockScreenFramework> framework_ = std::make_shared<FakeLockScreenFramework>();
    std::shared_ptr<FakeWindow> first_ = std::make_shared<FakeWindow>(framework_->calls, "first", 71);
    std::shared_ptr<FakeWindow> second_ = std::make_shared<FakeWindow>(framework_->calls, "second", 72);
    std::shared_ptr<LockScreenUI> lockScreen_;
};

// The calls a presentation makes on the default fake before it chooses between the completion and
// the plain forms. The zeros are false: both settings are turned off.
const Strings kThroughController = {"load", "instantiate LUI2UIController", "setEnabled 0", "setPasswordRequired 0",
                                    "multiWindowController"};

// Takes the first list by value, so the shared constant stays unchanged.
Strings plus(Strings calls, const Strings& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

// Each case spoils the default fake in one respect and expects the exact calls made up to the
// failure. The case with no controller members at all also shows that absent settings are skipped
// without an error: it fails only for multiWindowController, with neither setter recorded.
TEST_F(LockScreenUITest, EachPresentationCheckFailsWithItsErrorAndCallsNothingAfterIt) {
    using Member = LockScreenMember;
    struct Case {
        const char* name;
        std::function<void(FakeLockScreenFramework&)> arrange;
        std::int64_t code;
        std::string message;
        Strings calls;
    };
    const std::vector<Case> cases = {
        {"no bundle", [](auto& f) { f.bundlePresent = false; }, 7001, "LoginUIKit framework not found", {}},
        {"load fails", [](auto& f) { f.loadError = WexBase::DomainError("loader", 4, "no image"); }, 7002,
         "Error loading LoginUIKit framework", {"load"}},
        {"no instance", [](auto& f) { f.instantiates = false; }, 7003, "Error instantiating LUI2UIController",
         {"load", "instantiate LUI2UIController"}},
        {"older class, no instance",
         [](auto& f) {
             // With LUI2UIController not reported, the older class is the one instantiated.
             f.classes = {"LUI2ScreenLockController"};
             f.instantiates = false;
         },
         7003, "Error instantiating LUI2ScreenLockController", {"load", "instantiate LUI2ScreenLockController"}},
        {"no multi-window controller, settings absent",
         [](auto& f) { f.controller->members = {}; }, 7004,
         "Class LUI2UIController is missing required property \"multiWindowController\"",
         {"load", "instantiate LUI2UIController"}},
        {"no multi-window controller, older class",
         [](auto& f) {
             // Neither class is reported here, and the older one is still instantiated: it is the
             // fallback, used without a check that it exists.
             f.classes = {};
             f.controller->members.erase(Member::multiWindowController);
         },
         7004, "Class LUI2ScreenLockController is missing required property \"multiWindowController\"",
         {"load", "instantiate LUI2ScreenLockController", "setEnabled 0", "setPasswordRequired 0"}},
        {"no windows", [](auto& f) { f.multi->members.erase(Member::windows); }, 7007,
         "LUI2MultiWindowController doesn't have expected property \"windows\"", kThroughController},
        {"null multi-window controller", [](auto& f) { f.controller->multi = nullptr; }, 7007,
         "LUI2MultiWindowController doesn't have expected property \"windows\"", kThroughController},
        {"no presentation form", [](auto& f) { f.multi->members = {Member::windows, Member::showWindowsWithCompletion}; },
         7006, "LUI2MultiWindowController doesn't have expected presentation methods for current OS",
         kThroughController},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh fake for each case, since arrange changes it and the call list must start empty.
        auto framework = std::make_shared<FakeLockScreenFramework>();
        test.arrange(*framework);
        const auto lockScreen = LockScreenUI::make(framework);
        Outcome outcome;
        lockScreen->present(outcome.completion());
        // finish() was not run, so these failures must complete inside present() itself.
        ASSERT_TRUE(outcome.called);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), WexUI::WexUIError::domainName());
        EXPECT_EQ(outcome.error->code(), test.code);
        EXPECT_EQ(outcome.error->failureReason(), test.message);
        EXPECT_EQ(*framework->calls, test.calls);
        // Only the load failure wraps another error; the lines below check that it is the loader's
        // own.
        EXPECT_EQ(outcome.error->underlyingError().has_value(), test.code == 7002);
        if (test.code == 7002) {
            EXPECT_EQ(outcome.error->underlyingError()->domain(), "loader");
            EXPECT_EQ(outcome.error->underlyingError()->code(), 4);
        }
        // A failed presentation leaves nothing to dismiss.
        if (test.code != 7006) {
            // 7010 is the error when there is no preview to dismiss. The case with code 7006 is
            // left out of this check.
            Outcome dismissal;
            lockScreen->dismiss(dismissal.completion());
            ASSERT_TRUE(dismissal.error);
            EXPECT_EQ(dismissal.error->code(), 7010);
        }
    }
}

// A presentation here takes two completions: the one for prepareWindows sets up the windows and
// calls showWindows, whose completion sends the reply. A single finish() runs both, because the
// second is queued while the first runs.
TEST_F(LockScreenUITest, TheCompletionFormsPrepareBetweenPrepareAndShowAndReplyOnceShown) {
    Outcome outcome;
    lockScreen_->present(outcome.completion());
    EXPECT_FALSE(outcome.called);
    framework_->multi->finish();
    ASSERT_TRUE(outcome.called);
    EXPECT_FALSE(outcome.error);
    // Each window has its level and picture before "showWindows:", so it never appears without
    // them.
    EXPECT_EQ(calls(), plus(kThroughController, {"prepareWindows:", "windows", "first.setLevel 1000", "first.setImage",
                                                  "second.setLevel 1000", "second.setImage", "showWindows:"}));
    EXPECT_TRUE(lockScreen_->holdsController());

    // Cleared so that the next comparison sees the dismissal's calls alone.
    framework_->calls->clear();
    Outcome dismissal;
    lockScreen_->dismiss(dismissal.completion());
    EXPECT_FALSE(dismissal.called);
    // The controller is held until hiding has completed, not merely been asked for.
    EXPECT_TRUE(lockScreen_->holdsController());
    framework_->multi->finish();
    ASSERT_TRUE(dismissal.called);
    EXPECT_FALSE(dismissal.error);
    EXPECT_EQ(calls(), Strings{"hideWindows:"});
    EXPECT_FALSE(lockScreen_->holdsController());
}

// finish() is not called in this test: the plain forms have no completion to wait for, so
// present() and dismiss() must complete before they return. The windows are set up after
// "showWindows" here, the reverse of the completion forms.
TEST_F(LockScreenUITest, ThePlainFormsShowAndHideBeforeTheyComplete) {
    framework_->multi->members = {LockScreenMember::windows, LockScreenMember::showWindows,
                                  LockScreenMember::hideWindows};
    // Only one of the completion forms does not count.
    framework_->multi->members.insert(LockScreenMember::prepareWindowsWithCompletion);
    Outcome outcome;
    lockScreen_->present(outcome.completion());
    ASSERT_TRUE(outcome.called);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(calls(), plus(kThroughController, {"showWindows", "windows", "first.setLevel 1000", "first.setImage",
                                                  "second.setLevel 1000", "second.setImage"}));

    framework_->calls->clear();
    Outcome dismissal;
    lockScreen_->dismiss(dismissal.completion());
    ASSERT_TRUE(dismissal.called);
    EXPECT_FALSE(dismissal.error);
    EXPECT_EQ(calls(), Strings{"hideWindows"});
    EXPECT_FALSE(lockScreen_->holdsController());
}

// The preview goes up through the plain form, but neither way of hiding is there. The error is
// 7011 instead of 7010, because a preview is held; it stays held, and the empty call list shows
// that the check comes before any call.
TEST_F(LockScreenUITest, ADismissalWithoutAFormFailsAndKeepsThePreview) {
    framework_->multi->members = {LockScreenMember::windows, LockScreenMember::showWindows};
    ASSERT_FALSE(presentAndFinish().error);
    framework_->calls->clear();
    Outcome dismissal;
    lockScreen_->dismiss(dismissal.completion());
    ASSERT_TRUE(dismissal.error);
    EXPECT_EQ(dismissal.error->code(), 7011);
    EXPECT_EQ(dismissal.error->failureReason(),
              "LUI2MultiWindowController doesn't have expected dismissal method for current OS");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(lockScreen_->holdsController());
}

TEST_F(LockScreenUITest, EachWindowGetsItsDisplaysWallpaperOrTheDefault) {
    const QImage red = filled(Qt::red);
    const QImage blue = filled(Qt::blue);
    struct Case {
        const char* name;
        LockScreenUI::Wallpapers wallpapers;
        QImage first;
        QImage second;
    };
    // Display 99 has no window, so its picture goes nowhere, and display 71 falls back to the
    // default.
    const std::vector<Case> cases = {
        {"both", {{71, red}, {72, blue}}, red, blue},
        {"one display missing", {{72, blue}, {99, red}}, WexUI::macOSWallpaper(), blue},
        {"empty", {}, WexUI::macOSWallpaper(), WexUI::macOSWallpaper()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Emptied so that a picture left from the previous case cannot satisfy this one.
        first_->image = {};
        second_->image = {};
        lockScreen_->setWallpaperByDisplayID(test.wallpapers);
        ASSERT_FALSE(presentAndFinish().error);
        EXPECT_EQ(first_->image, test.first);
        EXPECT_EQ(second_->image, test.second);
        // Presenting uses the stored pictures up, so each presentation needs its own set.
        EXPECT_TRUE(lockScreen_->wallpaperByDisplayID().empty());
    }
    // Were the default null, it would equal the emptied image of a window that was never given
    // one, and the cases above would prove nothing.
    EXPECT_FALSE(WexUI::macOSWallpaper().isNull());
}

TEST_F(LockScreenUITest, WindowsWithoutADisplayIDOrPictureContentGetOnlyTheirLevel) {
    const auto screenless = std::make_shared<FakeWindow>(framework_->calls, "screenless", std::nullopt);
    // Its display has a wallpaper below, yet its content shows no image, so setImage must not be
    // called on it.
    const auto plain = std::make_shared<FakeWindow>(framework_->calls, "plain", 71, false);
    framework_->multi->shown = {screenless, plain};
    lockScreen_->setWallpaperByDisplayID({{71, filled(Qt::red)}});
    ASSERT_FALSE(presentAndFinish().error);
    EXPECT_EQ(calls(), plus(kThroughController, {"prepareWindows:", "windows", "screenless.setLevel 1000",
                                                  "plain.setLevel 1000", "showWindows:"}));
    // The pictures are dropped even though no window took the red one.
    EXPECT_TRUE(lockScreen_->wallpaperByDisplayID().empty());
}

// The object goes while the prepareWindows completion is still queued in the fake. When that runs,
// it must neither ask for the windows nor show them, but it still completes, without an error, so
// that whoever waits for the reply gets one.
TEST_F(LockScreenUITest, APresentationWhoseObjectWentCompletesWithoutTouchingTheWindows) {
    Outcome outcome;
    lockScreen_->present(outcome.completion());
    lockScreen_.reset();
    framework_->multi->finish();
    ASSERT_TRUE(outcome.called);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(calls(), plus(kThroughController, {"prepareWindows:"}));
}

} // namespace
} // namespace ScreenPreview

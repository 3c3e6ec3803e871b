/*
 * Lets a test drive an update centre by hand. A test builds one with makeCenter, calls it through
 * onMain, plays the part of the backend, the user or the clock through the members below, and
 * drains before it reads a result. The centre keeps a closure over the fixture and a plain pointer
 * to its notification centre, so it must not be used after the test body ends.
 */
#pragma once

// The update centre over an in-memory backend: both defaults suites in a
// temporary folder, the main queue on a manual clock, a notification centre
// of the test's own, a scripted alert presenter and the log lines recorded.

#include "software-update/InMemoryUpdateBackend.hpp"
#include "software-update/WexSoftwareUpdateCenter.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace SoftwareUpdateTesting {

class CenterTest : public ::testing::Test {
protected:
    CenterTest() { WexFoundation::DiskLog::flush(); }
    ~CenterTest() override { drain(); }

    // Reads the backend member at the time of the call, so a test may replace that member first
    // and the next centre takes the new one. The build number 1234 comes back in the release notes
    // link as build=1234.
    std::shared_ptr<WexSoftwareUpdate::WexSoftwareUpdateCenter> makeCenter(
        std::shared_ptr<WexSoftwareUpdate::UpdateBackend> withBackend = nullptr) {
        return WexSoftwareUpdate::WexSoftwareUpdateCenter::make(
            {.backend = withBackend ? withBackend : backend,
             .standardDefaults = standard,
             .groupDefaults = group,
             .alerts = alerts,
             .isAnalyticsEnabled = [this] { return analyticsEnabled.load(); },
             .buildNumber = 1234,
             .notificationCenter = &notifications});
    }

    // The centre's calls run on the main queue, as the settings application makes them.
    template <class F>
    auto onMain(F&& work) {
        return platform::dispatch::mainQueue().sync(std::forward<F>(work));
    }
    // The first sync waits behind the work already queued, the second behind tasks which that work
    // queued in turn. Work nested deeper than that needs another drain.
    void drain() {
        platform::dispatch::mainQueue().sync([] {});
        platform::dispatch::mainQueue().sync([] {});
    }

    // Counts the availability notifications, checking their object.
    WexBase::Cancellable countPosts(const std::shared_ptr<WexSoftwareUpdate::WexSoftwareUpdateCenter>& center) {
        // The pointer form of any_cast gives null for another type, so a wrong object fails the
        // expectation instead of throwing. The observer holds the centre, and the caller must keep
        // the returned token for as long as it wants posts counted.
        return notifications.addObserver(
            WexSoftwareUpdate::WexSoftwareUpdateCenter::updateAvailabilityDidChangeNotification(), nullptr, std::nullopt,
            [this, center](const platform::dispatch::Notification& notification) {
                const auto* object = std::any_cast<std::shared_ptr<WexSoftwareUpdate::WexSoftwareUpdateCenter>>(&notification.object);
                EXPECT_TRUE(object && *object == center);
                ++posts;
            });
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> standard = platform::defaults::Defaults::open("standard", folder.path());
    std::shared_ptr<platform::defaults::Defaults> group = platform::defaults::Defaults::open("group", folder.path());
    platform::dispatch::ManualClock clock;
    // The queue holds a pointer to the clock, so the clock is declared above and is destroyed
    // after this override.
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(
            std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}));
    platform::dispatch::NotificationCenter notifications;
    std::shared_ptr<WexSoftwareUpdate::InMemoryUpdateBackend> backend = std::make_shared<WexSoftwareUpdate::InMemoryUpdateBackend>();
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::atomic<bool> analyticsEnabled{false};
    std::atomic<int> posts{0};
    WexTesting::LogLines logs{[] { WexFoundation::DiskLog::flush(); }};
};

} // namespace SoftwareUpdateTesting

/*
 * Tests the step that lists removed devices and brings one back. The fixture stores records in a
 * registry, marks them as ignored and puts a flow at the step; restoreDevice() then clears the
 * mark and, for a mobile device, also asks a helper for a refresh. LateHelper holds that refresh
 * until the test answers, which makes the state in between observable. Step and flow state is
 * mostly read on the main queue, and tests poll isLoading() there to learn that a restore has
 * ended.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIgnoredDevicesStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"

#include "WexFoundation/Registry/tests/DeviceRegistryFixture.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"

#include "platform/dispatch/ProcessThreads.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using Wexlo::DeviceEnrollmentFlow;
using Wexlo::DeviceEnrollmentIgnoredDevicesStep;
using Wexlo::DeviceEnrollmentType;
using WexFoundation::DeviceDescription;
using WexFoundation::DeviceKind;

// Starts from a headset record and overrides kind and marketing name, so one builder serves all
// kinds. `address` fills the last of six bytes and keeps the records of a test apart. Despite its
// name it marks nothing as removed; store() does that.
DeviceDescription removed(std::string id, DeviceKind kind, std::string name, std::optional<std::string> marketingName,
                          std::uint8_t address) {
    auto record = WexFoundation::RegistryTesting::registryHeadset(std::move(id), WexBase::Data{0x10, 0, 0, 0, 0, address},
                                                                   std::move(name), "Device1,8202", std::nullopt);
    record.kind = kind;
    record.marketingName = std::move(marketingName);
    return record;
}

// A helper whose refresh answers when the test lets it, with an error or not.
class LateHelper {
public:
    // Blocks the calling thread until answer() is called. The call is noted before the wait, so a
    // test can see that the refresh has started while it is still pending.
    void restore(const std::string& id) {
        std::unique_lock lock(mutex_);
        calls_.push_back(id);
        changed_.notify_all();
        // The predicate also covers an answer given before this call. Nothing resets the flag, so
        // later calls return at once, and a test that needs another pending refresh must install a
        // new helper.
        changed_.wait(lock, [&] { return answered_; });
        // The failure leaves as an exception, and its text is what the alert is later expected to
        // show.
        if (failure_) throw std::runtime_error(*failure_);
    }
    void answer(std::optional<std::string> failure) {
        const std::lock_guard lock(mutex_);
        // Stored under the same lock as the flag, so a restore that wakes up sees the failure that
        // belongs to its answer.
        failure_ = std::move(failure);
        answered_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::optional<std::string> failure_;
    bool answered_ = false;
};

class RemovedDevicesTest : public WexFoundation::RegistryTesting::RegistryTest {
protected:
    RemovedDevicesTest() {
        registry = makeRegistry();
        services->storage = registry;
        services->alerts = alerts;
        useHelper(std::make_shared<LateHelper>());
    }
    ~RemovedDevicesTest() override {
        // Releases a refresh that a test left waiting, which would otherwise block its thread for
        // good. Only then is the main queue drained, so that work queued there can run before the
        // members go.
        helper->answer(std::nullopt);
        drainMain();
    }

    // Set before a flow is made: the step takes the function when a restore starts.
    void useHelper(std::shared_ptr<LateHelper> late) {
        helper = std::move(late);
        // Captures from the member, because the parameter has just been moved from. The function
        // owns its helper, so installing another one does not pull it away from a refresh still
        // running.
        services->restoreMobileDevice = [late = helper](const std::string& id, const auto&) { late->restore(id); };
    }

    void store(const std::vector<DeviceDescription>& records) {
        registry->setDevices(records);
        // The devices are stored first, then each is marked by identifier and address.
        for (const auto& record : records) registry->setDeviceIgnored(true, record.id, record.address, true);
    }

    std::vector<std::string> listedIDs(const DeviceEnrollmentType& type) {
        // nullopt makes the step read its list from the registry; a vector passed here would be
        // taken as the list itself.
        const DeviceEnrollmentIgnoredDevicesStep step(type, std::nullopt, services);
        std::vector<std::string> ids;
        for (const auto& device : step.ignoredDevices()) ids.push_back(device.id);
        return ids;
    }

    // A flow whose current step lists the removed devices of `type`.
    std::shared_ptr<DeviceEnrollmentFlow> flowAtRemovedDevices(const DeviceEnrollmentType& type) {
        return platform::dispatch::mainQueue().sync([&] {
            auto flow = DeviceEnrollmentFlow::make(services, platform::dispatch::mainQueue());
            // The selection has to be set before go(), because the step takes its kind from the
            // chooser when it is built. Without it the step would list headsets.
            std::dynamic_pointer_cast<Wexlo::DeviceEnrollmentIntroStep>(flow->steps().front())->setSelectedType(type);
            flow->go(DeviceEnrollmentIgnoredDevicesStep::stepID());
            return flow;
        });
    }

    std::shared_ptr<DeviceEnrollmentIgnoredDevicesStep> removedStep(const std::shared_ptr<DeviceEnrollmentFlow>& flow) {
        return platform::dispatch::mainQueue().sync(
            [&] { return std::dynamic_pointer_cast<DeviceEnrollmentIgnoredDevicesStep>(flow->step()); });
    }

    std::shared_ptr<WexFoundation::RegistryTesting::Registry> registry;
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<Wexlo::DeviceEnrollmentServices> services = std::make_shared<Wexlo::DeviceEnrollmentServices>();
    std::shared_ptr<LateHelper> helper;
};

TEST_F(RemovedDevicesTest, ListedByNameAsAFileBrowserOrdersThemEqualNamesInStoredOrder) {
    store({removed("TEN", DeviceKind::headset, "Name 10", "Solo", 1), removed("TWO", DeviceKind::headset, "Name 2", "Solo", 2),
           removed("SAME-A", DeviceKind::headset, "Buds", "Solo", 3), removed("PHONE", DeviceKind::mobile, "Name 1", std::nullopt, 4),
           removed("SAME-B", DeviceKind::headset, "buds", "Solo", 5)});
    // Unmarks SAME-A and marks it again, making it the most recently removed. It must still come
    // before SAME-B, as stored order and not removal order decides between equal names.
    registry->setDeviceIgnored(false, "SAME-A", std::nullopt, true);
    registry->setDeviceIgnored(true, "SAME-A", std::nullopt, true);
    // "Buds" and "buds" count as equal, and digits compare as numbers: "Name 2" comes before "Name
    // 10", where a comparison by character would swap them.
    EXPECT_EQ(listedIDs(DeviceEnrollmentType::firstPartyHeadset()), (std::vector<std::string>{"SAME-A", "SAME-B", "TWO", "TEN"}));
    EXPECT_EQ(listedIDs(DeviceEnrollmentType::mobile()), (std::vector<std::string>{"PHONE"}));
    EXPECT_TRUE(listedIDs(DeviceEnrollmentType::accessory()).empty());

    // A custom name decides the place and is the name shown.
    registry->setCustomName("Alpha", registry->devices()[0]);
    DeviceEnrollmentIgnoredDevicesStep step(DeviceEnrollmentType::firstPartyHeadset(), std::nullopt, services);
    EXPECT_EQ(step.ignoredDevices().front().id, "TEN");
    EXPECT_EQ(step.displayName(step.ignoredDevices().front()), "Alpha");
    EXPECT_TRUE(step.needsToRun({}));
    // No Mac is stored, so its list is empty and the step need not run.
    EXPECT_FALSE(DeviceEnrollmentIgnoredDevicesStep(DeviceEnrollmentType::mac(), std::nullopt, services).needsToRun({}));
}

TEST_F(RemovedDevicesTest, TextsAndButtons) {
    // An empty list is passed in, so the texts are shown not to depend on any device.
    const DeviceEnrollmentIgnoredDevicesStep step(DeviceEnrollmentType::mobile(), std::vector<DeviceDescription>{}, services);
    EXPECT_EQ(step.title(), "Removed Devices");
    EXPECT_EQ(step.subtitle(), "Select a device to add it back to Wexlo, or pair a new device instead.");
    EXPECT_EQ(step.defaultButtonTitle(), "Pair a New Device");
    EXPECT_EQ(step.tertiaryButtonTitle(), "Back");
    EXPECT_TRUE(step.wantsSafeAreaBackdrop());
    EXPECT_EQ(step.secondaryButtonTitle(), std::nullopt);
}

// A Mac comes back through the registry alone: the flow ends at once.
TEST_F(RemovedDevicesTest, ARestoredMacFinishesAtOnceWithoutTheHelper) {
    const auto mac = removed("MAC", DeviceKind::mac, "Studio", std::nullopt, 7);
    store({mac});
    const auto flow = flowAtRemovedDevices(DeviceEnrollmentType::mac());
    const auto step = removedStep(flow);
    ASSERT_TRUE(step);
    // Nothing is awaited after this call: for a Mac the mark is cleared and the flow ended before
    // restoreDevice() returns.
    platform::dispatch::mainQueue().sync([&] { step->restoreDevice(step->ignoredDevices().front()); });
    EXPECT_FALSE(registry->isIgnoredDevice(mac));
    EXPECT_TRUE(platform::dispatch::mainQueue().sync([&] { return flow->isFinished(); }));
    EXPECT_TRUE(helper->calls().empty());
    EXPECT_EQ(step->ignoredDevices().size(), 1u) << "the list stays as read at creation";
}

TEST_F(RemovedDevicesTest, APhoneRestoresThroughTheHelperRowsDisabledMeanwhile) {
    struct Case {
        const char* name;
        std::optional<std::string> failure;
        bool goBackFirst;
        std::size_t alerts;
        bool finished;
    };
    // The last two rows fail alike and differ only in whether the user has left the step. The
    // alert appears only while the step is still current, and in neither row does the flow finish.
    const Case cases[] = {
        {"success", std::nullopt, false, 0, true},
        {"failure while current", "The device is locked.", false, 1, false},
        {"failure after Back", "The device is locked.", true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A helper stays answered once it has replied, so each case needs a new one to hold its
        // refresh open.
        useHelper(std::make_shared<LateHelper>());
        alerts->dismissAll();
        const auto before = alerts->presented().size();
        const auto phone = removed("PHONE", DeviceKind::mobile, "Phone", "iPhone", 8);
        const auto other = removed("OTHER", DeviceKind::mobile, "Other", "iPhone", 9);
        store({phone, other});
        const auto flow = flowAtRemovedDevices(DeviceEnrollmentType::mobile());
        const auto step = removedStep(flow);
        ASSERT_TRUE(step);
        const auto main = platform::dispatch::mainQueue();
        main.sync([&] { step->restoreDevice(phone); });
        // The refresh starts away from the main queue, so its arrival is awaited before the state
        // in between is checked.
        ASSERT_TRUE(WexTesting::waitUntil([&] { return helper->calls().size() == 1; }));
        EXPECT_FALSE(registry->isIgnoredDevice(phone)) << "unmarked before the helper answers";
        main.sync([&] {
            EXPECT_EQ(step->restoringDeviceID(), "PHONE");
            EXPECT_TRUE(step->isLoading());
            step->restoreDevice(other);   // ignored while one runs
        });
        // The second request was dropped and not queued: this device is still marked, and the
        // helper's call list at the end holds "PHONE" alone.
        EXPECT_TRUE(registry->isIgnoredDevice(other));
        // Leaves the step before the failure arrives, so the restore has to end cleanly for a step
        // no longer shown.
        if (c.goBackFirst) step->performTertiaryAction({});
        helper->answer(c.failure);
        // Loading ends after success and failure alike, which makes it the one signal that suits
        // all three cases.
        ASSERT_TRUE(WexTesting::waitUntil([&] { return !main.sync([&] { return step->isLoading(); }); }));
        main.sync([&] {
            EXPECT_EQ(step->restoringDeviceID(), std::nullopt);
            EXPECT_EQ(flow->isFinished(), c.finished);
            if (c.goBackFirst) EXPECT_EQ(flow->step(), flow->steps().front());
        });
        EXPECT_EQ(alerts->presented().size() - before, c.alerts);
        if (c.alerts) EXPECT_EQ(alerts->presented().back().messageText, *c.failure);
        EXPECT_EQ(helper->calls(), (std::vector<std::string>{"PHONE"}));
        // A failed refresh keeps the device restored: the restore succeeded.
        EXPECT_FALSE(registry->isIgnoredDevice(phone));
    }
}

// The refresh runs on the queue the services give (a runtime's threads own
// it), and their stop waits for it.
TEST_F(RemovedDevicesTest, TheRefreshRunsOnTheQueueTheServicesGive) {
    platform::dispatch::ProcessThreads threads;
    const auto restores = threads.makeQueue("Restores");
    services->restoreQueue = restores;
    WexTesting::Inbox<bool> ranOnQueue;
    // Records from inside the refresh whether the given queue is the current one; seen from the
    // test's thread, this could not be told.
    services->restoreMobileDevice = [&](const std::string&, const auto&) { ranOnQueue.push(restores.isCurrent()); };
    const auto phone = removed("PHONE", DeviceKind::mobile, "Phone", "iPhone", 8);
    store({phone});
    const auto flow = flowAtRemovedDevices(DeviceEnrollmentType::mobile());
    const auto step = removedStep(flow);
    ASSERT_TRUE(step);
    platform::dispatch::mainQueue().sync([&] { step->restoreDevice(phone); });
    EXPECT_EQ(ranOnQueue.waitFor(1), std::vector<bool>{true});
    threads.stop();
    // Loading is cleared through the main queue, so its end is still polled after the threads have
    // stopped.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return !platform::dispatch::mainQueue().sync([&] { return step->isLoading(); }); }));
}

// Through the device-actions client to a helper that answers late: the rows
// stay disabled until it does, then the flow ends.
TEST_F(RemovedDevicesTest, APhoneRestoredThroughTheHelpersDeviceActions) {
    const auto fake = std::make_shared<WexUI::FakeHelper>();
    const auto client = std::make_shared<WexUI::DeviceActionsClient>(fake, platform::dispatch::mainQueue(),
                                                                     WexUI::DeviceActionsClient::Options{});
    // Takes the place of the fixture's LateHelper, so the call passes through the real client to
    // the fake helper.
    services->restoreMobileDevice = Wexlo::restoringThrough(client);
    // Set before the restore starts, so the answer is held back and the loading state can be read
    // without a race.
    fake->setAnswer(WexUI::FakeHelper::Answer::late);
    const auto phone = removed("PHONE", DeviceKind::mobile, "Phone", "iPhone", 8);
    store({phone});
    const auto flow = flowAtRemovedDevices(DeviceEnrollmentType::mobile());
    const auto step = removedStep(flow);
    ASSERT_TRUE(step);
    const auto main = platform::dispatch::mainQueue();
    main.sync([&] { step->restoreDevice(phone); });
    EXPECT_EQ(fake->calls().waitFor(1), (std::vector<std::string>{"restoreMobileDevice"}));
    // Both values are read in one visit to the main queue, so no change can come between them.
    EXPECT_TRUE(main.sync([&] { return step->isLoading() && step->restoringDeviceID() == "PHONE"; }));
    fake->releaseLateAnswers();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return main.sync([&] { return !step->isLoading(); }); }));
    EXPECT_TRUE(main.sync([&] { return flow->isFinished(); }));
    EXPECT_TRUE(alerts->presented().empty());
}

} // namespace

/*
 * Checks how the hub lists devices, finds the default ones, and turns changes of the system object
 * into notifications. Three simulated devices exist before the hub is built: one with outputs, one
 * with inputs and an aggregate with both. Queries read the simulated system through the shared
 * pool, so results can be compared by pointer. For changes, a test alters the system, fires an
 * address on the system object, and inspects what the fixture recorded; altering the system alone
 * announces nothing.
 */
#include "audio/CoreAudioHub.hpp"
#include "audio/tests/AudioTestFixture.hpp"

#include "platform/log/Logger.hpp"

#include <any>
#include <mutex>
#include <string>
#include <vector>

namespace WexAudio::testing {
namespace {

class CoreAudioHubTest : public AudioLayerTest {
protected:
    // Reduces devices to their ids and keeps their order, so list comparisons also check the
    // order.
    std::vector<ObjectID> ids(const std::vector<std::shared_ptr<AudioDevice>>& devices) {
        std::vector<ObjectID> result;
        for (const auto& device : devices) result.push_back(device->id());
        return result;
    }

    ObjectID speakers_ = system_->addDevice({.uid = "speakers", .name = "Speakers", .outputChannels = 2});
    ObjectID microphone_ = system_->addDevice({.uid = "mic", .name = "Mic", .inputChannels = 1});
    ObjectID aggregate_ = system_->addDevice(
        {.uid = "agg", .classID = fourCharCode("aagg"), .outputChannels = 2, .inputChannels = 2});
    // Declared last, so the three devices are already there when the hub takes its first list;
    // later arrivals and departures are measured against that list.
    CoreAudioHub hub_{{.pool = pool_}};
};

TEST_F(CoreAudioHubTest, ListsFilterByDirectionAndKeepTheSystemsOrder) {
    EXPECT_EQ(ids(hub_.allDevices()), (std::vector<ObjectID>{speakers_, microphone_, aggregate_}));
    // The aggregate has channels in both directions and therefore belongs to this list and to the
    // input list.
    EXPECT_EQ(ids(hub_.allOutputDevices()), (std::vector<ObjectID>{speakers_, aggregate_}));
    EXPECT_EQ(ids(hub_.allInputDevices()), (std::vector<ObjectID>{microphone_, aggregate_}));
    EXPECT_EQ(ids(hub_.hardware().allKnownDevices()), ids(hub_.allDevices()));
    // Compares pointers: looking up by uid has to give the pool's own object, not a second one for
    // the same id.
    EXPECT_EQ(hub_.device("mic"), pool_->get(microphone_));
    EXPECT_EQ(hub_.device("nobody"), nullptr);

    EXPECT_EQ(hub_.defaultOutputDevice(), nullptr);
    ASSERT_TRUE(hub_.device("speakers")->setDefaultDevice(selector::kDefaultOutput));
    hub_.device("speakers")->setIsDefaultSystemOutputDevice(false);  // any value makes it the default
    // Both defaults now name the speakers, and the pool makes them the same object.
    EXPECT_EQ(hub_.defaultSystemOutputDevice(), hub_.defaultOutputDevice());
    EXPECT_TRUE(hub_.defaultOutputDevice()->isDefaultSystemOutputDevice());

    // A failed read of the device list has to come out as an empty list, not as an exception.
    system_->failReads(platform::audio::kSystemObject, {selector::kDevices}, platform::audio::AudioObjectError::Code::badObject);
    EXPECT_TRUE(hub_.allDevices().empty());
}

// Without a default device the system names the unknown object: no device,
// and no failed read of that object's class in the log.
TEST_F(CoreAudioHubTest, NoDefaultDeviceIsNoDeviceAndNoFailedRead) {
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        // Log entries can come from other threads, so the list needs a lock.
        const std::lock_guard lock(mutex);
        if (entry.message.starts_with("Unable to")) lines.emplace_back(entry.message);
    });
    EXPECT_EQ(hub_.defaultInputDevice(), nullptr);
    EXPECT_EQ(hub_.defaultOutputDevice(), nullptr);
    EXPECT_EQ(hub_.defaultSystemOutputDevice(), nullptr);
    // The sink refers to the two locals above, so it is taken out before they go.
    platform::log::setSinkForTesting({});
    const std::lock_guard lock(mutex);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(CoreAudioHubTest, OnlyTheFirstChangedAddressOfTheSystemObjectCounts) {
    struct Case {
        std::vector<PropertyAddress> changed;
        std::vector<std::string> names;
    };
    // An address counts only in first place. With the output first and the input second, only the
    // output is announced; with kDevices first, the kOwnedObjects behind it is ignored, although
    // alone it announces a changed list.
    for (const auto& [changed, names] : std::vector<Case>{
             {{{selector::kDefaultOutput}, {selector::kDefaultInput}}, {CoreAudioHub::defaultOutputDeviceChanged}},
             {{{selector::kDefaultInput}}, {CoreAudioHub::defaultInputDeviceChanged}},
             {{{selector::kDefaultSystemOutput}}, {CoreAudioHub::defaultSystemOutputDeviceChanged}},
             {{{selector::kDevices}, {selector::kOwnedObjects}}, {}},
             {{{selector::kOwnedObjects}}, {CoreAudioHub::deviceListChanged}},
         }) {
        // Each case starts with an empty record, so a notification from the previous one cannot
        // satisfy it.
        forgetPosted();
        system_->fire(platform::audio::kSystemObject, changed);
        EXPECT_EQ(postedNames(), names);
        for (const auto& notification : posted()) EXPECT_EQ(notification.sender, &hub_.hardware());
    }
    // The 'ownd' without a change reports two empty lists.
    const auto change = std::any_cast<AudioDeviceListChange>(posted().back().object);
    EXPECT_TRUE(change.addedDevices.empty());
    EXPECT_TRUE(change.removedDevices.empty());
}

TEST_F(CoreAudioHubTest, ArrivingAndLeavingDevicesUpdateTheKnownList) {
    const ObjectID headset = system_->addDevice({.uid = "headset", .outputChannels = 2, .inputChannels = 1});
    system_->fire(platform::audio::kSystemObject, {{selector::kOwnedObjects}});
    // Exactly one notification, although the record was not cleared after addDevice: it is the
    // fired event that makes the hub compare the lists.
    ASSERT_EQ(postedNames(), std::vector<std::string>{CoreAudioHub::deviceListChanged});
    auto change = std::any_cast<AudioDeviceListChange>(posted().back().object);
    ASSERT_EQ(ids(change.addedDevices), std::vector<ObjectID>{headset});
    EXPECT_TRUE(change.removedDevices.empty());
    EXPECT_EQ(change.addedDevices[0], pool_->get(headset));  // already in the pool and listening
    EXPECT_TRUE(change.addedDevices[0]->isRegisteredForNotifications());
    // A new device joins the end of the known list.
    EXPECT_EQ(ids(hub_.hardware().allKnownDevices()).back(), headset);

    system_->removeObject(speakers_);
    forgetPosted();
    system_->fire(platform::audio::kSystemObject, {{selector::kOwnedObjects}});
    change = std::any_cast<AudioDeviceListChange>(posted().back().object);
    EXPECT_TRUE(change.addedDevices.empty());
    // The removed device still answers with its id after its object has left the system, so a
    // receiver can tell which one went.
    EXPECT_EQ(ids(change.removedDevices), std::vector<ObjectID>{speakers_});
    // The speakers drop out, and the others keep their order with the headset last.
    EXPECT_EQ(ids(hub_.hardware().allKnownDevices()), (std::vector<ObjectID>{microphone_, aggregate_, headset}));
}

} // namespace
} // namespace WexAudio::testing

/*
 * Checks how audio object IDs become shared AudioDevice objects, how those read and write
 * properties, and which notifications a property change leads to. The tests script an object
 * system through system_, look devices up through pool_, and then compare getter results or the
 * notifications collected by posted(). Changes enter through fire(), and delayed work runs when
 * advance() moves the test's time. Several tests run a table of cases against one device, so a
 * value or failure set for one row stays until the next row replaces it. The last test needs no
 * fixture and checks the transport and scope conversion tables.
 */
#include "audio/AudioDevice.hpp"
#include "audio/AudioStream.hpp"
#include "audio/TransportType.hpp"
#include "audio/tests/AudioTestFixture.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "platform/log/Logger.hpp"

#include <any>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

namespace WexAudio::testing {
namespace {

using AudioObjectLayer = AudioLayerTest;

// Eight lookups race for the same ID and must end up sharing one object. The device and the
// listener are checked separately: equal pointers prove the first, a single posted name per fired
// change the second.
TEST_F(AudioObjectLayer, OneObjectAndOneListenerPerIDAlsoFromManyThreads) {
    const ObjectID id = system_->addDevice({.uid = "a", .name = "A", .outputChannels = 2});
    // Sized before the threads start, so no slot moves while they run, and each thread assigns a
    // slot of its own without a lock.
    std::vector<std::shared_ptr<AudioDevice>> devices(8);
    std::vector<std::thread> threads;
    // `device` is a reference to a slot, so capturing it by reference reaches that slot and not a
    // loop variable that has gone out of scope.
    for (auto& device : devices) threads.emplace_back([&] { device = pool_->device(id); });
    for (auto& thread : threads) thread.join();
    ASSERT_NE(devices[0], nullptr);
    for (const auto& device : devices) EXPECT_EQ(device.get(), devices[0].get());
    EXPECT_EQ(pool_->device(id), devices[0]);

    system_->fire(id, {{selector::kName}});
    // A second listener on the same object would add a second copy of this name.
    EXPECT_EQ(postedNames(), std::vector<std::string>{CoreAudioHub::deviceNameDidChange});
    {
        // The copy holds a shared_ptr to the device. The inner block ends its life early;
        // otherwise it would still be a holder when the test expects the entry to be gone.
        const auto notification = posted().front();
        EXPECT_EQ(notification.sender, devices[0].get());
        EXPECT_EQ(std::any_cast<std::shared_ptr<AudioDevice>>(notification.object), devices[0]);
    }

    // Once the last holder lets go (the recorded notification held it too)
    // the entry is gone, and a callback posts nothing.
    forgetPosted();
    devices.clear();
    // get() answers null here although the object still exists in system_, so it looks up without
    // creating, unlike device().
    EXPECT_EQ(pool_->get(id), nullptr);
    system_->fire(id, {{selector::kName}});
    EXPECT_TRUE(posted().empty());
}

// Runs device() over class codes that do and do not stand for devices. The last row has a device
// class whose class read fails, and it must give null just as a stream's class does.
TEST_F(AudioObjectLayer, OnlyDeviceClassesMakeDevices) {
    struct Case {
        platform::audio::FourCharCode classID;
        bool failRead;
        bool device;
    };
    for (const auto& [classID, failRead, isDevice] : std::vector<Case>{
             {fourCharCode("adev"), false, true},
             {fourCharCode("aagg"), false, true},
             {fourCharCode("edev"), false, true},
             {fourCharCode("astr"), false, false},
             {fourCharCode("adev"), true, false},
         }) {
        const ObjectID id = system_->addObject(classID);
        // Has to be set before the lookup below, because the class is read while the device is
        // being made.
        if (failRead) system_->failReads(id, {selector::kClass}, platform::audio::AudioObjectError::Code::badObject);
        const auto device = pool_->device(id);
        EXPECT_EQ(device != nullptr, isDevice) << platform::audio::fourCharCodeText(classID) << failRead;
        if (!device) {
            // A refused lookup must not leave an entry behind in the pool.
            EXPECT_EQ(pool_->get(id), nullptr);
        }
    }
}

TEST_F(AudioObjectLayer, DeviceReadsAnswerTheirFallbacks) {
    // The object gets a class and a fixed ID but no other properties, so each getter below shows
    // its answer for a missing value. The fixed 73 lets the description be compared as a literal.
    const ObjectID plain = system_->addObject(fourCharCode("adev"), 73);
    const auto anonymous = pool_->device(plain);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(anonymous->description(), "<Unknown Device Name> (73)");
    EXPECT_EQ(anonymous->transportType(), std::nullopt);
    EXPECT_EQ(anonymous->uid(), std::nullopt);
    // A missing channel count comes back as 0, whereas the other getters here answer nullopt.
    EXPECT_EQ(anonymous->channels(Scope::output), 0U);
    EXPECT_EQ(anonymous->isMuted(0, Scope::output), std::nullopt);

    // The transport code is present but not a known one, which gives TransportType::unknown; an
    // absent transport gave nullopt above. The two cases must stay distinguishable.
    const ObjectID id = system_->addDevice({.uid = "desk", .name = "Desk", .transport = fourCharCode("xyzw"),
                                            .outputChannels = 2, .inputChannels = 1, .mute = 2});
    const auto device = pool_->device(id);
    EXPECT_EQ(device->description(), "Desk (" + std::to_string(id) + ")");
    EXPECT_EQ(device->uid(), "desk");
    EXPECT_EQ(device->transportType(), TransportType::unknown);
    EXPECT_EQ(device->isMuted(0, Scope::output), true);  // any value but 0
    EXPECT_EQ(device->channels(Scope::output), 2U);
    EXPECT_EQ(device->channels(Scope::input), 1U);

    // A stream whose direction reads 2 adds nothing; the name read at creation outlives a failing read.
    const auto streams = device->streams(Scope::output);
    ASSERT_TRUE(streams && streams->size() == 1);
    system_->setValue(streams->front()->objectID(), {selector::kDirection}, std::uint32_t{2});
    // The same device object answered 2 a few lines earlier, so the count follows the streams'
    // present values and is not fixed at creation.
    EXPECT_EQ(device->channels(Scope::output), 0U);
    system_->failReads(id, {selector::kName}, platform::audio::AudioObjectError::Code::badObject);
    EXPECT_EQ(device->description(), "Desk (" + std::to_string(id) + ")");

    // A volume that is not a number is a failed read.
    system_->setValue(id, {selector::kVirtualMainVolume, scope::kOutput}, std::nanf(""), true);
    EXPECT_EQ(device->virtualMainVolume(Scope::output), std::nullopt);

    // The input side is muted because the device was added with mute 2, and any value but 0
    // counts. A scope without controls, such as playthrough below, gives nullopt instead of a
    // struct full of false.
    const auto info = device->volumeControlInfo(0, Scope::input);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (VolumeControlInfo{.volume = 0.5F, .hasVolume = true, .canSetVolume = true, .canMute = true,
                                        .isMuted = true}));
    EXPECT_EQ(device->volumeControlInfo(0, Scope::playthrough), std::nullopt);
}

TEST_F(AudioObjectLayer, NowPlayingProcessIdentifierFailsWithItsTexts) {
    const auto device = pool_->device(system_->addDevice({.uid = "a", .outputChannels = 2}));
    const auto pidAddress = address(fourCharCode("acsc"));
    struct Case {
        std::optional<std::int32_t> value;
        std::string error;
    };
    // The rows run in order on one device. The first finds no property at all, so the text carries
    // the read's status; 0 and -4 are read successfully but are no process, so the text has no
    // status.
    for (const auto& [value, error] : std::vector<Case>{
             {std::nullopt, "Couldn't determine PID of now playing process (OSStatus 2003332927)"},
             {0, "Couldn't determine PID of now playing process"},
             {-4, "Couldn't determine PID of now playing process"},
             {4242, ""},
         }) {
        if (value) system_->setValue(device->id(), pidAddress, *value);
        try {
            EXPECT_EQ(device->nowPlayingProcessIdentifier(), *value);
            // Reached when nothing was thrown. A row that should have failed has a text, so it is
            // caught here; a throw in the 4242 row is caught by the comparison with the empty text
            // below.
            EXPECT_TRUE(error.empty());
        } catch (const LodoFoundation::TextError& thrown) {
            EXPECT_EQ(thrown.what(), error);
        }
    }
}

// A failed read reaches the text as the platform's number for its cause.
// A failed read or write says which property of which object, and why.
TEST_F(AudioObjectLayer, AFailedReadOrWriteNamesThePropertyAndTheObject) {
    using Code = platform::audio::AudioObjectError::Code;
    const ObjectID id = system_->addDevice({.uid = "desk", .outputChannels = 2});
    const auto device = pool_->device(id);
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink refers to the local mutex and vector, so it has to be removed before they go out of
    // scope. It filters by the opening words because other messages may pass through the same log.
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        const std::lock_guard lock(mutex);
        if (entry.message.starts_with("Unable to")) lines.emplace_back(entry.message);
    });
    system_->failReads(id, {selector::kVirtualMainVolume, scope::kOutput}, Code::unknownProperty);
    EXPECT_EQ(device->virtualMainVolume(Scope::output), std::nullopt);
    // Removed before the first ASSERT, which may return from the test early and leave the sink
    // pointing at dead locals.
    platform::log::setSinkForTesting({});
    const std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    // The search text ends at the colon, so the wording of the cause after it is left open.
    EXPECT_NE(lines[0].find("Unable to get property 'vmvc' (scope 'outp') of object " + std::to_string(id) + ": "),
              std::string::npos)
        << lines[0];
}

TEST_F(AudioObjectLayer, AFailedProcessIdentifierReadNamesItsCauseByNumber) {
    using Code = platform::audio::AudioObjectError::Code;
    const auto device = pool_->device(system_->addDevice({.uid = "a", .outputChannels = 2}));
    const auto pidAddress = address(fourCharCode("acsc"));
    // With a readable value in place, each error below can come only from the failure set in the
    // loop.
    system_->setValue(device->id(), pidAddress, std::int32_t{4242});
    struct Case {
        Code failure;
        std::int64_t status;
    };
    // Each status is the four characters packed into one number, first character highest: '!obj'
    // is 0x216F626A, which is 560947818.
    for (const auto& [failure, status] : std::vector<Case>{
             {Code::badObject, 560947818},   // '!obj'
             {Code::unknownProperty, 2003332927}, // 'who?'
             {Code::badSize, 561211770},     // '!siz'
             {Code::unsupported, 1852797029}, // 'nope'
             {Code::timedOut, 1953329012},   // 'tmot'
         }) {
        system_->failReads(device->id(), pidAddress, failure);
        try {
            (void)device->nowPlayingProcessIdentifier();
            ADD_FAILURE() << "no error for " << status;
        } catch (const LodoFoundation::TextError& thrown) {
            EXPECT_EQ(thrown.what(),
                      "Couldn't determine PID of now playing process (OSStatus " + std::to_string(status) + ")");
        }
    }
    // Passing nullopt lifts the failure, and the value stored before the loop is readable again.
    system_->failReads(device->id(), pidAddress, std::nullopt);
    EXPECT_EQ(device->nowPlayingProcessIdentifier(), 4242);
}

TEST_F(AudioObjectLayer, FirstChangedAddressPicksTheNotification) {
    const ObjectID id = system_->addDevice({.uid = "a", .outputChannels = 2});
    const auto device = pool_->device(id);
    const auto streams = device->streams(Scope::output);
    ASSERT_TRUE(streams && streams->size() == 1);
    struct Case {
        ObjectID object;
        std::vector<PropertyAddress> changed;
        std::vector<std::string> names;
    };
    // The first address of a change decides alone. Volume followed by mute posts just the volume
    // name, and the unknown 'abcd' followed by a name change posts nothing, although a name change
    // by itself would post.
    const std::vector<Case> cases{
        {id,
         {{selector::kVolumeScalar, scope::kOutput, 1}, {selector::kMute, scope::kOutput}},
         {CoreAudioHub::deviceVolumeDidChange}},
        {id, {{fourCharCode("lstm")}}, {CoreAudioHub::CoreAudioListeningModeChanged}},
        {id, {{fourCharCode("abcd")}, {selector::kName}}, {}},
        {streams->front()->objectID(), {{selector::kPhysicalFormat, scope::kOutput}},
         {CoreAudioHub::streamPhysicalFormatDidChange}},
    };
    for (const auto& c : cases) {
        forgetPosted();
        system_->fire(c.object, c.changed);
        EXPECT_EQ(postedNames(), c.names);
    }
    forgetPosted();
    // The address's element, 2 here, must arrive as "channel", and its scope as the number of the
    // Scope enumerator.
    system_->fire(id, {{selector::kMute, scope::kInput, 2}});
    const auto notifications = posted();
    ASSERT_EQ(notifications.size(), 1U);
    const auto& userInfo = *notifications.front().userInfo;
    EXPECT_EQ(userInfo.find("channel")->integerValue(), 2);
    EXPECT_EQ(userInfo.find("scope")->integerValue(), std::int64_t(Scope::input));
}

// The first write posts the will-change at 0 ms. The write on b at 300 ms restarts the half
// second, so nothing more may come at 799 ms and the did-change comes at 800 ms, naming b. Without
// the restart it would have come at 500 ms.
TEST_F(AudioObjectLayer, VolumeWritesAnnounceOnceAndSettleHalfASecondAfterTheLast) {
    const auto a = pool_->device(system_->addDevice({.uid = "a", .outputChannels = 2}));
    const auto b = pool_->device(system_->addDevice({.uid = "b", .outputChannels = 2}));
    EXPECT_FALSE(a->setMute(true, 0, Scope::input));  // no such property: nothing posted
    EXPECT_TRUE(posted().empty());

    EXPECT_TRUE(a->setVirtualMainVolume(0.25F, Scope::output));
    advance(300ms);
    system_->failWrites(b->id(), address(selector::kMute, Scope::output), platform::audio::AudioObjectError::Code::unsupported);
    EXPECT_FALSE(b->setMute(true, 0, Scope::output));  // a failed write still settles
    advance(499ms);
    EXPECT_EQ(postedNames(), std::vector<std::string>{WexAudioWillChangeDeviceVolume});
    advance(1ms);
    const auto notifications = posted();
    ASSERT_EQ(notifications.size(), 2U);
    EXPECT_EQ(std::any_cast<ObjectID>(notifications[0].object), a->id());
    EXPECT_EQ(notifications[1].name, WexAudioDidChangeDeviceVolume);
    EXPECT_EQ(std::any_cast<ObjectID>(notifications[1].object), b->id());
    // The refused mute write is the last one recorded, so writes() lists attempts, not successes.
    EXPECT_EQ(system_->writes().back().value, platform::audio::bytesOf(std::uint32_t{1}));
    EXPECT_EQ(a->virtualMainVolume(Scope::output), 0.25F);
}

TEST_F(AudioObjectLayer, AVolumeBurstBelongsToItsPoolAndSettlesAfterThePoolIsGone) {
    const ObjectID id = system_->addDevice({.uid = "a", .outputChannels = 2});
    auto device = pool_->device(id);
    EXPECT_TRUE(device->setVirtualMainVolume(0.25F, Scope::output));
    device.reset();
    pool_.reset();
    // A pool made meanwhile starts a burst of its own.
    const auto other = AudioObjectPool::make(system_);
    // Two will-changes prove that bursts are counted per pool: a burst shared by both pools would
    // have announced itself once. The device here is a temporary, so the burst cannot rely on the
    // caller keeping it.
    EXPECT_TRUE(other->device(id)->setVirtualMainVolume(0.5F, Scope::output));
    EXPECT_EQ(postedNames(), (std::vector<std::string>{WexAudioWillChangeDeviceVolume, WexAudioWillChangeDeviceVolume}));
    forgetPosted();
    advance(500ms);
    // The first pool's did-change still comes; the second pool's settles at
    // the same moment.
    EXPECT_EQ(postedNames(), (std::vector<std::string>{WexAudioDidChangeDeviceVolume, WexAudioDidChangeDeviceVolume}));
}

TEST(TransportTypeAndScope, TablesRoundTrip) {
    EXPECT_EQ(transportTypeFromCode(fourCharCode("blea")), TransportType::bluetoothLE);
    EXPECT_EQ(rawValue(TransportType::continuityCaptureWireless), "Continuity Capture (Wireless)");
    EXPECT_EQ(transportTypeFromRawValue("ZorPlay"), TransportType::zorPlay);
    // Raw values match by exact case; a near miss gives nullopt, while an unknown code gives
    // TransportType::unknown.
    EXPECT_EQ(transportTypeFromRawValue("Zorplay"), std::nullopt);
    EXPECT_EQ(transportTypeFromCode(0), TransportType::unknown);
    // Scope::main is missing from this list because its value converts back to master, as checked
    // below the loop.
    for (const Scope scope : {Scope::global, Scope::input, Scope::output, Scope::playthrough, Scope::master,
                              Scope::wildcard}) {
        EXPECT_EQ(scopeFromValue(scopeValue(scope)), scope);
    }
    EXPECT_EQ(scopeFromValue(scopeValue(Scope::main)), Scope::master);
    EXPECT_EQ(scopeFromValue(fourCharCode("abcd")), Scope::wildcard);
}

} // namespace
} // namespace WexAudio::testing

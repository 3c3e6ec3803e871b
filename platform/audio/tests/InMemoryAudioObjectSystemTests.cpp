/*
 * Checks the rules that the in-memory audio system keeps, as other tests use it in place of a real
 * sound server: which code a refused read or write throws, how addresses with wildcards match,
 * what a newly added device brings with it, and whom a change notice reaches. The tests add
 * devices, act on them through the get, set and listener calls, and then compare values, recorded
 * accesses and received notices. Failures can be injected for one property and lifted again.
 */
#include "platform/audio/InMemoryAudioObjectSystem.hpp"

#include "testing/Inbox.hpp"

#include "platform/audio/tests/FailureOf.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace platform::audio {
namespace {

using Changed = std::vector<PropertyAddress>;
using Code = AudioObjectError::Code;
using tests::failureOf;
const PropertyAddress kEverything{kWildcard, kWildcard, kWildcardElement};

TEST(PropertyAddress, WildcardsAgreeWithAnythingFieldByField) {
    const PropertyAddress volume{selector::kVirtualMainVolume, scope::kOutput, 0};
    struct Case {
        PropertyAddress other;
        bool matches;
    };
    for (const auto& [other, matches] : std::vector<Case>{
             {volume, true},
             {kEverything, true},
             {{kWildcard, scope::kOutput, 0}, true},
             {{selector::kVirtualMainVolume, kWildcard, kWildcardElement}, true},
             {{selector::kMute, scope::kOutput, 0}, false},
             {{selector::kVirtualMainVolume, scope::kInput, 0}, false},
             {{selector::kVirtualMainVolume, scope::kOutput, 1}, false},
         }) {
        // Matching is symmetric: a wildcard on either side agrees, while one differing field, such
        // as element 1 against 0, is enough to fail.
        EXPECT_EQ(volume.matches(other), matches) << fourCharCodeText(other.selector) << " " << other.element;
        EXPECT_EQ(other.matches(volume), matches);
    }
    EXPECT_EQ(fourCharCodeText(selector::kDefaultOutput), "dOut");
    // The characters are packed with the first in the highest byte: d, O, u and t are 0x64, 0x4F,
    // 0x75 and 0x74.
    EXPECT_EQ(fourCharCode("dOut"), 0x644F7574U);
}

TEST(InMemoryAudioObjectSystem, RefusedReadsAndWritesThrowTheirCode) {
    InMemoryAudioObjectSystem system;
    const ObjectID device = system.addDevice({.uid = "usb-1", .name = "Desk", .outputChannels = 2});
    const PropertyAddress volume{selector::kVirtualMainVolume, scope::kOutput};
    system.setValue(device, {selector::kTransport}, fourCharCode("usb "));  // not settable

    struct Case {
        const char* what;
        ObjectID object;
        PropertyAddress address;
        WexBase::Data value;
        std::optional<Code> failure;
    };
    // Each row but the last breaks one rule. The device has outputs only, so its volume has no
    // input scope, and 0.25 without the F is an eight-byte double where the volume is a four-byte
    // float.
    for (const auto& c : std::vector<Case>{
             {"unknown object", 99, volume, bytesOf(0.25F), Code::badObject},
             {"unknown property", device, {selector::kVirtualMainVolume, scope::kInput}, bytesOf(0.25F),
              Code::unknownProperty},
             {"read-only", device, {selector::kTransport}, bytesOf(fourCharCode("pci ")), Code::unsupported},
             {"wrong size", device, volume, bytesOf(0.25), Code::badSize},
             {"written", device, volume, bytesOf(0.25F), std::nullopt},
         }) {
        EXPECT_EQ(failureOf([&] { system.set(c.object, c.address, c.value); }), c.failure) << c.what;
    }
    EXPECT_EQ(readValue<float>(system, device, volume), 0.25F);
    // All five attempts are recorded, the four refused ones included; the accepted write is the
    // last.
    EXPECT_EQ(system.writes().size(), 5U);
    EXPECT_EQ(system.writes().back(), (InMemoryAudioObjectSystem::Access{device, volume, bytesOf(0.25F)}));
    // The error names what it was about.
    try {
        (void)system.get(99, volume);
        ADD_FAILURE() << "an unknown object was read";
    } catch (const AudioObjectError& error) {
        EXPECT_EQ(error.object(), 99U);
        EXPECT_EQ(error.address(), volume);
    }

    // A read of the wrong size fails rather than reading garbage.
    EXPECT_EQ(failureOf([&] { (void)getValue<double>(system, device, volume); }), Code::badSize);

    // The injected code takes precedence over the size check: the same read as double gave badSize
    // just before and now gives badObject.
    system.failReads(device, volume, Code::badObject);
    system.failWrites(device, volume, Code::timedOut);
    EXPECT_EQ(failureOf([&] { (void)getValue<double>(system, device, volume); }), Code::badObject);
    EXPECT_EQ(failureOf([&] { (void)system.getSize(device, volume); }), Code::badObject);
    EXPECT_EQ(failureOf([&] { setValue(system, device, volume, 0.5F); }), Code::timedOut);
    system.failReads(device, volume, std::nullopt);
    // Still 0.25, as the write of 0.5 that timed out changed nothing.
    EXPECT_EQ(readValue<float>(system, device, volume), 0.25F);
    // The four are the two reads as float and the two as double, which count although they failed;
    // getSize and the read of object 99 are not included.
    EXPECT_EQ(system.readCount(device, selector::kVirtualMainVolume), 4U);
}

TEST(InMemoryAudioObjectSystem, DevicesHaveStreamsListsAndUIDLookUp) {
    InMemoryAudioObjectSystem system;
    const ObjectID speakers = system.addDevice({.uid = "spk", .name = "Speakers", .outputChannels = 2});
    const ObjectID microphone = system.addDevice({.uid = "mic", .name = "Mic", .inputChannels = 1}, 40);

    EXPECT_EQ(getIDs(system, kSystemObject, {selector::kDevices}), (std::vector<ObjectID>{speakers, microphone}));

    std::vector<ObjectID> streams = getIDs(system, microphone, {selector::kStreams, scope::kInput});
    ASSERT_EQ(streams.size(), 1U);
    EXPECT_EQ(readValue<std::uint32_t>(system, streams[0], {selector::kDirection}), 1U);
    EXPECT_EQ(readValue<ObjectID>(system, streams[0], {selector::kOwner}), microphone);
    const WexBase::Data format = system.get(streams[0], {selector::kPhysicalFormat, scope::kInput});
    ASSERT_EQ(format.size(), objectclass::kFormatSize);
    // The format is a block of bytes of fixed size; the byte at the channel offset is 1, matching
    // the microphone's inputChannels.
    EXPECT_EQ(format[objectclass::kFormatChannelsOffset], 1);
    EXPECT_TRUE(getIDs(system, microphone, {selector::kStreams, scope::kOutput}).empty());

    const std::string uid = "mic";
    EXPECT_EQ(readValue<ObjectID>(system, kSystemObject, {selector::kDeviceForUID}, bytesOf(uid)), microphone);
    // A UID that no device has yields kUnknownObject as a value, not an error.
    EXPECT_EQ(readValue<ObjectID>(system, kSystemObject, {selector::kDeviceForUID}, bytesOf(std::string("x"))),
              kUnknownObject);

    system.removeObject(speakers);
    EXPECT_EQ(getIDs(system, kSystemObject, {selector::kDevices}), std::vector<ObjectID>{microphone});
    EXPECT_FALSE(system.hasProperty(speakers, {selector::kUID}));
}

TEST(InMemoryAudioObjectSystem, ListenersGetTheWholeCallbackWhereTheyAskedForIt) {
    InMemoryAudioObjectSystem system;
    const ObjectID device = system.addDevice({.uid = "a", .outputChannels = 2});
    const PropertyAddress mute{selector::kMute, scope::kOutput};
    const Changed changed{{selector::kVolumeScalar, scope::kOutput}, mute};

    std::vector<std::pair<std::thread::id, Changed>> functionCalls;
    auto everything = system.addListener(device, kEverything, [&](ObjectID object, const Changed& addresses) {
        EXPECT_EQ(object, device);
        functionCalls.emplace_back(std::this_thread::get_id(), addresses);
    });
    dispatch::DispatchQueue queue("listener");
    WexTesting::Inbox<Changed> blockCalls;
    // Only the mute entry matches this listener, yet it receives both addresses of the change, in
    // a call on its queue.
    auto muteOnly = system.addListener(device, mute, queue, [&](ObjectID, const Changed& addresses) {
        EXPECT_TRUE(queue.isCurrent());
        blockCalls.push(addresses);
    });
    bool nameCalled = false;
    auto nameOnly = system.addListener(device, {selector::kName}, [&](ObjectID, const Changed&) { nameCalled = true; });

    // Firing from another thread shows where listeners run: the plain function is called before
    // fire returns, so after the join its results can be read without a lock.
    std::thread([&] { system.fire(device, changed); }).join();
    ASSERT_EQ(functionCalls.size(), 1U);
    EXPECT_NE(functionCalls[0].first, std::this_thread::get_id());
    EXPECT_EQ(functionCalls[0].second, changed);
    EXPECT_EQ(blockCalls.waitFor(1), std::vector<Changed>{changed});
    EXPECT_FALSE(nameCalled);

    everything.cancel();
    system.fire(device, changed);
    EXPECT_EQ(functionCalls.size(), 1U);
    // Cancelling one listener leaves the other: the queue's inbox reaches 2 while the function's
    // count stays at 1.
    EXPECT_EQ(blockCalls.waitFor(2).size(), 2U);
}

TEST(InMemoryAudioObjectSystem, RemovedObjectsListenersNeverFireAgainWhenTheIDReturns) {
    InMemoryAudioObjectSystem system;
    EXPECT_EQ(failureOf([&] { (void)system.addListener(77, kEverything, [](ObjectID, const Changed&) {}); }),
              Code::badObject);

    const ObjectID device = system.addDevice({.uid = "a", .outputChannels = 2}, 77);
    int calls = 0;
    auto registration = system.addListener(device, kEverything, [&](ObjectID, const Changed&) { ++calls; });
    system.fire(device, {{selector::kName}});
    system.removeObject(device);
    system.addDevice({.uid = "a", .outputChannels = 2}, 77);
    // The same ID is in use again, but the old listener was dropped with the old object, so this
    // notice leaves the count at 1.
    system.fire(device, {{selector::kName}});
    EXPECT_EQ(calls, 1);
    registration.cancel();  // cancelling a dropped listener is harmless
}

} // namespace
} // namespace platform::audio

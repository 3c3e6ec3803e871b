/*
 * Checks how an audio device descriptor gets its id and its vendor and product numbers, how it is
 * updated and coded, and how snapshots of current devices are merged into a stored set. The
 * reconciler tests share a small store whose map and pending set carry over from one call to the
 * next, so the order of the calls is part of what they check. A partial snapshot can only add or
 * update, while a complete one can also show that a stored descriptor has been replaced under a
 * new UID.
 */
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciler.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using WexBase::PropertyListFormat;

using namespace WexTesting;

using namespace WexFoundation;
using Scope = AudioDeviceDescriptor::Scope;
using Transport = AudioDeviceDescriptor::Transport;

namespace {

// Descriptors made with the default name and model differ only in UID and times, so the reconciler
// tests can use them as the same hardware turning up under another UID. The one date serves as
// both creation and update time.
AudioDeviceDescriptor usb(const std::string& uid, Date created = Date{100}, const std::string& name = "Desk Speaker",
                          const std::string& model = "Desk Speaker:abcd:ef01") {
    return AudioDeviceDescriptor(uid, model, std::nullopt, Scope::output, Transport::USB, name, created, created);
}

// Stands in for the owner of the stored descriptors: reconcile() hands over both members, and the
// tests read the changes back from them. The time passed as now is fixed at 999, far from the
// dates the descriptors carry.
struct Store {
    std::map<std::string, AudioDeviceDescriptor> byID;
    std::set<std::string> pending;

    AudioDeviceDescriptorReconciliationResult reconcile(const std::vector<AudioDeviceDescriptor>& incoming,
                                                        bool complete, bool existing = false) {
        return AudioDeviceDescriptorReconciler::reconcile(incoming, byID, pending, complete, existing, Date{999});
    }
};

} // namespace

// The scope's suffix is appended unless the UID already ends with it. "Mic:input" therefore stays
// as it is for input, but becomes "Mic:input:output" for output, where the ending belongs to the
// other scope.
TEST(AudioDeviceDescriptor, IdentityFromUIDAndScope) {
    const struct {
        const char* uid;
        Scope scope;
        const char* id;
    } cases[] = {
        {"Speaker-1", Scope::output, "Speaker-1:output"},
        {"Mic:input", Scope::input, "Mic:input"},
        {"Mic:input", Scope::output, "Mic:input:output"},
    };
    for (const auto& c : cases) {
        const AudioDeviceDescriptor descriptor(c.uid, "", std::nullopt, c.scope, Transport::builtIn, "n", {}, {});
        EXPECT_EQ(descriptor.id(), c.id);
    }
    EXPECT_EQ(description(Transport::HDMI), "HDMI");
    EXPECT_EQ(rawValue(Transport::HDMI), 10);
    EXPECT_EQ(idSuffix(Scope::input), ":input");
}

// For USB the last two colon-separated fields are read as hexadecimal, vendor first; for Bluetooth
// the first two fields are read, product first. The vendor must fit 16 bits, so 1abcd fails while
// 0abcd passes, and the product must fit a signed 64-bit number, so 8000000000000000 fails but -1
// passes. If one half fails, both are empty. Two spaces in a row make an empty field, which also
// fails, and a built-in device isn't parsed even when its text would fit.
TEST(AudioDeviceDescriptor, VendorAndProductFromModelUID) {
    const struct {
        Transport transport;
        const char* model;
        std::optional<std::uint16_t> vendor;
        std::optional<std::int64_t> product;
    } cases[] = {
        {Transport::USB, "Desk Speaker:abcd:ef01", 0xABCD, 0xEF01},
        {Transport::USB, "  Desk Speaker:abcd:ef01\n", 0xABCD, 0xEF01},
        {Transport::USB, "a:b:0abcd:-1", 0xABCD, -1},
        {Transport::USB, "Desk Speaker", std::nullopt, std::nullopt},
        {Transport::USB, "Desk:1abcd:ef01", std::nullopt, std::nullopt},
        {Transport::USB, "Desk:abcd:", std::nullopt, std::nullopt},
        {Transport::USB, "Desk:-1:ef01", std::nullopt, std::nullopt},
        {Transport::USB, "Desk:abcd:8000000000000000", std::nullopt, std::nullopt},
        {Transport::bluetooth, "ef01 abcd", 0xABCD, 0xEF01},
        {Transport::bluetoothLE, "ef01\tabcd extra", 0xABCD, 0xEF01},
        {Transport::bluetooth, "ef01  abcd", std::nullopt, std::nullopt},
        {Transport::builtIn, "Desk Speaker:abcd:ef01", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The model text tells which row failed.
        SCOPED_TRACE(c.model);
        const AudioDeviceDescriptor descriptor("uid", c.model, std::nullopt, Scope::output, c.transport, "n", {}, {});
        EXPECT_EQ(descriptor.vendorID(), c.vendor);
        EXPECT_EQ(descriptor.productID(), c.product);
    }
}

TEST(AudioDeviceDescriptor, UpdateKeepsTimesAndRefusesAnotherID) {
    auto descriptor = usb("A", Date{10});
    // The incoming descriptor differs only in its times, which don't count as a change, so the
    // update time stays at 10.
    EXPECT_FALSE(descriptor.update(usb("A", Date{50}), Date{60}));
    EXPECT_EQ(descriptor.updatedAt(), Date{10});

    // A new name does count. The update time becomes the 60 passed in, not the 50 of the incoming
    // descriptor, and the creation time stays the stored one.
    EXPECT_TRUE(descriptor.update(usb("A", Date{50}, "Renamed"), Date{60}));
    EXPECT_EQ(descriptor.name(), "Renamed");
    EXPECT_EQ(descriptor.createdAt(), Date{10});
    EXPECT_EQ(descriptor.updatedAt(), Date{60});

    try {
        descriptor.update(usb("B"), Date{70});
        // Reached only when no error was thrown, which would mean the foreign UID was accepted.
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.errorDescription(), "Attempting to update with different UID. Ours: A | Theirs: B");
    }
    // The refused descriptor was called "Desk Speaker", so this also shows that nothing was copied
    // before the error.
    EXPECT_EQ(descriptor.name(), "Renamed");
}

TEST(AudioDeviceDescriptor, KeyedForm) {
    const AudioDeviceDescriptor bluetooth("BT", "ef01 abcd", WCBluetoothAddress(std::string_view("aa:bb:cc:dd:ee:ff")),
                                          Scope::input, Transport::bluetooth, "Buds", Date{1}, Date{2});
    const auto value = Coding::toValue(bluetooth);
    // The derived values (id, vendorID, productID) are written along with the stored ones, and the
    // order of the keys is part of the check.
    EXPECT_EQ(value.dictionaryValue()->keys(),
              (std::vector<std::string>{"id", "coreAudioUID", "modelUID", "address", "scope", "transport", "name",
                                        "vendorID", "productID", "createdAt", "updatedAt"}));
    EXPECT_EQ(Coding::fromJSON<AudioDeviceDescriptor>(Coding::toJSON(bluetooth)), bluetooth);
    EXPECT_EQ(Coding::fromPropertyList<AudioDeviceDescriptor>(
                  Coding::toPropertyList(bluetooth, PropertyListFormat::binary)),
              bluetooth);

    // Each broken value starts from a fresh copy of the good one, so the raw number set here is
    // the only reason for decoding to fail.
    Value badTransport = value;
    badTransport.dictionaryValue()->set("transport", 17);
    EXPECT_THROW((void)Coding::fromValue<AudioDeviceDescriptor>(badTransport), Coding::DecodingError);
    Value badScope = value;
    badScope.dictionaryValue()->set("scope", 2);
    EXPECT_THROW((void)Coding::fromValue<AudioDeviceDescriptor>(badScope), Coding::DecodingError);
}

// A device missing from a partial snapshot may still exist, so nothing is replaced; the new id is
// kept as pending until a complete snapshot can settle it. Sending the same descriptor again
// changes nothing.
TEST(AudioDeviceDescriptorReconciler, PartialSnapshotsOnlyMergeAndMarkPending) {
    Store store;
    const auto result = store.reconcile({usb("New")}, false);
    EXPECT_EQ(result.insertedDescriptorIDs, (std::set<std::string>{"New:output"}));
    EXPECT_TRUE(result.replacedCoreAudioUIDs.empty());
    EXPECT_EQ(store.pending, (std::set<std::string>{"New:output"}));
    EXPECT_TRUE(result.didChangeDescriptors());
    EXPECT_FALSE(store.reconcile({usb("New")}, false).didChangeDescriptors());
}

TEST(AudioDeviceDescriptorReconciler, SingleStaleMatchIsReplaced) {
    Store store;
    store.byID.emplace("Old:output", usb("Old", Date{10}));
    // "New" is the only current descriptor and "Old" the only stale one that match each other, so
    // the pair is unambiguous. The new descriptor takes over the creation time 10 in place of its
    // own 200.
    const auto result = store.reconcile({usb("New", Date{200})}, true);
    EXPECT_EQ(result.removedDescriptorIDs, (std::set<std::string>{"Old:output"}));
    EXPECT_EQ(result.replacedCoreAudioUIDs, (std::map<std::string, std::string>{{"Old", "New"}}));
    EXPECT_EQ(store.byID.at("New:output").createdAt(), Date{10});
    EXPECT_FALSE(store.byID.contains("Old:output"));
    EXPECT_TRUE(store.pending.empty());
    // The replacement map is keyed by plain UIDs, without the scope suffix. A UID that was not
    // replaced comes back unchanged, and no UID stays no UID.
    EXPECT_EQ(result.replacingCoreAudioUIDIfNeeded(std::string("Old")), "New");
    EXPECT_EQ(result.replacingCoreAudioUIDIfNeeded(std::string("Other")), "Other");
    EXPECT_EQ(result.replacingCoreAudioUIDIfNeeded(std::nullopt), std::nullopt);
}

TEST(AudioDeviceDescriptorReconciler, AmbiguousOrSharedKeysRemoveNothing) {
    // Two stale matches: nothing removed, and a new id does not become pending.
    Store two;
    two.byID.emplace("Old1:output", usb("Old1"));
    two.byID.emplace("Old2:output", usb("Old2"));
    auto result = two.reconcile({usb("New")}, true);
    EXPECT_TRUE(result.removedDescriptorIDs.empty());
    EXPECT_TRUE(two.pending.empty());

    // Pending from a partial snapshot, two stale matches later: stays pending.
    Store later;
    // The partial snapshot has to come first: it makes "New" pending while the store holds nothing
    // it could replace.
    later.reconcile({usb("New")}, false);
    later.byID.emplace("Old1:output", usb("Old1"));
    later.byID.emplace("Old2:output", usb("Old2"));
    later.reconcile({usb("New")}, true);
    EXPECT_EQ(later.pending, (std::set<std::string>{"New:output"}));

    // Two current descriptors share the key: nothing removed, pending cleared.
    Store shared;
    shared.reconcile({usb("New")}, false);
    shared.byID.emplace("Old:output", usb("Old"));
    // "New" and "Twin" could each be the successor of "Old", so the old descriptor is kept and the
    // question is closed.
    result = shared.reconcile({usb("New"), usb("Twin")}, true);
    EXPECT_TRUE(result.removedDescriptorIDs.empty());
    EXPECT_TRUE(shared.pending.empty());

    // A stored descriptor that is current is never stale.
    Store current;
    current.byID.emplace("Old:output", usb("Old"));
    // "Old" is part of this snapshot, and its changed name doesn't alter that, so "New" has
    // nothing to replace.
    result = current.reconcile({usb("New"), usb("Old", Date{100}, "Other name")}, true, true);
    EXPECT_TRUE(result.removedDescriptorIDs.empty());
}


/*
 * Checks the registry that keeps headset entries by id and finds the entry a reported device
 * belongs to. The look-up goes from strong keys to weak ones: the id, then identifiers, then
 * addresses, then name and product together. To test one key, the tests give the weaker ones
 * values that match nothing or that lead to a different entry. After changes they ask
 * `checkInvariants`, where no value means that the indexes agree with the entries.
 */
#include "WexCore/Feeds/HeadsetDeviceRegistry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using WexCore::HeadsetDeviceRegistry;
using WexCore::HeadsetScanSource;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using Data = WexBase::Data;

namespace {

const Data registryAddressA{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
const Data registryAddressB{0x11, 0x21, 0x31, 0x41, 0x51, 0x61};
const Data registryInvalidAddress(6, 0xFF);

// By default two of these differ in id alone and have no address, so they can still match by name
// and product. Tests that want no such match pass another name, such as "n" or "x".
Device registryHeadset(std::string id, Data address = {}, std::string name = "Kim's ZorPods", std::optional<std::int64_t> product = 0x200E,
               DeviceKind kind = DeviceKind::headset) {
    return Device{.kind = kind, .id = std::move(id), .productId = product, .marketingName = "ZorPods",
                  .name = std::move(name), .address = std::move(address)};
}

std::vector<std::string> ids(const std::vector<HeadsetDeviceRegistry::Entry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.device.id);
    return result;
}

// Turns the look-up's pointer into text, with "none" for null, so that a failed check prints which
// entry was found.
std::string foundID(const HeadsetDeviceRegistry& registry, const Device& device, std::set<std::string> identifiers = {},
                  std::vector<Data> addresses = {}, std::optional<HeadsetScanSource> source = std::nullopt) {
    const auto* entry = registry.existingEntry(device, identifiers, addresses, source);
    return entry ? entry->device.id : "none";
}

} // namespace

// Every step of a table of upserts and removals keeps the invariants, and the
// order and the look-ups follow the stored state.
TEST(HeadsetDeviceRegistry, KeepsItsInvariantsThroughUpsertsAndRemovals) {
    // `order` is the full list of ids expected once the action has run.
    struct Step {
        std::string label;
        std::function<void(HeadsetDeviceRegistry&)> action;
        std::vector<std::string> order;
    };
    const std::vector<Step> steps{
        {"new A", [](auto& r) { r.upsert({registryHeadset("A", registryAddressA), HeadsetScanSource::bleScan}, {"A-alt", "shared"}, {registryAddressB}); }, {"A"}},
        {"new B", [](auto& r) { r.upsert({registryHeadset("B", registryInvalidAddress, "Other"), HeadsetScanSource::classicScan}, {"shared"}, {registryInvalidAddress}); }, {"A", "B"}},
        {"A again, fewer keys", [](auto& r) { r.upsert({registryHeadset("A", registryAddressA), HeadsetScanSource::classicScan}, {}, {}); }, {"A", "B"}},
        {"remove missing", [](auto& r) { EXPECT_FALSE(r.remove("missing")); }, {"A", "B"}},
        {"new C", [](auto& r) { r.upsert({registryHeadset("C", registryAddressB, "Third", std::nullopt), HeadsetScanSource::bleScan}, {"C", "C"}, {registryAddressB, registryAddressB}); }, {"A", "B", "C"}},
        {"remove A", [](auto& r) { EXPECT_EQ(r.remove("A")->source, HeadsetScanSource::classicScan); }, {"B", "C"}},
        {"A comes back last", [](auto& r) { r.upsert({registryHeadset("A"), HeadsetScanSource::bleScan}, {}, {}); }, {"B", "C", "A"}},
        {"remove all", [](auto& r) { r.remove("B"); r.remove("C"); r.remove("A"); }, {}},
    };
    // One registry goes through all steps, so each starts from what the last one left. Storing A
    // again keeps its place at the front, while removing it and storing it anew puts it at the
    // end: B, C, A.
    HeadsetDeviceRegistry registry;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        step.action(registry);
        // Checked after each step rather than at the end, so the trace label names the step that
        // broke something.
        EXPECT_EQ(registry.checkInvariants(), std::nullopt);
        EXPECT_EQ(ids(registry.orderedEntries()), step.order);
    }
}

TEST(HeadsetDeviceRegistry, LooksUpByIDThenIdentifierThenAddressThenFallback) {
    HeadsetDeviceRegistry registry;
    EXPECT_EQ(foundID(registry, registryHeadset("X")), "none");
    registry.upsert({registryHeadset("byAddress", registryAddressA, "Lee"), HeadsetScanSource::bleScan}, {}, {});
    // The three entries have different names, which keeps the name match out of the checks below.
    // Both this entry and the next list "m", so order under a shared key can be tested.
    registry.upsert({registryHeadset("byIdentifier", {}, "Sam"), HeadsetScanSource::bleScan}, {"m", "z"}, {});
    registry.upsert({registryHeadset("byOtherIdentifier", {}, "Ann"), HeadsetScanSource::bleScan}, {"a", "m"}, {});

    // A stored id wins even when everything else changed.
    EXPECT_EQ(foundID(registry, registryHeadset("byAddress", registryAddressB, "Renamed", 1)), "byAddress");
    // The device's own id first, then the smallest identifier that lists a stored ID.
    EXPECT_EQ(foundID(registry, registryHeadset("m", registryAddressA)), "byIdentifier");
    // The set is sorted, so "a" is tried before "z" although it was written second, and "a" leads
    // to byOtherIdentifier. Address A would have led to byAddress, so identifiers come before
    // addresses.
    EXPECT_EQ(foundID(registry, registryHeadset("new", registryAddressA), {"z", "a"}), "byOtherIdentifier");
    // No entry lists "zz", so the look-up goes on to the address.
    EXPECT_EQ(foundID(registry, registryHeadset("new", registryAddressA), {"zz"}), "byAddress");
    // The device itself has no address here. B matches nothing and the search continues to A.
    EXPECT_EQ(foundID(registry, registryHeadset("new"), {}, {registryAddressB, registryAddressA}), "byAddress");
    // The invalid address never matches, even when an entry was seen with it.
    registry.upsert({registryHeadset("invalid", registryInvalidAddress, "Noa"), HeadsetScanSource::bleScan}, {}, {registryInvalidAddress});
    // The name "x" rules out a match by name, so only the invalid address could link the two.
    EXPECT_EQ(foundID(registry, registryHeadset("new", registryInvalidAddress, "x"), {}, {registryInvalidAddress}), "none");
    EXPECT_FALSE(registry.indexKeys("invalid")->addresses.contains(registryInvalidAddress));
    // Storing an entry again lists it once, after the others under each key.
    registry.upsert({registryHeadset("byIdentifier", {}, "Sam"), HeadsetScanSource::bleScan}, {"m", "m", "z"}, {});
    // "m" led to byIdentifier before. Storing that entry again moved it behind byOtherIdentifier
    // under this key, although its place in the overall order is a separate matter.
    EXPECT_EQ(foundID(registry, registryHeadset("m")), "byOtherIdentifier");
    EXPECT_EQ(foundID(registry, registryHeadset("z")), "byIdentifier");
    EXPECT_EQ(registry.checkInvariants(), std::nullopt);
}

TEST(HeadsetDeviceRegistry, DroppedIdentifiersNoLongerLeadToTheEntry) {
    HeadsetDeviceRegistry registry;
    registry.upsert({registryHeadset("A"), HeadsetScanSource::bleScan}, {"old", "kept"}, {registryAddressA});
    // Storing again replaces the entry's keys instead of adding to them, so both "old" and address
    // A must stop leading to it.
    registry.upsert({registryHeadset("A"), HeadsetScanSource::bleScan}, {"kept"}, {});
    EXPECT_EQ(foundID(registry, registryHeadset("old", registryAddressB, "n")), "none");
    EXPECT_EQ(foundID(registry, registryHeadset("kept", registryAddressB, "n")), "A");
    EXPECT_EQ(foundID(registry, registryHeadset("new", registryAddressA, "n")), "none");
    // The entry's own id is among its identifiers although the caller did not pass it.
    EXPECT_EQ(registry.indexKeys("A")->identifiers, (std::set<std::string>{"A", "kept"}));
    EXPECT_EQ(registry.checkInvariants(), std::nullopt);
}

// The fallback identity: headsets only, display name and product (absent
// equals absent only), across scanners, and never between twins.
TEST(HeadsetDeviceRegistry, FallbackIdentityMatchesOneHeadsetOfTheOtherScannerOnly) {
    // The registry takes a function for the display name, and the match compares its result:
    // "Kim's ZorPods" becomes "custom Kim's ZorPods".
    HeadsetDeviceRegistry registry([](const Device& device) { return "custom " + device.defaultDisplayName(); });
    registry.upsert({registryHeadset("le"), HeadsetScanSource::bleScan}, {}, {});
    registry.upsert({registryHeadset("noProduct", {}, "Plain", std::nullopt), HeadsetScanSource::classicScan}, {}, {});
    // Shares name and product with "le" but is no headset. If it had a fallback identity, it would
    // count as a second candidate and the matches below would fail.
    registry.upsert({registryHeadset("mouse", {}, "Kim's ZorPods", 0x200E, DeviceKind::accessory), HeadsetScanSource::classicScan}, {}, {});
    EXPECT_FALSE(registry.indexKeys("mouse")->fallbackIdentity);
    EXPECT_EQ(registry.indexKeys("le")->fallbackIdentity->displayName, "custom Kim's ZorPods");

    const auto classic = HeadsetScanSource::classicScan;
    const auto ble = HeadsetScanSource::bleScan;
    EXPECT_EQ(foundID(registry, registryHeadset("classic"), {}, {}, classic), "le");
    // Without a source the look-up cannot rule out the same scanner, and the match is still made.
    EXPECT_EQ(foundID(registry, registryHeadset("classic"), {}, {}, std::nullopt), "le");
    EXPECT_EQ(foundID(registry, registryHeadset("otherLE"), {}, {}, ble), "none");      // same scanner: a twin
    EXPECT_EQ(foundID(registry, registryHeadset("classic", {}, "Kim's ZorPods", 0x200F), {}, {}, classic), "none");
    EXPECT_EQ(foundID(registry, registryHeadset("x", {}, "Plain", std::nullopt), {}, {}, ble), "noProduct");
    // An absent product is not the same as product 0, so the entry that matched in the check
    // before is not found here.
    EXPECT_EQ(foundID(registry, registryHeadset("x", {}, "Plain", 0), {}, {}, ble), "none");
    EXPECT_EQ(foundID(registry, registryHeadset("x", {}, "Kim's ZorPods", 0x200E, DeviceKind::accessory), {}, {}, ble), "none");

    // A second stored headset of that identity: two people's twins, no fallback match at all.
    registry.upsert({registryHeadset("le2"), HeadsetScanSource::bleScan}, {}, {});
    EXPECT_EQ(foundID(registry, registryHeadset("classic"), {}, {}, classic), "none");
    // With le2 gone, one candidate is left and the match works again, so the ambiguity lasts only
    // as long as both are stored.
    registry.remove("le2");
    EXPECT_EQ(foundID(registry, registryHeadset("classic"), {}, {}, classic), "le");
    EXPECT_EQ(registry.checkInvariants(), std::nullopt);
}

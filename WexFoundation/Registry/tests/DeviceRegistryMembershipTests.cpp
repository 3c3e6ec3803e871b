// The registry's membership operations: adding or refreshing live devices
// (and the device-added signal), removing, forgetting, ignoring, pinning and
// the favourite, with the log lines that report devices not found.

#include "DeviceRegistryFixture.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"

#include <algorithm>
#include <thread>

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;

namespace {

long membershipLogCount(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

Device membershipSighting(std::string id, Data address, bool paired = true) {
    return Device{.source = DeviceSource::local(),
                  .kind = DeviceKind::headset,
                  .id = std::move(id),
                  .productId = 8202,
                  .marketingName = "Solo",
                  .name = "Solo",
                  .model = "Solo1,1",
                  .colorCode = 2,
                  .isPaired = paired,
                  .address = std::move(address)};
}

const std::string kMembershipAddressTextA = "00:11:22:33:44:55";

} // namespace

class DeviceRegistryMembership : public RegistryTest {
protected:
    // Records the device-added signal as the telemetry would receive it.
    std::vector<DeviceDescription> signalled;
    std::shared_ptr<Registry> registry =
        makeRegistry(nullptr, [this](const DeviceDescription& added) { signalled.push_back(added); });

    // A and B with addresses (B claimed by HOST-B, A also known as alt-A), C without.
    void storeThree() {
        auto claimed = registryHeadset("B", kRegistryAddressB);
        claimed.cloudHostDeviceID = "HOST-B";
        registry->setDevices({registryHeadset("A", kRegistryAddressA), claimed, registryHeadset("C", std::nullopt)});
        registry->setDeviceIdentifiersByAddress({{kRegistryAddressA, {"A", "alt-A"}}});
    }
};

TEST_F(DeviceRegistryMembership, AddOrUpdateStoresOnlyNewPairedDevicesThatAreNeitherCasesNorIgnored) {
    // Unpaired: a fresh record, nothing stored, not even in the address index.
    const auto unpaired = registry->addOrUpdate(membershipSighting("U", kRegistryAddressC, false));
    EXPECT_EQ(unpaired.id, "U");
    EXPECT_TRUE(registry->devices().empty());
    EXPECT_TRUE(registry->deviceIdentifiersByAddress().empty());

    // A registered charging case: not stored.
    const UUID caseID = *UUID::fromString("CCCCCCCC-0000-4000-8000-000000000001");
    registry->registerChargingCase(caseID, UUID());
    registry->addOrUpdate(membershipSighting(caseID.uuidString(), kRegistryAddressC));
    EXPECT_TRUE(registry->devices().empty());
    EXPECT_EQ(membershipLogCount(log.lines(), "🐚 Ignoring standalone charging case represented as headset: CCCCCCCC"), 1);

    // New and paired: appended once and signalled once; a second sighting refreshes it.
    const auto added = registry->addOrUpdate(membershipSighting("N", kRegistryAddressC));
    EXPECT_EQ(registry->devices(), std::vector<DeviceDescription>{added});
    auto renamed = membershipSighting("N", kRegistryAddressC);
    renamed.name = "Kitchen Solo";
    EXPECT_EQ(registry->addOrUpdate(renamed).name, "Kitchen Solo");
    ASSERT_EQ(registry->devices().size(), 1u);
    EXPECT_EQ(registry->devices()[0].name, "Kitchen Solo");
    ASSERT_EQ(signalled.size(), 1u);
    EXPECT_EQ(signalled[0], added);
    EXPECT_EQ(membershipLogCount(log.lines(), "Adding description for new device \"N (Solo1,1)\""), 1);

    // A new identifier with a stored address refreshes that record, which keeps its id;
    // the new identifier becomes one of its alternate ids.
    const auto refreshed = registry->addOrUpdate(membershipSighting("N-2", kRegistryAddressC));
    EXPECT_EQ(refreshed.id, "N");
    EXPECT_EQ(registry->devices().size(), 1u);
    EXPECT_TRUE(registry->alternateIDs(refreshed).contains("N-2"));
    EXPECT_EQ(signalled.size(), 1u);
}

TEST_F(DeviceRegistryMembership, IgnoringKeepsNewRecordsOutButRefreshesStoredOnes) {
    storeThree();
    registry->setIgnoredDeviceIdentifiers({"X", "A"});
    // An ignored new device: not added, yet its identifier is recorded under its address.
    registry->addOrUpdate(membershipSighting("X", kRegistryAddressC));
    EXPECT_EQ(registry->devices().size(), 3u);
    EXPECT_EQ(registry->deviceIdentifiersByAddress().at(kRegistryAddressC), (std::set<std::string>{"X"}));
    // An ignored device whose record is stored is refreshed like any other.
    EXPECT_EQ(registry->addOrUpdate(membershipSighting("A", kRegistryAddressA)).model, "Solo1,1");
    EXPECT_EQ(registry->devices()[0].model, "Solo1,1");
    EXPECT_TRUE(signalled.empty());
}

TEST_F(DeviceRegistryMembership, PinsListEveryIdentifierOnceAndAreFoundThroughAlternateIDs) {
    storeThree();
    registry->setDevicePinned(true, "A", std::nullopt);
    registry->setDevicePinned(true, "alt-A", std::nullopt);
    EXPECT_EQ(registry->pinnedDeviceIdentifiers(), (std::vector<std::string>{kMembershipAddressTextA, "A", "alt-A"}));

    struct Case {
        std::string id;
        std::optional<Data> address;
        bool pinned;
    };
    const std::vector<Case> cases{
        {"A", std::nullopt, true},
        {"unknown", kRegistryAddressA, true}, // the record found by address has pinned alternate ids
        {"unknown", std::nullopt, false},
        {"B", kRegistryAddressB, false},
    };
    for (const auto& [id, address, pinned] : cases) EXPECT_EQ(registry->isPinnedDevice(id, address), pinned) << id;
    EXPECT_EQ(registry->pinnedDevices(), std::vector<DeviceDescription>{registry->devices()[0]});

    // One pinned alternate id of the record is enough: B is pinned through its claiming host only.
    registry->setPinnedDeviceIdentifiers({"HOST-B"});
    EXPECT_TRUE(registry->isPinnedDevice(registry->devices()[1]));
    EXPECT_EQ(registry->pinnedDevices(), std::vector<DeviceDescription>{registry->devices()[1]});

    registry->setDevicePinned(true, "A", std::nullopt);
    registry->setDevicePinned(false, "A", kRegistryAddressA);
    EXPECT_EQ(registry->pinnedDeviceIdentifiers(), (std::vector<std::string>{"HOST-B"}));

    registry->setDevicePinned(true, "nobody", std::nullopt);
    EXPECT_EQ(registry->pinnedDeviceIdentifiers(), (std::vector<std::string>{"HOST-B"}));
    EXPECT_EQ(membershipLogCount(log.lines(), "Couldn't find a device description to set pinned flag for device ID: nobody"),
              1);
}

TEST_F(DeviceRegistryMembership, IgnoredDevicesStayStoredAndAreListedByKind) {
    storeThree();
    auto mac = registryHeadset("M", std::nullopt);
    mac.kind = DeviceKind::mac;
    registry->add(mac);
    registry->setDeviceIgnored(true, "A", std::nullopt, true);
    registry->setDeviceIgnored(true, "M", std::nullopt, true);
    EXPECT_EQ(registry->ignoredDeviceIdentifiers(),
              (std::vector<std::string>{kMembershipAddressTextA, "A", "alt-A", "M"}));
    EXPECT_EQ(registry->devices().size(), 4u);
    EXPECT_TRUE(registry->isIgnoredDevice("alt-A", std::nullopt));
    EXPECT_EQ(registry->ignoredDevices(std::nullopt).size(), 2u);
    EXPECT_EQ(registry->ignoredDevices(DeviceKind::mac), std::vector<DeviceDescription>{mac});

    // An unknown device changes nothing; only assertIfNotFound logs.
    registry->setDeviceIgnored(true, "nobody", std::nullopt, false);
    registry->setDeviceIgnored(true, "nobody", std::nullopt, true);
    EXPECT_EQ(registry->ignoredDeviceIdentifiers().size(), 4u);
    EXPECT_EQ(
        membershipLogCount(log.lines(), "Couldn't find a device description to set ignored flag for device ID: nobody"), 1);

    EXPECT_FALSE(registry->unignoreDeviceIfNeeded("C", std::nullopt));
    EXPECT_TRUE(registry->unignoreDeviceIfNeeded("M", std::nullopt));
    EXPECT_FALSE(registry->isIgnoredDevice(mac));
    registry->unignoreAllDevices();
    EXPECT_TRUE(registry->ignoredDevices(std::nullopt).empty());
}

TEST_F(DeviceRegistryMembership, RemovingADeviceClearsTheIgnoredFlagOnlyWhenAsked) {
    storeThree();
    registry->setIgnoredDeviceIdentifiers({"B", "gone"});
    registry->removeDevice("B", false);
    EXPECT_EQ(registry->ignoredDeviceIdentifiers(), (std::vector<std::string>{"B", "gone"}));
    EXPECT_EQ(registry->devices().size(), 2u);

    // No record answers to "gone": it still leaves the list, then the warning follows.
    registry->removeDevice("gone", true);
    EXPECT_EQ(registry->ignoredDeviceIdentifiers(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(registry->devices().size(), 2u);
    EXPECT_EQ(membershipLogCount(log.lines(), "Couldn't find a description for removal with ID gone"), 1);
    EXPECT_EQ(membershipLogCount(log.lines(), "Clearing ignored flag for removed description with ID gone"), 1);

    // Found by an alternate id.
    registry->removeDevice("alt-A", true);
    EXPECT_EQ(registry->devices().size(), 1u);
    EXPECT_EQ(registry->devices()[0].id, "C");
}

TEST_F(DeviceRegistryMembership, ForgettingAChangedRecordStillClearsItsMarksThenLogs) {
    storeThree();
    const auto stored = registry->devices()[0];
    registry->setCustomName("Kitchen", stored);
    registry->setDevicePinned(true, "A", std::nullopt);
    registry->setFavoriteDevice(stored);

    auto changed = stored;
    changed.name = "Renamed since";
    registry->removeData(changed);
    EXPECT_TRUE(registry->customDeviceNames().empty());
    EXPECT_TRUE(registry->pinnedDeviceIdentifiers().empty());
    EXPECT_EQ(registry->favoriteDeviceIdentifier(), std::nullopt);
    EXPECT_EQ(registry->devices().size(), 3u);
    EXPECT_EQ(membershipLogCount(log.lines(), "Couldn't find description for removal: A"), 1);

    // The unchanged record goes; the address index stays.
    registry->removeData(stored);
    EXPECT_EQ(registry->devices().size(), 2u);
    EXPECT_TRUE(registry->deviceIdentifiersByAddress().contains(kRegistryAddressA));
}

TEST_F(DeviceRegistryMembership, TheFavouriteIsFoundByAddressThenIdentifier) {
    storeThree();
    EXPECT_EQ(registry->favoriteDevice(), std::nullopt);
    EXPECT_EQ(membershipLogCount(log.lines(), "Couldn't find a favorite device"), 1);
    EXPECT_FALSE(registry->isFavorite("A", kRegistryAddressA));
    EXPECT_FALSE(registry->isFavorite("C", std::nullopt));

    // Without an address: only the identifier is stored and finds it.
    registry->setFavoriteDevice(registry->devices()[2]);
    EXPECT_EQ(registry->favoriteDeviceIdentifier(), "C");
    EXPECT_EQ(registry->favoriteDeviceAddress(), std::nullopt);
    EXPECT_EQ(registry->favoriteDevice(), registry->devices()[2]);

    registry->setFavoriteDeviceIdentifier("alt-A");
    registry->setFavoriteDeviceAddress(kRegistryAddressB);
    struct Case {
        std::string id;
        std::optional<Data> address;
        bool favourite;
    };
    const std::vector<Case> cases{
        {"anything", kRegistryAddressB, true}, // the address
        {"alt-A", std::nullopt, true},         // the identifier
        {"A", std::nullopt, true},             // an alternate id of the record A
        {"C", std::nullopt, false},
        {"unknown", kRegistryAddressC, false},
    };
    for (const auto& [id, address, favourite] : cases) EXPECT_EQ(registry->isFavorite(id, address), favourite) << id;
    EXPECT_EQ(registry->favoriteDevice()->id, "B"); // the address wins

    registry->setFavoriteDevice(std::nullopt);
    EXPECT_EQ(registry->favoriteDeviceIdentifier(), std::nullopt);
    EXPECT_EQ(registry->favoriteDeviceAddress(), std::nullopt);
}

// Clearing for one device leaves another device's favourite, and clears this
// device's whether the favourite names it by address, id or an alternate id.
TEST_F(DeviceRegistryMembership, ClearingTheFavouriteTouchesOnlyThisDevicesMarks) {
    storeThree();
    registry->setFavoriteDevice(registry->devices()[1]);
    registry->clearFavoriteDevice("A", kRegistryAddressA);
    EXPECT_EQ(registry->favoriteDevice()->id, "B");

    registry->clearFavoriteDevice("B", std::nullopt);
    EXPECT_EQ(registry->favoriteDeviceIdentifier(), std::nullopt);
    EXPECT_EQ(registry->favoriteDeviceAddress(), std::nullopt);

    registry->setFavoriteDeviceIdentifier("alt-A");
    registry->clearFavoriteDevice("A", std::nullopt);
    EXPECT_EQ(registry->favoriteDeviceIdentifier(), std::nullopt);

    registry->setFavoriteDevice(registry->devices()[0]);
    registry->clearFavoriteDevice("unknown", kRegistryAddressA);
    EXPECT_EQ(registry->favoriteDeviceAddress(), std::nullopt);
    EXPECT_EQ(registry->favoriteDeviceIdentifier(), std::nullopt) << "the address names A, so A's identifier goes too";
}

TEST_F(DeviceRegistryMembership, RemovingAllDevicesKeepsTheFavouriteAddressIndexAndIcons) {
    storeThree();
    DeviceCustomSFSymbolConfiguration icon;
    icon.set(DeviceIconPart::main, DeviceCustomSFSymbol{"headphones"});
    registry->setCustomSFSymbolConfiguration(icon, "A", std::nullopt);
    registry->setCustomName("Kitchen", registry->devices()[0]);
    registry->setDeviceIgnored(true, "B", std::nullopt, true);
    registry->setDevicePinned(true, "C", std::nullopt);
    registry->setFavoriteDevice(registry->devices()[0]);

    registry->removeAllDevices();
    EXPECT_TRUE(registry->devices().empty());
    EXPECT_TRUE(registry->customDeviceNames().empty());
    EXPECT_TRUE(registry->ignoredDeviceIdentifiers().empty());
    EXPECT_TRUE(registry->pinnedDeviceIdentifiers().empty());
    EXPECT_EQ(registry->favoriteDeviceIdentifier(), "A");
    EXPECT_EQ(registry->favoriteDeviceAddress(), kRegistryAddressA);
    EXPECT_FALSE(registry->deviceIdentifiersByAddress().empty());
    EXPECT_EQ(registry->customSFSymbolConfiguration("A"), icon);
    // The kept favourite has no record to answer with.
    EXPECT_EQ(registry->favoriteDevice(), std::nullopt);
    EXPECT_EQ(membershipLogCount(log.lines(), "Remove all devices"), 1);
    EXPECT_EQ(membershipLogCount(log.lines(), "Couldn't find a favorite device"), 1);
}

TEST_F(DeviceRegistryMembership, TheSameNewDeviceFromSeveralThreadsIsAddedAndSignalledOnce) {
    std::vector<std::thread> threads;
    for (int count = 0; count < 4; ++count) {
        threads.emplace_back([this] { registry->addOrUpdate(membershipSighting("N", kRegistryAddressC)); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(registry->devices().size(), 1u);
    EXPECT_EQ(signalled.size(), 1u);
}

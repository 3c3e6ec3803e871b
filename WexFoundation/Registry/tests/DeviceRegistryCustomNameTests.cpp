// Custom device names in the registry: stored under every identifier of a
// device, found under each of them and through alternate ids, the display
// name of a record, the character limit counted in grapheme clusters, and
// custom icons kept under the record's own id.

#include "DeviceRegistryFixture.hpp"

#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;

namespace {

std::string customNameRepeated(std::string_view piece, int times) {
    std::string text;
    for (int count = 0; count < times; ++count) text += piece;
    return text;
}

} // namespace

class DeviceRegistryCustomNames : public RegistryTest {
protected:
    void SetUp() override {
        auto claimed = registryHeadset("A", kRegistryAddressA);
        claimed.cloudHostDeviceID = "HOST-A";
        registry->setDevices({claimed, registryHeadset("B", std::nullopt)});
        registry->setDeviceIdentifiersByAddress({{kRegistryAddressA, {"A", "seen-1", "seen-2"}}});
    }
    DeviceDescription recordA() const { return registry->devices()[0]; }

    std::shared_ptr<Registry> registry = makeRegistry();
};

TEST_F(DeviceRegistryCustomNames, ANameIsStoredAndFoundUnderEveryIdentifierOfTheDevice) {
    registry->setCustomName("Kitchen", recordA());
    for (const std::string id : {"A", "00:11:22:33:44:55", "HOST-A", "seen-1", "seen-2"}) {
        EXPECT_EQ(registry->customDeviceNames().at(id), "Kitchen") << id;
        EXPECT_EQ(registry->customName(id, std::nullopt), "Kitchen") << id;
    }
    EXPECT_EQ(registry->customName("B", std::nullopt), std::nullopt);
    EXPECT_EQ(registry->customName("unknown", std::nullopt), std::nullopt);
    // An unknown identifier with the record's address finds it through the address.
    EXPECT_EQ(registry->customName("unknown", kRegistryAddressA), "Kitchen");

    registry->removeCustomName(recordA());
    EXPECT_TRUE(registry->customDeviceNames().empty());
    EXPECT_EQ(registry->customName("A", std::nullopt), std::nullopt);
}

TEST_F(DeviceRegistryCustomNames, AnAlternateIdWithoutANameFindsTheNameOfAnotherAndAbsenceIsNotCached) {
    EXPECT_EQ(registry->customName("seen-2", std::nullopt), std::nullopt);
    EXPECT_EQ(registry->cacheSizesForTesting()[0], 0u);
    registry->setCustomDeviceNames({{"seen-1", "Desk"}});
    EXPECT_EQ(registry->customName("seen-2", std::nullopt), "Desk");
    EXPECT_EQ(registry->cacheSizesForTesting()[0], 1u);
}

TEST_F(DeviceRegistryCustomNames, TheDisplayNameIsTheCustomNameWhileThereIsOne) {
    EXPECT_EQ(registry->displayName(recordA()), "ZorPods");
    registry->setCustomName("Kitchen", recordA());
    EXPECT_EQ(registry->displayName(recordA()), "Kitchen");
    registry->removeCustomName(recordA());
    EXPECT_EQ(registry->displayName(recordA()), "ZorPods");

    // An empty name is a name.
    registry->setCustomName("", recordA());
    EXPECT_EQ(registry->customName("A", std::nullopt), "");
    EXPECT_EQ(registry->displayName(recordA()), "");
}

TEST_F(DeviceRegistryCustomNames, TheLimitCountsUserPerceivedCharacters) {
    struct Case {
        std::string name;
        bool within;
    };
    const std::vector<Case> cases{
        {"", true},
        {customNameRepeated("a", 36), true},
        {customNameRepeated("a", 37), false},
        {customNameRepeated("👍🏽", 36), true}, // emoji with a skin-tone modifier: two code points, one character
        {customNameRepeated("👍🏽", 37), false},
        {customNameRepeated("e\u0301", 36), true}, // e with a combining accent
        {customNameRepeated("🇩🇪", 36), true},     // a flag: two regional indicators
        {customNameRepeated("👩‍👩‍👧", 36), true},   // a family joined by zero-width joiners
        {customNameRepeated("ü", 37), false},
    };
    for (const auto& [name, within] : cases) {
        EXPECT_EQ(DeviceDescriptionsStorageManager::isCustomDeviceNameWithinCharacterLimit(name), within) << name;
    }
    EXPECT_EQ(DeviceDescriptionsStorageManager::customDeviceNameCharacterLimit, 36u);
}

TEST_F(DeviceRegistryCustomNames, ANameOverTheLimitReachesTheCallerAndNothingIsStored) {
    registry->setCustomName("Kitchen", recordA());
    const auto tooLong = customNameRepeated("👍🏽", 37);
    try {
        registry->setCustomName(tooLong, recordA());
        ADD_FAILURE() << "no error";
    } catch (const CustomDeviceNameTooLongError& error) {
        EXPECT_EQ(error.errorDescription(), "Attempted to set device name to \"" + tooLong +
                                                "\", which is over the maximum character limit of 36");
    }
    EXPECT_EQ(registry->customName("A", std::nullopt), "Kitchen");
    EXPECT_EQ(registry->customDeviceNames().at("seen-1"), "Kitchen");
}

TEST_F(DeviceRegistryCustomNames, IconsAreKeptUnderTheRecordsIdAndRepeatedSettingsWriteNothing) {
    DeviceCustomSFSymbolConfiguration icon;
    icon.set(DeviceIconPart::main, DeviceCustomSFSymbol{"headphones"});
    // Set through an alternate id, stored under the record's id, found by every
    // identifier that finds the record (the address text is not one of those).
    registry->setCustomSFSymbolConfiguration(icon, "seen-2", std::nullopt);
    EXPECT_EQ(registry->customSFSymbolConfiguration("00:11:22:33:44:55"), std::nullopt);
    for (const std::string id : {"A", "HOST-A", "seen-1", "seen-2"}) {
        EXPECT_EQ(registry->customSFSymbolConfiguration(id), icon) << id;
    }
    // The same configuration under the id it is stored under writes nothing; nor does
    // removing one where none is stored.
    const auto before = group->value("csfs");
    ASSERT_TRUE(before);
    registry->setCustomSFSymbolConfiguration(icon, "A", std::nullopt);
    registry->setCustomSFSymbolConfiguration(std::nullopt, "B", std::nullopt);
    EXPECT_EQ(group->value("csfs"), before);
    EXPECT_EQ(registry->customSFSymbolConfiguration("B"), std::nullopt);
}

// The preferences dump of feedback reports: every domain as a property
// list, the Host Swap keys left out of each, no keychain read, and empty
// data for a domain that cannot be read.

#include "../SyncedPreferencesFixture.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

using namespace PreferencesTesting;
using WexFoundation::Value;

namespace {

Value::Dictionary dumped(const WexBase::Data& data) {
    const auto root = WexBase::ValuePropertyList::read(data);
    EXPECT_NE(root.dictionaryValue(), nullptr);
    return root.dictionaryValue() ? *root.dictionaryValue() : Value::Dictionary{};
}

} // namespace

TEST_F(SyncedPreferencesTest, DumpHoldsEachReadableDomainWithoutTheHostSwapKeysAndReadsNoKeychain) {
    advance(5); // the first iCloud synchronisation settles, so the shared key can be made
    prefs = makePreferences();
    prefs->isMiniPlatterEnabled().setWrappedValue(false);
    prefs->connectionCountsPerDeviceID().setWrappedValue({{"device", 2}});
    prefs->pairedMultiHostKeysStorage().setWrappedValue({"peer-key"});
    const auto sharedKey = prefs->ensureSharedMultiHostKey();
    ASSERT_TRUE(sharedKey.has_value());
    ASSERT_NE(storedGroup().find("pairedMultiHostKeys"), nullptr);
    ASSERT_NE(cloud->value("sharedMultiHostKey"), std::nullopt);
    const auto keychainReads = keychain->readAccounts.size();

    const auto dump = prefs->getDump();
    EXPECT_EQ(keychain->readAccounts.size(), keychainReads);
    EXPECT_FALSE(dump.isUsingCloud());
    EXPECT_EQ(dump.batteryAlerts, std::nullopt);
    const auto group = dumped(dump.appGroupDefaults());
    ASSERT_NE(group.find("enableModernPlatter"), nullptr);
    EXPECT_EQ(*group.find("enableModernPlatter"), Value(false));
    EXPECT_TRUE(dumped(dump.syncedDefaults()).contains("cc3"));
    // The helper's suite is not one this test's store can open.
    EXPECT_TRUE(dump.helperDefaults().empty());
    for (const auto* domain : {&dump.syncedDefaults(), &dump.appGroupDefaults()}) {
        const auto contents = dumped(*domain);
        EXPECT_FALSE(contents.contains("sharedMultiHostKey"));
        EXPECT_FALSE(contents.contains("pairedMultiHostKeys"));
        const std::string bytes(domain->begin(), domain->end());
        EXPECT_EQ(bytes.find(*sharedKey), std::string::npos);
        EXPECT_EQ(bytes.find("peer-key"), std::string::npos);
    }

    // The keyed form names the fields; an absent batteryAlerts is left out.
    const auto encoded = WexFoundation::Coding::toValue(dump);
    const auto* keyed = encoded.dictionaryValue();
    ASSERT_NE(keyed, nullptr);
    for (const char* key : {"isUsingCloud", "syncedDefaults", "appGroupDefaults", "helperDefaults"})
        EXPECT_TRUE(keyed->contains(key)) << key;
    EXPECT_FALSE(keyed->contains("batteryAlerts"));
}

TEST_F(SyncedPreferencesTest, DumpWithoutAnICloudStoreGivesEmptyDataForItAndStillFillsTheOthers) {
    auto withoutCloud = environment();
    withoutCloud.cloud = nullptr;
    const auto localStore = WexFoundation::CompositeKeyValueStore::make(
        {WexFoundation::SettingsScope::cloud(), groupScope(), WexFoundation::SettingsScope::container()}, 5, 5, withoutCloud);
    prefs = makePreferences(localStore);
    prefs->isLiquidGlassEnabled().setWrappedValue(false);
    const auto dump = prefs->getDump();
    EXPECT_TRUE(dump.syncedDefaults().empty());
    EXPECT_FALSE(dump.isUsingCloud());
    const auto group = dumped(dump.appGroupDefaults());
    ASSERT_NE(group.find("enableLiquidGlass"), nullptr);
    EXPECT_EQ(*group.find("enableLiquidGlass"), Value(false));
    EXPECT_EQ(dump.batteryAlerts, std::nullopt);
}

// The service's identity resolver over a registry that knows one device
// under its own identifier and a second one recorded for its address.

#include "stats/Service/SyncedPreferencesIdentityResolver.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include <gtest/gtest.h>

using WexStats::SyncedPreferencesIdentityResolver;

TEST(SyncedPreferencesIdentityResolver, AnswersTheRegistrysCanonicalIdentifierAndEveryAlias) {
    auto registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    const WexFoundation::Data address{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    registry->descriptions.push_back(WexFoundation::DeviceDescription{._source = WexFoundation::DeviceSource::local(),
                                                                      .id = "HEADSET-1",
                                                                      .kind = WexFoundation::DeviceKind::headset,
                                                                      .name = "ZorPods",
                                                                      .model = "ZorPods2,1",
                                                                      .address = address});
    registry->identifiersByAddress[address] = {"HEADSET-1", "HEADSET-ALIAS"};
    SyncedPreferencesIdentityResolver resolver(registry);

    for (const char* identifier : {"HEADSET-1", "HEADSET-ALIAS"}) {
        SCOPED_TRACE(identifier);
        const auto identity = resolver.resolveIdentity(identifier);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->canonicalID, "HEADSET-1");
        // The registry also lists the address's text among a device's identifiers.
        EXPECT_TRUE(identity->identifiers.contains("HEADSET-1"));
        EXPECT_TRUE(identity->identifiers.contains("HEADSET-ALIAS"));
    }
    EXPECT_FALSE(resolver.resolveIdentity("UNKNOWN"));
}

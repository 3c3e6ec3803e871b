#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include <gtest/gtest.h>

TEST(RegistryBatteryAlertsTargetResolver, AsksTheRegistryItIsGiven) {
    const auto registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    const WexFoundation::Data address{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    registry->descriptions = {
        WexFoundation::DeviceDescription{.id = "A1", .name = "Buds", .address = address},
        WexFoundation::DeviceDescription{.id = "B2", .kind = WexFoundation::DeviceKind::mobile, .name = "Phone"},
    };
    const WexCore::RegistryBatteryAlertsTargetResolver resolver(registry);

    const auto target = resolver.target("A1");
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->identifiers().contains("A1"));
    EXPECT_EQ(target->address(), WexFoundation::WCBluetoothAddress(address));
    EXPECT_FALSE(resolver.target("unknown"));

    using Target = WexFoundation::ModernBatteryAlertConfiguration::Target;
    EXPECT_EQ(resolver.deviceDescription(Target({"nothing"}, WexFoundation::WCBluetoothAddress(address)))->id, "A1")
        << "by address first";
    EXPECT_EQ(resolver.deviceDescription(Target({"B2", "Z9"}, WexFoundation::WCBluetoothAddress::invalid()))->id, "B2");
    EXPECT_FALSE(resolver.deviceDescription(Target({}, WexFoundation::WCBluetoothAddress::invalid())));
}

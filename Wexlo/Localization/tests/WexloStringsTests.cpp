#include "Wexlo/Localization/WexloStrings.hpp"

#include <gtest/gtest.h>

namespace Wexlo {
namespace {

// Without a catalogue every accessor reads its own entry's English default,
// looked up in the application's own text domain.
TEST(WexloStrings, AccessorsReadTheirOwnEntriesInTheApplicationsDomain) {
    ASSERT_EQ(WexloStrings::accessors().size(), WexloStrings::count);
    ASSERT_EQ(WexloStrings::entries().size(), WexloStrings::count);
    for (std::size_t index = 0; index < WexloStrings::count; ++index) {
        const auto& accessor = WexloStrings::accessors()[index];
        const auto& entry = WexloStrings::entries()[index];
        EXPECT_EQ(accessor.property, entry.property);
        EXPECT_EQ(accessor.text(), entry.defaultValue) << entry.key;
    }
    EXPECT_EQ(WexloStrings::bundle()->textDomain(), "Wexlo");
    EXPECT_EQ(WexloStrings::loc_BluetoothPermissionName(), "Bluetooth Low Energy");
    EXPECT_EQ(WexloStrings::loc_PermissionItemOpenSystemSettingsButtonTitle(), "Open System Settings");
}

} // namespace
} // namespace Wexlo

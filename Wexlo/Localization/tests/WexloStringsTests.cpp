#include "Wexlo/Localization/WexloStrings.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <gtest/gtest.h>

#include <regex>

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
    EXPECT_EQ(WexloStrings::loc_PermissionItemOpenSystemSettingsButtonTitle(), "Open Settings");
}

// A text a user reads names this computer's places, never another system's.
TEST(WexloStrings, TextsNameNoPlacesOfAnotherSystem) {
    const std::regex foreign(R"(\bMacs?\b|macOS|System Settings|System Preferences|menu bar|Finder|\bDock\b)");
    for (const auto& entry : WexloStrings::entries())
        EXPECT_FALSE(std::regex_search(std::string(entry.defaultValue), foreign)) << entry.key << ": " << entry.defaultValue;
    // The shared table's texts that this application shows.
    using Shared = WexFoundation::LocalizedStrings;
    const std::pair<const char*, std::string> shown[] = {
        {"install failed", Shared::loc_InstallFailedMessage()},
        {"delete preferences", Shared::UNINSTALL_DELETE_PREFERENCES_CONFIRMATION_MESSAGE()},
        {"asset cache failed", Shared::ADVANCED_OPTION_CLEAR_ASSET_CACHE_TASK_FAILED_FORMAT()},
        {"import conflict", Shared::READY_TO_IMPORT_PROMPT_CONFLICT_SINGLE_EXAMPLE_MESSAGE_FORMAT()},
        {"import conflicts", Shared::READY_TO_IMPORT_PROMPT_CONFLICT_TWO_EXAMPLES_MESSAGE_FORMAT()},
        {"imported", Shared::BATTERY_ALERTS_IMPORTED_MESSAGE()},
        {"system HUD style", Shared::locActionHUDStyleSystemNative()},
    };
    for (const auto& [name, text] : shown) EXPECT_FALSE(std::regex_search(text, foreign)) << name << ": " << text;
}

} // namespace
} // namespace Wexlo

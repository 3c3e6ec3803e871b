#include "Wexlo/Localization/WexloStrings.hpp"
#include "WexFoundation/Localization/LocalizedStringTable.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <span>
#include <string_view>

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

// A text a user reads names this computer's places, never another system's:
// every English default of the application's table and of the shared table
// that the helper, the tray, the widgets and the cards show.
TEST(WexloStrings, TextsNameNoPlacesOfAnotherSystem) {
    const std::regex foreign(
        R"(\bMacs?\b|\bmacOS\b|\bMac OS\b|System Settings|System Preferences|[Mm]enu [Bb]ar|\bFinder\b|\bDock\b|\biCloud\b)");
    // Keys whose text must keep such a word (a product's own name, say), each
    // with its reason. None today.
    const std::set<std::string_view> allowed = {};
    const struct {
        const char* table;
        std::span<const WexFoundation::LocalizedStringEntry> entries;
    } tables[] = {{"application", WexloStrings::entries()}, {"shared", WexFoundation::localizedStringEntries()}};
    std::set<std::string_view> allowedSeen;
    for (const auto& [table, entries] : tables) {
        ASSERT_FALSE(entries.empty()) << table;
        for (const auto& entry : entries) {
            const bool named = std::regex_search(std::string(entry.defaultValue), foreign);
            if (allowed.contains(entry.key)) {
                allowedSeen.insert(entry.key);
                EXPECT_TRUE(named) << table << " " << entry.key << ": allowed, but names no such place any more";
            } else {
                EXPECT_FALSE(named) << table << " " << entry.key << ": " << entry.defaultValue;
            }
        }
    }
    EXPECT_EQ(allowedSeen, allowed) << "an allowed key is in neither table";
}

} // namespace
} // namespace Wexlo

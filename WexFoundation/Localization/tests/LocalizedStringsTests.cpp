/*
 * Checks the table of localized texts, the accessors that read it and the Python script that
 * compares translation catalogues with it. The table tests count entries, sort them by naming
 * scheme and compare chosen texts exactly. The accessor test walks table and accessors in step
 * under the C locale and expects each accessor to keep returning the same string object. The
 * catalogue tests write a small .po file, run the script in a shell and judge its exit status and
 * messages.
 */
#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStringTable.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sys/wait.h>

using namespace WexTesting;

using namespace WexFoundation;

namespace {

std::map<std::string_view, LocalizedStringEntry> entriesByProperty() {
    // Keys are views, so the property text has to outlive the map. emplace keeps the first entry
    // if a property occurs twice; the test that counts the entries reports such duplicates.
    std::map<std::string_view, LocalizedStringEntry> byProperty;
    for (const auto& entry : localizedStringEntries()) byProperty.emplace(entry.property, entry);
    return byProperty;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    // Counts matches that do not overlap, since the search resumes behind the last hit: "aa"
    // occurs twice in "aaaa". The part must not be empty, or the search would never move on.
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

} // namespace

TEST(LocalizedStringTableContents, HoldsEveryEntryOnceWithItsNamingScheme) {
    const auto entries = localizedStringEntries();
    // Adding or removing a text means updating this total, the accessor count and the matching
    // subtotals below.
    ASSERT_EQ(entries.size(), 525u);
    EXPECT_EQ(LocalizedStrings::count, 525u);

    std::set<std::string_view> properties, keys;
    std::size_t prefixedUnderscore = 0, prefixed = 0, upperCase = 0, formats = 0;
    std::vector<std::string_view> upperCaseNamedOtherThanKey;
    for (const auto& entry : entries) {
        // insert reports false for a value already in the set, which makes properties and keys
        // unique independently of each other.
        EXPECT_TRUE(properties.insert(entry.property).second) << entry.property;
        EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
        EXPECT_FALSE(entry.defaultValue.empty()) << entry.key;
        const std::string property(entry.property);
        // The three branches exclude one another. regex_match has to cover the whole name, so one
        // lower-case letter keeps a name out of the upper-case group, and loc[A-Z] cannot match
        // loc_.
        if (property.starts_with("loc_")) {
            ++prefixedUnderscore;
        } else if (std::regex_match(property, std::regex("loc[A-Z].*"))) {
            ++prefixed;
        } else if (std::regex_match(property, std::regex("[A-Z0-9_]+"))) {
            ++upperCase;
            // Differences are collected rather than failed at once, so that the few accepted
            // exceptions can be compared as one list below.
            if (entry.property != entry.key) upperCaseNamedOtherThanKey.push_back(entry.key);
        }
        // The parser decides what a format is, not the percent sign: "0%" does not count. The rule
        // runs one way only. A key containing FORMAT needs a placeholder, but a text with
        // placeholders may have a key without that word, as AX_DEVICE_STATUS_WITH_CHARGING_CASE
        // does.
        const bool isFormat = !FormatString::placeholders(entry.defaultValue).empty();
        formats += isFormat ? 1 : 0;
        if (entry.key.find("FORMAT") != std::string_view::npos) {
            EXPECT_TRUE(isFormat) << entry.key;
        }
    }
    // The three groups add up to the full table, 257 + 74 + 194 = 525, so no property falls
    // outside the naming schemes.
    EXPECT_EQ(prefixedUnderscore, 257u);
    EXPECT_EQ(prefixed, 74u);
    EXPECT_EQ(upperCase, 194u);
    EXPECT_EQ(formats, 99u);
    // Sorting makes the comparison independent of the table's order.
    std::sort(upperCaseNamedOtherThanKey.begin(), upperCaseNamedOtherThanKey.end());
    EXPECT_EQ(upperCaseNamedOtherThanKey,
              (std::vector<std::string_view>{"DELETE_REMOVED_DEVICES__SINGULARCONFIRMATION_MESSAGE",
                                             "DESKTOP_WIDGET_FAMILY_EXTRA_LARGE__PORTRAITSINGLE_LETTER",
                                             "Power Down"}));
}

TEST(LocalizedStringTableContents, SampleOfEverySectionKeepsKeysAndDefaults) {
    // Property and key are listed separately because one cannot be derived from the other:
    // loc_KeyboardShortcutShowStatusWindow, for instance, belongs to
    // KEYBOARD_SHORTCUT_SHOW_PROX_CARD.
    const struct {
        std::string_view property, key, defaultValue;
    } samples[] = {
        // Device names and parts
        {"loc_GenericMarketingNameWithBrandFormat", "GENERIC_MARKETING_NAME_WITH_BRAND_FORMAT", "%@ Device"},
        {"BLUETOOTH_DEVICE_CATEGORY_KEYBOARD_MOUSE", "BLUETOOTH_DEVICE_CATEGORY_KEYBOARD_MOUSE", "Keyboard / Mouse"},
        // Device status texts
        {"loc_IncompatibleSystemVersionNotificationFormat", "HEADSET_INCOMPATIBLE_SYSTEM_VERSION_NOTIFICATION_FORMAT",
         "%1$@ requires system version %2$@ or later, not all features of Wexlo will work with this device. Battery "
         "information might be inaccurate or unavailable."},
        {"DEVICE_TOOLTIP_WITH_RELATIVE_TIME_FORMAT", "DEVICE_TOOLTIP_WITH_RELATIVE_TIME_FORMAT",
         "%@ · Updated %@"},
        // Menus, controls and audio-mode texts
        {"loc_KeyboardShortcutShowStatusWindow", "KEYBOARD_SHORTCUT_SHOW_PROX_CARD", "Show status window"},
        {"loc_ListeningModeNormal", "LISTENING_MODE_NORMAL", "Off"},
        {"loc_MenuAddNewDevice", "MENU_TITLE_ADD_NEW_DEVICE", "Add New Device…"},
        // Host Swap, advisory and transfer-error texts
        {"HOST_SWAP_STATE_REMOTE_FAILED_TO_CONNECT_FORMAT", "HOST_SWAP_STATE_REMOTE_FAILED_TO_CONNECT_FORMAT",
         "%@ failed to connect to %@"},
        {"loc_ClickToWakeUpCoaching", "REMOTE_DEVICE_CLICK_TO_WAKE_UP", "Click to Wake Up"},
        {"locAdvisoryButtonTitleOpenSystemPreferences", "ADVISORY_BUTTON_TITLE_OPEN_SYSTEM_PREFERENCES", "Open Settings"},
        // Battery alert texts
        {"loc_BatteryAlertSetupLowPlatterTitle", "BATTERY_ALERT_SETUP_CHARGED_LOW_TITLE", "Low Battery"},
        {"CUSTOM_BATTERY_ALERT_SOUND_NAME_POWER_DOWN", "Power Down", "Power Down"},
        {"CUSTOM_BATTERY_ALERT_DELAY_FORMAT", "CUSTOM_BATTERY_ALERT_DELAY_FORMAT", "Delay: %.0fs"},
        // Widget, HUD, display and Focus texts
        {"ACTION_HUD_AUDIO_MIN_VOLUME_SHORT_DESCRIPTION", "ACTION_HUD_AUDIO_MIN_VOLUME_SHORT_DESCRIPTION", "0%"},
        {"DESKTOP_WIDGET_FAMILY_EXTRA_LARGE_PORTRAIT_SINGLE_LETTER",
         "DESKTOP_WIDGET_FAMILY_EXTRA_LARGE__PORTRAITSINGLE_LETTER", "P"},
        // Settings application texts
        {"DELETE_REMOVED_DEVICES_SINGULAR_CONFIRMATION_MESSAGE", "DELETE_REMOVED_DEVICES__SINGULARCONFIRMATION_MESSAGE",
         "This will permanently delete all data associated with the device you've previously removed from Wexlo. "
         "This won't prevent Wexlo from finding this device again in the future if it's paired with this computer."},
        {"WEXLO_WORDMARK", "WEXLO_WORDMARK", "Wexlo®"},
        // Accessibility texts
        {"loc_AXDeviceStatusWithChargingCase", "AX_DEVICE_STATUS_WITH_CHARGING_CASE",
         "Left: %1$@, Right: %2$@, Charging Case: %3$@. %4$@"},
        {"loc_AXProxCardSizeLargeSelected", "AX_PROX_CARD_SIZE_LARGE_SELECTED", "Classic, Selected"},
        // Statistics texts
        {"loc_StatsSessionDrainRateFormat", "STATS_SESSION_DRAIN_RATE_FORMAT", "%1$@/hour"},
        {"loc_StatsTileEstimatedBatteryLife", "STATS_TILE_EST_BATTERY_LIFE", "Est. Battery Life"},
    };
    const auto byProperty = entriesByProperty();
    for (const auto& sample : samples) {
        const auto found = byProperty.find(sample.property);
        // Has to be an ASSERT, because the next lines dereference the iterator.
        ASSERT_NE(found, byProperty.end()) << sample.property;
        EXPECT_EQ(found->second.key, sample.key);
        EXPECT_EQ(found->second.defaultValue, sample.defaultValue);
    }
}

TEST(LocalizedStringTableContents, SpecialCharactersSurviveLetterForLetter) {
    const auto byProperty = entriesByProperty();
    // at() throws for an unknown property, so a renamed entry fails the test instead of yielding
    // an empty text.
    const auto text = [&](std::string_view property) { return byProperty.at(property).defaultValue; };
    const std::string_view noBreakSpace = "\u00a0";

    // The quit question's curly quotes and its paragraph breaks.
    EXPECT_NE(text("RESTART_HELPER_ALERT_MESSAGE").find("click the “Quit” button.\n\nTo disable"), std::string_view::npos);
    // The approval message names the command that lifts the user's mask, in one unbroken piece.
    const std::string command = "systemctl\u00a0--user\u00a0unmask\u00a0wexlo-helper.service";
    EXPECT_EQ(occurrences(text("HELPER_INSTALL_PERMISSION_REQUIRED_MESSAGE"), command), 1u);
    // The command holds three no-break spaces and occurs once, so a total of three means that none
    // stands elsewhere in the message.
    EXPECT_EQ(occurrences(text("HELPER_INSTALL_PERMISSION_REQUIRED_MESSAGE"), noBreakSpace), 3u);
    EXPECT_NE(text("HELPER_INSTALL_PERMISSION_REQUIRED_MESSAGE").find("in a terminal.\n\nIf the"), std::string_view::npos);
    // The waving hand is followed by a separate skin-tone code point; both have to survive.
    EXPECT_TRUE(text("UNINSTALL_FAREWELL_TITLE").ends_with("Goodbye \U0001F44B\U0001F3FB"));
    EXPECT_EQ(text("DEVICE_TOOLTIP_LAST_UPDATED_NOW_FORMAT"), "%@ · Updated just now");
    EXPECT_EQ(text("loc_HostSwapPickerFootnoteSendFormat"),
              "Send one or more of this computer’s peripherals, such as “%@” to a nearby computer running Wexlo.");
    EXPECT_EQ(text("loc_BatteryAlertSetupDeviceTitleFormat"), "Battery alerts for\n%@");
    EXPECT_EQ(text("DESKTOP_WIDGET_SETTINGS_SET_UP_BUTTON_TITLE"), "Add Widgets…");
    EXPECT_TRUE(text("loc_DeviceEnrollmentMacInstructions").find("click \"Accept\".") != std::string_view::npos);

    // The helper's bundle identifier is written out, the misspelling kept.
    const std::string helper = BuildIdentity::identifier("WexloHelper");
    EXPECT_EQ(text("UNINSTALL_WEXLO_HELPER_ERROR_INSTRUCTIONS"),
              "The Wexlo helper couldn't be removed. You can remove it manually by running the following comands "
              "in Terminal:\n\nsystemctl --user disable --now wexlo-helper.service\n\nrm ~/.config/autostart/" +
                  helper + ".desktop");
}

TEST(LocalizedStrings, EveryAccessorReadsItsOwnEntryAndKeepsIt) {
    // Untranslated, whatever catalogues the build holds: the English defaults.
    ScopedEnvironment environment;
    // Has to come before the first text() call, because an accessor keeps the string it looked up
    // first.
    environment.set("LC_ALL", "C");
    const auto accessors = LocalizedStrings::accessors();
    const auto entries = localizedStringEntries();
    // The loop uses one index for both lists, so unequal lengths must stop the test here.
    ASSERT_EQ(accessors.size(), entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        EXPECT_EQ(accessors[index].property, entries[index].property);
        const std::string& first = accessors[index].text();
        EXPECT_EQ(first, entries[index].defaultValue) << entries[index].property;
        // Compares addresses, not contents: a second lookup could give an equal text in a new
        // string, and references handed out earlier rely on the first one staying.
        EXPECT_EQ(&accessors[index].text(), &first) << "kept, not looked up again";
    }
    EXPECT_EQ(LocalizedStrings::DESKTOP_WIDGET_FAMILY_EXTRA_LARGE_PORTRAIT_SINGLE_LETTER(), "P");
    EXPECT_EQ(LocalizedStrings::CUSTOM_BATTERY_ALERT_SOUND_NAME_POWER_DOWN(), "Power Down");
    // Two names for one text have to share the same string object.
    EXPECT_EQ(&LocalizedStrings::localizedThisMacString(), &LocalizedStrings::loc_StatusThisMac());
    EXPECT_EQ(LocalizedStrings::localizedThisMacString(), "This Computer");
    // The first 47 characters reach just past "or later, ", which covers both filled arguments
    // without repeating the rest of the message.
    EXPECT_EQ(FormatString::format(LocalizedStrings::loc_IncompatibleSystemVersionNotificationFormat(), "Headset",
                                   "15.0")
                  .substr(0, 47),
              "Headset requires system version 15.0 or later, ");
}

// The build-time check of translation catalogues against the table.
class TranslationCheck : public ::testing::Test {
protected:
    // Runs the check over one catalogue; returns its exit status and messages.
    std::pair<int, std::string> check(const std::string& catalogue) {
        const auto po = folder_ / "de.po";
        // The entry with the empty msgid is the catalogue header; it declares UTF-8, which the
        // umlauts in the test texts need. The stream is a temporary, so the file is flushed and
        // closed at the end of this statement, before the script reads it.
        std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" << catalogue;
        const std::string source = wexlo::build::sourceDirectory;
        // Script and table come from the source tree. The quotes keep paths with spaces in one
        // piece, and only standard error is captured, as that is where the messages are expected.
        const std::string command = "/usr/bin/python3 '" + source + "/WexFoundation/Localization/tools/localized_strings.py' check --table '" +
                                    source + "/WexFoundation/Localization/LocalizedStrings.json' '" + po.string() +
                                    "' 2> '" + (folder_ / "messages").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(folder_ / "messages");
        // system() returns a wait status, not an exit code. A run that did not exit normally
        // becomes -1, which neither test can mistake for the 0 or 1 it expects.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }

    // Declared before folder_, which refers to its path: members are initialised in this order.
    // GoogleTest builds a new fixture for each test, so catalogues and messages do not mix.
    TemporaryFolder temporary_;
    const std::filesystem::path& folder_ = temporary_.path();
};

TEST_F(TranslationCheck, AcceptsReorderedPositionalArgumentsAndUnknownKeys) {
    // The first msgstr is split over two quoted pieces, which the .po format joins. The fuzzy
    // entry has %@ where the default text has %.0f, so status 0 also shows that entries marked
    // this way are not held against the catalogue.
    const auto [status, messages] = check(
        "msgid \"HOST_SWAP_STATE_REMOTE_FAILED_TO_CONNECT_FORMAT\"\nmsgstr \"%2$@ konnte nicht mit \"\n\"%1$@ "
        "verbinden\"\n\n"
        "msgid \"ACTION_HUD_AUDIO_MIN_VOLUME_SHORT_DESCRIPTION\"\nmsgstr \"0 %\"\n\n"
        "msgid \"KEYBOARD_SHORTCUT_TOGGLE_AUDIO_INPUT_LOCK\"\nmsgstr \"Eingabesperre umschalten\"\n\n"
        "#, fuzzy\nmsgid \"CUSTOM_BATTERY_ALERT_DELAY_FORMAT\"\nmsgstr \"Verzögerung: %@\"\n");
    EXPECT_EQ(status, 0) << messages;
}

TEST_F(TranslationCheck, RejectsATranslationWithOtherPlaceholders) {
    // The first entry replaces a floating placeholder by an object, the second drops one of two
    // placeholders.
    const auto [status, messages] = check(
        "msgid \"CUSTOM_BATTERY_ALERT_DELAY_FORMAT\"\nmsgstr \"Verzögerung: %@ s\"\n\n"
        "msgid \"DEVICE_TOOLTIP_WITH_RELATIVE_TIME_FORMAT\"\nmsgstr \"%@\"\n\n"
        "msgid \"loc_StatusThisMac\"\nmsgstr \"%@\"\n");
    EXPECT_EQ(status, 1);
    // Both keys have to be named, so the script must carry on after the first mismatch.
    EXPECT_NE(messages.find("CUSTOM_BATTERY_ALERT_DELAY_FORMAT"), std::string::npos) << messages;
    EXPECT_NE(messages.find("DEVICE_TOOLTIP_WITH_RELATIVE_TIME_FORMAT"), std::string::npos) << messages;
}

/*
 * Turns the result of reading a battery-alert file into the alerts shown before and after the
 * import. The importer's entries are first sorted into a list, from which the example devices are
 * taken. A prompt's buttons vary with what was found, so a list of tags is built in step with
 * them, and tag() turns the presenter's reply back into a choice through that list. Nothing is
 * kept between calls, and the caller has to hold the prompt until the answer comes.
 */
#include "Wexlo/Settings/Advanced/Qt/AdvancedImportAlerts.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <algorithm>
#include <tuple>

namespace Wexlo {

namespace {

using WexFoundation::FormatString;
using WexFoundation::LocalizedStrings;
using Style = platform::ui::Alert::Style;

// The single text with the first entry, or the two-example text with the
// count, the first and the last.
std::string examples(const AdvancedImportAlerts::Ordered& entries, const AdvancedImportAlerts::DisplayName& displayName,
                     const std::string& single, const std::string& twoExamples) {
    // Needs at least one entry, as front() of an empty list is undefined. Two entries name both
    // devices; five give the count 5 with the first and the fifth, and leave out those between.
    if (entries.size() < 2) return FormatString::format(single, displayName(entries.front().second));
    return FormatString::format(twoExamples, static_cast<std::int64_t>(entries.size()),
                                displayName(entries.front().second), displayName(entries.back().second));
}

} // namespace

// Copies the entries, so the caller's stats stay as they are. The address settles the order of
// devices with the same name.
AdvancedImportAlerts::Ordered AdvancedImportAlerts::ordered(const WexCore::BatteryAlertsImportStats::Entries& entries) {
    Ordered list(entries.begin(), entries.end());
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const auto& left = a.first.targetData;
        const auto& right = b.first.targetData;
        // The tuples hold references to the temporary address strings, which live until the end of
        // this return statement. Keeping the tuples in variables would leave them dangling.
        return std::forward_as_tuple(left.name, left.address.stringRepresentation()) <
               std::forward_as_tuple(right.name, right.address.stringRepresentation());
    });
    return list;
}

// The tags tell the three shapes apart: only new entries give {1000, -1001}, only overriding ones
// {1001, -1001}, and both give {1000, 1001, -1001}. Buttons and tags have to be added in pairs, or
// an answer would map to the wrong choice.
AdvancedImportAlerts::Prompt AdvancedImportAlerts::readyToImport(const WexCore::BatteryAlertsImportStats& stats,
                                                                 const DisplayName& displayName) {
    const auto valid = ordered(stats.validConfigurations);
    const auto overriding = ordered(stats.overridingConfigurations);
    Prompt prompt;
    prompt.alert.messageText = LocalizedStrings::READY_TO_IMPORT_PROMPT_TITLE();
    if (overriding.empty()) {
        prompt.alert.informativeText =
            examples(valid, displayName, LocalizedStrings::READY_TO_IMPORT_PROMPT_SINGLE_EXAMPLE_MESSAGE_FORMAT(),
                     LocalizedStrings::READY_TO_IMPORT_PROMPT_TWO_EXAMPLES_MESSAGE_FORMAT());
        prompt.alert.buttons = {LocalizedStrings::FINISH_IMPORT_BUTTON_TITLE(), LocalizedStrings::loc_CancelButtonTitle()};
        prompt.tags = {finishNewOnly, cancel};
    } else {
        prompt.alert.informativeText =
            examples(overriding, displayName, LocalizedStrings::READY_TO_IMPORT_PROMPT_CONFLICT_SINGLE_EXAMPLE_MESSAGE_FORMAT(),
                     LocalizedStrings::READY_TO_IMPORT_PROMPT_CONFLICT_TWO_EXAMPLES_MESSAGE_FORMAT());
        // Without new entries there is nothing a "new only" import could add, so its text and
        // button are left out. This check also keeps examples() from an empty list.
        if (!valid.empty()) {
            prompt.alert.informativeText +=
                "\n\n" + examples(valid, displayName, LocalizedStrings::READY_TO_IMPORT_PROMPT_NEW_CONFIGS_SINGLE_EXAMPLE_MESSAGE_FORMAT(),
                                  LocalizedStrings::READY_TO_IMPORT_PROMPT_NEW_CONFIGS_TWO_EXAMPLES_MESSAGE_FORMAT());
            prompt.alert.buttons.push_back(LocalizedStrings::READY_TO_IMPORT_PROMPT_CONFIRM_NEW_ONLY_BUTTON());
            prompt.tags.push_back(finishNewOnly);
        }
        prompt.alert.buttons.push_back(LocalizedStrings::READY_TO_IMPORT_PROMPT_CONFIRM_REPLACE_EXISTING_BUTTON());
        prompt.tags.push_back(replaceExisting);
        prompt.alert.buttons.push_back(LocalizedStrings::loc_CancelButtonTitle());
        prompt.tags.push_back(cancel);
    }
    // Cancel is the last button in each case, so Escape picks it: index 1 with two buttons, 2 with
    // three.
    prompt.alert.escapeButton = prompt.tags.size() - 1;
    return prompt;
}

// For stats that are not importable. Unknown devices are named as the reason if there are any;
// otherwise the file counts as empty.
platform::ui::Alert AdvancedImportAlerts::cannotImport(const WexCore::BatteryAlertsImportStats& stats) {
    const auto unknown = stats.unknownDeviceConfigurations.size();
    return {.messageText = LocalizedStrings::CANT_IMPORT_ALERT_TITLE(),
            .informativeText = unknown > 0 ? FormatString::format(LocalizedStrings::CANT_IMPORT_ALERT_MESSAGE_UNKNOWN_DEVICES_FORMAT(),
                                                                  static_cast<std::int64_t>(unknown))
                                           : LocalizedStrings::CANT_IMPORT_ALERT_MESSAGE_EMPTY(),
            .buttons = {LocalizedStrings::loc_OKButtonTitle()},
            .style = Style::critical};
}

// Configurations for unknown devices are listed below the success text: one is named in a
// sentence, several get a count and a line each, none adds nothing.
platform::ui::Alert AdvancedImportAlerts::importFinished(const WexCore::BatteryAlertsImportStats& stats) {
    auto text = LocalizedStrings::BATTERY_ALERTS_IMPORTED_MESSAGE();
    const auto& unknown = stats.unknownDeviceConfigurations;
    if (unknown.size() == 1) {
        text += "\n\n" + FormatString::format(LocalizedStrings::BATTERY_ALERTS_IMPORTED_UNKNOWN_DEVICES_SINGLE_MESSAGE_FORMAT(),
                                              unknown.front().targetData.name);
    } else if (unknown.size() > 1) {
        std::string lines;
        for (const auto& configuration : unknown) {
            // The line break goes before every line but the first, so the list doesn't end with an
            // empty one.
            if (!lines.empty()) lines += "\n";
            lines += "“- " + configuration.targetData.name + "”";
        }
        text += "\n\n" + FormatString::format(LocalizedStrings::BATTERY_ALERTS_IMPORTED_UNKNOWN_DEVICES_PLURAL_MESSAGE_FORMAT(),
                                              static_cast<std::int64_t>(unknown.size()), lines);
    }
    return {.messageText = LocalizedStrings::BATTERY_ALERTS_IMPORTED_TITLE(),
            .informativeText = std::move(text),
            .buttons = {LocalizedStrings::loc_OKButtonTitle()}};
}

platform::ui::Alert AdvancedImportAlerts::error(const std::string& description) {
    return {.messageText = description, .buttons = {LocalizedStrings::loc_OKButtonTitle()}, .style = Style::critical};
}

// The response is a position, not a choice. In a prompt with only overriding entries the first
// button's response gives index 0 and so replaceExisting, though the same response means
// finishNewOnly where that button comes first. A response outside the buttons counts as cancel, so
// nothing is imported by accident.
int AdvancedImportAlerts::tag(const Prompt& prompt, int response) {
    const auto index = response - platform::ui::firstButtonResponse;
    if (index < 0 || static_cast<std::size_t>(index) >= prompt.tags.size()) return cancel;
    return prompt.tags[static_cast<std::size_t>(index)];
}

} // namespace Wexlo

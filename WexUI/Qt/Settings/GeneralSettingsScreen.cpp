/*
 * Shows three switches backed by stored preferences and reports each change as a pair of models.
 * The rows are read once while the base class is built; later user changes arrive in
 * rowsDidChange(), which stores the update preferences and then calls the handler. Row order ties
 * everything together: the key list, the rows and the model fields all use the same index.
 */
#include "WexUI/Qt/Settings/GeneralSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"
#include "WexUI/Qt/Settings/SettingsScreenValues.hpp"

namespace WexUI {

namespace {

constexpr const char* kHelper = "isHelperAppEnabled";
constexpr const char* kCheck = "isAutomaticallyCheckForUpdatesEnabled";
constexpr const char* kDownload = "isAutomaticallyDownloadUpdatesEnabled";

// The rows' preferences, in row order.
const std::vector<std::pair<std::string, WexFoundation::SettingsKey>>& generalKeys() {
    using Key = WexFoundation::SettingsKey;
    // Other code indexes this list by row number, so a new or moved entry must be matched in
    // readGeneralRows() and generalModelOf().
    static const std::vector<std::pair<std::string, Key>> keys{{kHelper, Key::isHelperAppEnabled},
                                                               {kCheck, Key::isAutomaticallyCheckForUpdatesEnabled},
                                                               {kDownload, Key::isAutomaticallyDownloadUpdatesEnabled}};
    return keys;
}

std::vector<SettingsToggleScreen::Row> readGeneralRows(const std::shared_ptr<SettingsScreenValues>& values) {
    const auto helper = WexUIStrings::generalHelperSection();
    const auto updates = WexUIStrings::generalUpdatesSection();
    const auto& keys = generalKeys();
    return {{kHelper, WexUIStrings::generalEnableWexlo(), values->boolValue(keys[0].second), helper},
            {kCheck, WexUIStrings::generalCheckForUpdates(), values->boolValue(keys[1].second), updates},
            {kDownload, WexUIStrings::generalDownloadUpdates(), values->boolValue(keys[2].second), updates}};
}

// Needs at least three rows, in the order of generalKeys(); the indexing is unchecked.
GeneralSettingsModel generalModelOf(const std::vector<SettingsToggleScreen::Row>& rows) {
    return {rows[0].value, rows[1].value, rows[2].value};
}

} // namespace

std::string describe(const GeneralSettingsModel& model) {
    auto flag = [](bool value) { return value ? "true" : "false"; };
    return std::string("{isHelperAppEnabled: ") + flag(model.isHelperAppEnabled) +
           ", isAutomaticallyCheckForUpdatesEnabled: " + flag(model.isAutomaticallyCheckForUpdatesEnabled) +
           ", isAutomaticallyDownloadUpdatesEnabled: " + flag(model.isAutomaticallyDownloadUpdatesEnabled) + "}";
}

// The base is initialised first, so the rows are read through `values` before values_ takes the
// pointer over. The body must therefore use values_, since the parameter is empty by then.
GeneralSettingsScreen::GeneralSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                             std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : SettingsToggleScreen(readGeneralRows(values), {}, parent),
      onSettingsChanged_(std::move(onSettingsChanged)),
      values_(std::move(values)) {
    setObjectName(QStringLiteral("generalSettingsScreen"));
    followStoredValues(values_, generalKeys());
}

GeneralSettingsModel GeneralSettingsScreen::model() const { return generalModelOf(rowValues()); }

void GeneralSettingsScreen::rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) {
    // Starts at 1 because row 0, the helper, is stored elsewhere. Switching the third row on
    // writes just the download preference.
    for (std::size_t index = 1; index < after.size(); ++index) {
        if (after[index].value != before[index].value) values_->setBoolValue(generalKeys()[index].second, after[index].value);
    }
    // Runs after the writes and for the helper row too, which is how a change of that switch
    // reaches its owner.
    if (onSettingsChanged_) onSettingsChanged_(generalModelOf(before), generalModelOf(after));
}

} // namespace WexUI

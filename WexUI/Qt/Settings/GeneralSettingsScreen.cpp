#include "WexUI/Qt/Settings/GeneralSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"
#include "WexUI/Qt/Settings/SettingsScreenValues.hpp"

namespace WexUI {

namespace {

constexpr const char* kHelper = "isHelperAppEnabled";
constexpr const char* kCheck = "isAutomaticallyCheckForUpdatesEnabled";
constexpr const char* kDownload = "isAutomaticallyDownloadUpdatesEnabled";

std::vector<SettingsToggleScreen::Row> readGeneralRows(const std::shared_ptr<SettingsScreenValues>& values) {
    const auto helper = WexUIStrings::generalHelperSection();
    const auto updates = WexUIStrings::generalUpdatesSection();
    return {{kHelper, WexUIStrings::generalEnableWexlo(), values->boolValue(kHelper), helper},
            {kCheck, WexUIStrings::generalCheckForUpdates(), values->boolValue(kCheck), updates},
            {kDownload, WexUIStrings::generalDownloadUpdates(), values->boolValue(kDownload), updates}};
}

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

GeneralSettingsScreen::GeneralSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                             std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : SettingsToggleScreen(readGeneralRows(values), {}, parent),
      onSettingsChanged_(std::move(onSettingsChanged)),
      values_(std::move(values)) {
    setObjectName(QStringLiteral("generalSettingsScreen"));
}

GeneralSettingsModel GeneralSettingsScreen::model() const { return generalModelOf(rowValues()); }

void GeneralSettingsScreen::rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) {
    for (std::size_t index = 1; index < after.size(); ++index) {
        if (after[index].value != before[index].value) values_->setBoolValue(after[index].key, after[index].value);
    }
    if (onSettingsChanged_) onSettingsChanged_(generalModelOf(before), generalModelOf(after));
}

} // namespace WexUI

#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"

#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"

namespace WexUI {

namespace {

std::vector<SettingsToggleScreen::Row> readBooleanRows(const std::vector<BooleanSettingsScreen::Preference>& preferences,
                                                       const std::shared_ptr<SettingsScreenValues>& values) {
    std::vector<SettingsToggleScreen::Row> rows;
    for (const auto& preference : preferences) {
        rows.push_back({WexCore::PreferenceWriter::preferenceName(preference.key), preference.title,
                        values->boolValue(preference.key), preference.section});
    }
    return rows;
}

} // namespace

BooleanSettingsModel booleanModelOf(const std::vector<SettingsToggleScreen::Row>& rows) {
    BooleanSettingsModel model;
    for (const auto& row : rows) model.values.emplace_back(row.key, row.value);
    return model;
}

std::string describe(const BooleanSettingsModel& model) {
    std::string text = "{";
    for (const auto& [name, value] : model.values) {
        if (text.size() > 1) text += ", ";
        text += name + ": " + (value ? "true" : "false");
    }
    return text + "}";
}

BooleanSettingsScreen::BooleanSettingsScreen(const std::vector<Preference>& preferences,
                                             SettingsChangeHandler<Model> onSettingsChanged,
                                             std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : SettingsToggleScreen(readBooleanRows(preferences, values), {}, parent),
      onSettingsChanged_(std::move(onSettingsChanged)),
      values_(std::move(values)),
      preferences_(preferences) {
    model_ = booleanModelOf(rowValues());
    std::vector<std::pair<std::string, WexFoundation::SettingsKey>> followed;
    for (const auto& preference : preferences_) {
        followed.emplace_back(WexCore::PreferenceWriter::preferenceName(preference.key), preference.key);
    }
    followStoredValues(values_, followed);
}

void BooleanSettingsScreen::rowsWereShown() { model_ = booleanModelOf(rowValues()); }

void BooleanSettingsScreen::rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) {
    for (std::size_t index = 0; index < after.size(); ++index) {
        if (after[index].value != before[index].value) values_->setBoolValue(preferences_[index].key, after[index].value);
    }
    const Model old = booleanModelOf(before);
    model_ = booleanModelOf(after);
    if (onSettingsChanged_) onSettingsChanged_(old, model_);
}

} // namespace WexUI

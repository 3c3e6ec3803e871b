/*
 * Builds a toggle screen from a list of preferences and keeps a model of names and values in step
 * with its rows. The rows and the pane model's keys are both made in the order of that list. A
 * change of the rows reaches the pane model as bare values, which it turns into writes through
 * SettingsScreenValues, and then goes to the handler as an old and a new model.
 */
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

std::vector<WexFoundation::SettingsKey> keysOf(const std::vector<BooleanSettingsScreen::Preference>& preferences) {
    std::vector<WexFoundation::SettingsKey> keys;
    for (const auto& preference : preferences) keys.push_back(preference.key);
    return keys;
}

// Drops the names, so a value can be matched to its key by position only; the rows must stay in
// the order of keysOf().
std::vector<bool> switchValues(const std::vector<SettingsToggleScreen::Row>& rows) {
    std::vector<bool> values;
    for (const auto& row : rows) values.push_back(row.value);
    return values;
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
        // A size above 1 means that an entry already follows the brace. Two entries give "{a:
        // true, b: false}", none gives "{}".
        if (text.size() > 1) text += ", ";
        text += name + ": " + (value ? "true" : "false");
    }
    return text + "}";
}

// The base class gets its rows while the values parameter still holds its pointer. After the move
// only values_ does, so the write callback copies that member.
BooleanSettingsScreen::BooleanSettingsScreen(const std::vector<Preference>& preferences,
                                             SettingsChangeHandler<Model> onSettingsChanged,
                                             std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : SettingsToggleScreen(readBooleanRows(preferences, values), {}, parent),
      onSettingsChanged_(std::move(onSettingsChanged)),
      values_(std::move(values)),
      paneModel_({.keys = keysOf(preferences),
                  .setValue = [values = values_](const WexFoundation::SettingsKey& key, bool value) {
                      values->setBoolValue(key, value);
                  }}) {
    model_ = booleanModelOf(rowValues());
    // Pairs each row's name with its key, using the same preferenceName() as the rows, so that a
    // stored value can be matched to its switch.
    std::vector<std::pair<std::string, WexFoundation::SettingsKey>> followed;
    for (const auto& preference : preferences) {
        followed.emplace_back(WexCore::PreferenceWriter::preferenceName(preference.key), preference.key);
    }
    followStoredValues(values_, followed);
}

void BooleanSettingsScreen::rowsWereShown() { model_ = booleanModelOf(rowValues()); }

// The writes go out first, then the model is replaced, and the handler comes last, so it finds
// model() equal to the new model it is given.
void BooleanSettingsScreen::rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) {
    paneModel_.switchesDidChange(switchValues(before), switchValues(after));
    const Model old = booleanModelOf(before);
    model_ = booleanModelOf(after);
    if (onSettingsChanged_) onSettingsChanged_(old, model_);
}

} // namespace WexUI

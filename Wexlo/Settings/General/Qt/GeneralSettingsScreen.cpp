/*
 * Builds the General pane's toggle rows from the stored preferences and turns row changes back
 * into stored values and models. One list of keys decides the rows, their order and which stored
 * values the screen follows. On a change, rowsDidChange() first writes the preferences this screen
 * owns, then hands the models before and after to the handler.
 */
#include "Wexlo/Settings/General/Qt/GeneralSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"

namespace WexUI {

namespace {

using Key = WexFoundation::SettingsKey;

// The switch of a key: named after its preference.
const std::string& nameOf(const Key& key) { return WexCore::PreferenceWriter::preferenceName(key); }

// The rows' preferences (row name, key), in row order, the update switches
// only when shown.
std::vector<std::pair<std::string, Key>> generalKeys(bool updateSwitches) {
    // The helper comes first and scripting last: with updateSwitches false the result is just
    // those two rows, with true it is four.
    std::vector<const Key*> shown{&Key::isHelperAppEnabled};
    if (updateSwitches) {
        shown.push_back(&Key::isAutomaticallyCheckForUpdatesEnabled);
        shown.push_back(&Key::isAutomaticallyDownloadUpdatesEnabled);
    }
    shown.push_back(&Key::scriptingEnabled);
    std::vector<std::pair<std::string, Key>> keys;
    for (const Key* key : shown) keys.emplace_back(nameOf(*key), *key);
    return keys;
}

std::string titleOf(const Key& key) {
    if (key == Key::isHelperAppEnabled) return WexUIStrings::generalEnableWexlo();
    if (key == Key::isAutomaticallyCheckForUpdatesEnabled) return WexUIStrings::generalCheckForUpdates();
    if (key == Key::isAutomaticallyDownloadUpdatesEnabled) return WexUIStrings::generalDownloadUpdates();
    // The remaining key is scripting; a key newly added to generalKeys() would get this title too
    // unless it is given its own case.
    return WexUIStrings::generalEnableScripting();
}

std::string sectionOf(const Key& key) {
    if (key == Key::isHelperAppEnabled) return WexUIStrings::generalHelperSection();
    if (key == Key::scriptingEnabled) return WexUIStrings::generalSecuritySection();
    // Both update keys fall through to here and so share one section.
    return WexUIStrings::generalUpdatesSection();
}

std::vector<SettingsToggleScreen::Row> readGeneralRows(const std::shared_ptr<SettingsScreenValues>& values,
                                                       bool updateSwitches) {
    std::vector<SettingsToggleScreen::Row> rows;
    for (const auto& [name, key] : generalKeys(updateSwitches)) {
        // The scripting switch says what it lets in.
        const auto detail = key == Key::scriptingEnabled ? WexUIStrings::generalEnableScriptingDetail() : std::string();
        // The row's name is the preference name, by which modelOf() and rowsDidChange() find the
        // row again.
        rows.push_back({name, titleOf(key), values->boolValue(key), sectionOf(key), detail});
    }
    return rows;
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
    : GeneralSettingsScreen(std::move(onSettingsChanged), std::move(values), Options{}, parent) {}

// Initialization order matters: the base reads the rows from values before it is moved into
// values_, and unshown_ then reads through values_, which is declared ahead of it. The values must
// not be null, as they are read at once.
GeneralSettingsScreen::GeneralSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                             std::shared_ptr<SettingsScreenValues> values, Options options, QWidget* parent)
    : SettingsToggleScreen(readGeneralRows(values, options.updateSwitches), {}, parent),
      onSettingsChanged_(std::move(onSettingsChanged)),
      values_(std::move(values)),
      unshown_{.isAutomaticallyCheckForUpdatesEnabled = values_->boolValue(Key::isAutomaticallyCheckForUpdatesEnabled),
               .isAutomaticallyDownloadUpdatesEnabled = values_->boolValue(Key::isAutomaticallyDownloadUpdatesEnabled)} {
    setObjectName(QStringLiteral("generalSettingsScreen"));
    // Uses the same key list as the rows, so each row shown follows its own preference.
    followStoredValues(values_, generalKeys(options.updateSwitches));
}

// Starts from the values kept at construction and overwrites the fields that have a row. For
// example, with no update rows, a kept check of true and download of false, and the helper row
// off, the model is helper false, check true, download false. The scripting row matches no field
// and leaves the model as it is.
GeneralSettingsModel GeneralSettingsScreen::modelOf(const std::vector<Row>& rows) const {
    Model model = unshown_;
    for (const auto& row : rows) {
        if (row.key == nameOf(Key::isHelperAppEnabled)) model.isHelperAppEnabled = row.value;
        if (row.key == nameOf(Key::isAutomaticallyCheckForUpdatesEnabled)) model.isAutomaticallyCheckForUpdatesEnabled = row.value;
        if (row.key == nameOf(Key::isAutomaticallyDownloadUpdatesEnabled)) model.isAutomaticallyDownloadUpdatesEnabled = row.value;
    }
    return model;
}

GeneralSettingsModel GeneralSettingsScreen::model() const { return modelOf(rowValues()); }

// Rows are compared by index, so both lists must hold the same rows in the same order.
void GeneralSettingsScreen::rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) {
    // The screen stores every switch but the helper's (the master switch stores that one).
    for (std::size_t index = 0; index < after.size(); ++index) {
        if (after[index].key == nameOf(Key::isHelperAppEnabled) || after[index].value == before[index].value) continue;
        // The full key list is searched whatever the options were; a row that is not shown is not
        // in after, so its key is not written.
        for (const auto& [name, key] : generalKeys(true)) {
            if (name == after[index].key) values_->setBoolValue(key, after[index].value);
        }
    }
    // Runs after the writes, and also when only scripting changed; the two models are then equal,
    // and a handler that compares fields does nothing.
    if (onSettingsChanged_) onSettingsChanged_(modelOf(before), modelOf(after));
}

} // namespace WexUI

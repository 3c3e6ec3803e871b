#include "Wexlo/Settings/Proximity/Qt/ActionHUDSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace WexUI {

namespace {

using WexCore::ActionHUDTriggerEvent;
namespace Events = WexCore::ActionHUDTriggerEvents;

// The system HUD's switch, named after its preference.
const std::string& hideRow() { return WexCore::PreferenceWriter::preferenceName(WexFoundation::SettingsKey::hideNativeVolumeHUD); }
// The first event's row; the events follow in allCases() order.
constexpr std::size_t kFirstEventRow = 1;

std::vector<SettingsToggleScreen::Row> readRows(const SettingsScreenValues& values) {
    std::vector<SettingsToggleScreen::Row> rows{{hideRow(), WexUIStrings::actionHUDHideSystemVolumeHUD(),
                                                 values.boolValue(WexFoundation::SettingsKey::hideNativeVolumeHUD),
                                                 WexUIStrings::actionHUDSection()}};
    const auto disabled = values.disabledActionHUDEvents();
    for (const auto event : Events::allCases()) {
        rows.push_back({ActionHUDSettingsScreen::rowName(event), Events::localizedShortDescription(event),
                        !disabled.contains(event), WexUIStrings::actionHUDEventsSection()});
    }
    return rows;
}

} // namespace

std::string ActionHUDSettingsScreen::rowName(ActionHUDTriggerEvent event) {
    return "actionHUDEvent_" + Events::description(event);
}

ActionHUDSettingsScreen::ActionHUDSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                                 std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : SettingsToggleScreen(readRows(*values), {}, parent), onSettingsChanged_(std::move(onSettingsChanged)),
      values_(std::move(values)) {
    setObjectName(QStringLiteral("actionHUDSettingsScreen"));
    model_ = booleanModelOf(rowValues());
    showKeysNote();
    followStoredValues(values_, {{hideRow(), WexFoundation::SettingsKey::hideNativeVolumeHUD}});
    // Lists arrive on the writer's queue; the screen is looked at on its own thread only.
    const QPointer<ActionHUDSettingsScreen> screen(this);
    followedEvents_ = values_->observeDisabledActionHUDEvents([screen](const std::set<ActionHUDTriggerEvent>& disabled) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [screen, disabled] {
                if (!screen) return;
                for (const auto event : Events::allCases()) screen->showRowValue(rowName(event), !disabled.contains(event));
            },
            Qt::QueuedConnection);
    });
}

void ActionHUDSettingsScreen::rowsWereShown() {
    model_ = booleanModelOf(rowValues());
    showKeysNote();
}

void ActionHUDSettingsScreen::rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) {
    if (after[0].value != before[0].value) values_->setBoolValue(WexFoundation::SettingsKey::hideNativeVolumeHUD, after[0].value);
    const auto& events = Events::allCases();
    for (std::size_t index = 0; index < events.size(); ++index) {
        const auto row = kFirstEventRow + index;
        if (after[row].value != before[row].value) values_->setActionHUDEventEnabled(events[index], after[row].value);
    }
    const Model old = booleanModelOf(before);
    model_ = booleanModelOf(after);
    showKeysNote();
    if (onSettingsChanged_) onSettingsChanged_(old, model_);
}

void ActionHUDSettingsScreen::showKeysNote() {
    const auto isOn = [this](ActionHUDTriggerEvent event) {
        for (const auto& row : rowValues()) {
            if (row.key == rowName(event)) return row.value;
        }
        return false;
    };
    const bool keysStayWithTheDesktop = rowValues()[0].value && !isOn(ActionHUDTriggerEvent::volume) &&
                                        !isOn(ActionHUDTriggerEvent::brightness);
    setRowDetail(hideRow(), keysStayWithTheDesktop ? WexUIStrings::actionHUDKeysNeedAnEvent() : std::string());
}

} // namespace WexUI

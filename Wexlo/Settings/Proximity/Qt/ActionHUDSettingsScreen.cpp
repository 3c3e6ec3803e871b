/*
 * Shows the action HUD switches as toggle rows and carries changes both ways. A change of the rows
 * reaches rowsDidChange(), where the pane model compares old and new switches and writes the
 * differences through SettingsScreenValues. Stored changes come back through followStoredValues()
 * for the first row and through a separate observer for the events. Reading and writing share one
 * row layout: the display's switch at row 0, then the events from kFirstEventRow on.
 */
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

using Wexlo::ProximityPaneModel;

// The system HUD's switch, named after its preference.
const std::string& hideRow() { return WexCore::PreferenceWriter::preferenceName(WexFoundation::SettingsKey::hideNativeVolumeHUD); }
// The first event's row; the events follow in allCases() order.
constexpr std::size_t kFirstEventRow = 1;

std::vector<SettingsToggleScreen::Row> readRows(const SettingsScreenValues& values) {
    const auto switches = ProximityPaneModel::switchesOf(values.boolValue(WexFoundation::SettingsKey::hideNativeVolumeHUD),
                                                         values.disabledActionHUDEvents());
    std::vector<SettingsToggleScreen::Row> rows{
        {hideRow(), WexUIStrings::actionHUDHideSystemVolumeHUD(), switches.hideSystemVolumeHUD, WexUIStrings::actionHUDSection()}};
    const auto& events = Events::allCases();
    // switchesOf() pushed one value for each event of allCases(), so the same index is valid in
    // both lists.
    for (std::size_t index = 0; index < events.size(); ++index) {
        rows.push_back({ProximityPaneModel::rowName(events[index]), Events::localizedShortDescription(events[index]),
                        switches.events[index], WexUIStrings::actionHUDEventsSection()});
    }
    return rows;
}

// The inverse of readRows(), which needs at least the first row. Rows with the values on, off, on
// give hideSystemVolumeHUD = true and events = {false, true}.
ProximityPaneModel::Switches switchesOf(const std::vector<SettingsToggleScreen::Row>& rows) {
    ProximityPaneModel::Switches switches{.hideSystemVolumeHUD = rows[0].value};
    for (std::size_t row = kFirstEventRow; row < rows.size(); ++row) switches.events.push_back(rows[row].value);
    return switches;
}

} // namespace

std::string ActionHUDSettingsScreen::rowName(ActionHUDTriggerEvent event) { return ProximityPaneModel::rowName(event); }

// The order of initialisation matters: the rows are read through the values parameter before it is
// moved into values_, and the callbacks copy values_, which is declared ahead of paneModel_,
// because the parameter is empty by then. The callbacks hold the shared values rather than the
// screen.
ActionHUDSettingsScreen::ActionHUDSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                                 std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : SettingsToggleScreen(readRows(*values), {}, parent), onSettingsChanged_(std::move(onSettingsChanged)),
      values_(std::move(values)),
      paneModel_({.setHideSystemVolumeHUD =
                      [values = values_](bool hide) { values->setBoolValue(WexFoundation::SettingsKey::hideNativeVolumeHUD, hide); },
                  .setEventEnabled = [values = values_](ActionHUDTriggerEvent event,
                                                        bool enabled) { values->setActionHUDEventEnabled(event, enabled); }}) {
    setObjectName(QStringLiteral("actionHUDSettingsScreen"));
    model_ = booleanModelOf(rowValues());
    showKeysNote();
    followStoredValues(values_, {{hideRow(), WexFoundation::SettingsKey::hideNativeVolumeHUD}});
    // Lists arrive on the writer's queue; the screen is looked at on its own thread only.
    const QPointer<ActionHUDSettingsScreen> screen(this);
    // The events are stored together as one list of disabled events, not under a key for each row,
    // so they need this observer beside followStoredValues().
    followedEvents_ = values_->observeDisabledActionHUDEvents([screen](const std::set<ActionHUDTriggerEvent>& disabled) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [screen, disabled] {
                // The screen may be destroyed between queueing and running; the QPointer is then
                // null and the update is dropped.
                if (!screen) return;
                // The false only fills the display's field, which the loop below doesn't read.
                const auto switches = ProximityPaneModel::switchesOf(false, disabled);
                const auto& events = Events::allCases();
                for (std::size_t index = 0; index < events.size(); ++index) {
                    screen->showRowValue(rowName(events[index]), switches.events[index]);
                }
            },
            Qt::QueuedConnection);
    });
}

// Refreshes the model and the note from the current rows; unlike rowsDidChange(), it neither
// writes nor calls onSettingsChanged_.
void ActionHUDSettingsScreen::rowsWereShown() {
    model_ = booleanModelOf(rowValues());
    showKeysNote();
}

// Switching row 2 off makes a single write, setEventEnabled(events[1], false). The handler runs
// last, so model() already returns the new values when it is called.
void ActionHUDSettingsScreen::rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) {
    paneModel_.switchesDidChange(switchesOf(before), switchesOf(after));
    const Model old = booleanModelOf(before);
    model_ = booleanModelOf(after);
    showKeysNote();
    if (onSettingsChanged_) onSettingsChanged_(old, model_);
}

// The note hangs on three switches, so it is worked out again from all rows after a change to any
// of them.
void ActionHUDSettingsScreen::showKeysNote() {
    setRowDetail(hideRow(), ProximityPaneModel::keysStayWithTheDesktop(switchesOf(rowValues())) ? WexUIStrings::actionHUDKeysNeedAnEvent()
                                                                                              : std::string());
}

} // namespace WexUI

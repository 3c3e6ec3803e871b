#pragma once
// The Action HUD pane's screen: the switch that hides the desktop's volume
// display, then one switch per configurable action-HUD event (on while the
// event is not in disabledActionHUDTriggerEvents). Each switch writes back
// when the user flips it (an event through the list's locked modify) and
// shows each value the store accepts. While the display is to be hidden but
// neither the volume nor the brightness event is on, a line under the first
// switch says that the keys stay with the desktop (nothing takes them).
// Its model is the switches' names and values in order.
#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"

#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"

#include <memory>
#include <string>

namespace WexUI {

class ActionHUDSettingsScreen : public SettingsToggleScreen {
    Q_OBJECT
public:
    using Model = BooleanSettingsModel;

    ActionHUDSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged, std::shared_ptr<SettingsScreenValues> values,
                            QWidget* parent = nullptr);

    const Model& model() const { return model_; }

    // The switch's object name of an event ("actionHUDEvent_" and its raw value).
    static std::string rowName(WexCore::ActionHUDTriggerEvent event);

protected:
    void rowsDidChange(const std::vector<Row>& before, const std::vector<Row>& after) override;
    void rowsWereShown() override;

private:
    void showKeysNote();

    SettingsChangeHandler<Model> onSettingsChanged_;
    std::shared_ptr<SettingsScreenValues> values_;
    Model model_;
    WexBase::Cancellable followedEvents_;
};

} // namespace WexUI

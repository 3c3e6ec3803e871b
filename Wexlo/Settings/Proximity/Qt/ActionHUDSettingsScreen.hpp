#pragma once
// The Action HUD pane's screen: the switches of the Qt-free
// ProximityPaneModel, which decides what a flipped switch writes (an event
// through the list's locked modify) and when the line under the first switch
// says that the keys stay with the desktop. Each switch shows each value the
// store accepts. Its model is the switches' names and values in order.
#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"

#include "Wexlo/Settings/Proximity/ProximityPaneModel.hpp"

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
    Wexlo::ProximityPaneModel paneModel_;
    Model model_;
    WexBase::Cancellable followedEvents_;
};

} // namespace WexUI

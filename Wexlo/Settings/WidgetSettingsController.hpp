#pragma once
// The Widgets pane: its screen's buttons show the widget configuration or
// reset the widgets through the helper's widget-manager client.
//
// GUARANTEES
// - Each action fetches the client off the main queue and returns at once.
//   With a client it calls setConfigurationUIVisible(true) or resetWidgets()
//   (their outcome is not reported); without one an alert "Failed to
//   communicate with Desktop Widgets service" shows, once per press.
// - The display manager is activated each time the pane appears.
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "WexUI/Qt/Settings/WidgetSettingsScreen.hpp"

#include <functional>
#include <memory>

namespace WexUI {
class WidgetManagerClient;
}

namespace Wexlo {

class WidgetSettingsController : public ModelBasedSettingsController<WexUI::WidgetSettingsScreen>,
                                 public WexUI::WidgetSettingsActions {
    Q_OBJECT
public:
    explicit WidgetSettingsController(std::shared_ptr<const SettingsEnvironment> environment, QWidget* parent = nullptr);

    void showWidgetConfiguration() override;
    void resetWidgets() override;

    // The text of the alert shown when there is no widget-manager client.
    static const char* communicationFailureDescription();

protected:
    QWidget* makeHostingController() override;
    void viewWillAppear() override;

private:
    void perform(std::function<void(WexUI::WidgetManagerClient&)> action);
};

} // namespace Wexlo

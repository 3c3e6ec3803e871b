#pragma once
// The Widgets pane's view: its screen's buttons ask the pane's Qt-free model
// (WidgetsPaneModel), which shows the chosen widget's configuration or resets
// the widgets through the helper's widget-manager client off the main queue.
// Each time the pane appears its chooser is filled with the widgets the
// desktop shows.
//
// GUARANTEES
// - Each action returns at once (see WidgetsPaneModel). Without a client an
//   alert "Failed to communicate with Desktop Widgets service" shows on the
//   main queue, once per press.
// - The display manager is activated each time the pane appears.
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"
#include "Wexlo/Settings/Widgets/WidgetsPaneModel.hpp"

#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsScreen.hpp"

#include "WexBase/Cancellable.hpp"

#include <QPointer>

#include <functional>
#include <memory>

namespace platform::ui {
class AlertPresenter;
}

namespace Wexlo {

class WidgetSettingsController : public ModelBasedSettingsController<WexUI::WidgetSettingsScreen>,
                                 public WexUI::WidgetSettingsActions {
    Q_OBJECT
public:
    struct Options {
        // The helper-relayed widget-manager client, none when the helper
        // cannot give one; blocks, run on the base options' background queue.
        std::function<std::shared_ptr<WexUI::WidgetManagerClient>()> fetchWidgetManagerClient{};
        // The display manager's activate(); none: nothing.
        std::function<void()> activateDisplayManager{};
        // Where a failure is said; none: not said.
        std::shared_ptr<platform::ui::AlertPresenter> alerts{};
    };

    WidgetSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent = nullptr);

    void showWidgetConfiguration() override;
    void resetWidgets() override { model_.resetWidgets(); }

    // The text of the alert shown when there is no widget-manager client.
    static const char* communicationFailureDescription() { return WidgetsPaneModel::communicationFailureDescription(); }

protected:
    QWidget* makeHostingController() override;
    void viewWillAppear() override;

private:
    std::function<void()> activateDisplayManager_;
    WidgetsPaneModel model_;
    WexBase::Cancellable failures_;
    QPointer<WexUI::WidgetSettingsScreen> screen_;
};

} // namespace Wexlo

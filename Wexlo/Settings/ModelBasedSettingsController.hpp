#pragma once
// A pane whose whole content is a settings screen: the screen is made anew
// each time the pane appears (so it starts from a fresh model), held in a
// SettingsViewWrapper within the window's height limit, and dropped when the
// pane disappears. Every change of the screen's model reaches
// settingsDidChange() once, with the model before and after.
//
//   class AudioSettingsController : public ModelBasedSettingsController<WexUI::AudioSettingsScreen> { ... };
#include "Wexlo/Settings/SettingsBaseController.hpp"
#include "Wexlo/Settings/SettingsViewWrapper.hpp"

#include "Wexlo/Settings/Qt/SettingsScreen.hpp"
#include "platform/log/Logger.hpp"

#include <QPointer>

#include <optional>

namespace Wexlo {

class ModelBasedSettingsControllerBase : public SettingsBaseController {
    Q_OBJECT
public:
    using SettingsBaseController::SettingsBaseController;

    // The wrapper holding the screen while the pane is shown.
    QWidget* hostingController() const { return hostingController_; }

protected:
    // The pane's log, its category the pane's class name.
    const platform::log::Logger& logger() const;
    // The wrapped screen the pane shows; made at each appearance.
    virtual QWidget* makeHostingController() = 0;

    void viewWillAppear() override;
    void viewWillDisappear() override;
    void maximumContentHeightDidChange(double height) override;

private:
    mutable std::optional<platform::log::Logger> logger_;
    QPointer<QWidget> hostingController_;
};

template <WexUI::SettingsScreen Screen>
class ModelBasedSettingsController : public ModelBasedSettingsControllerBase {
public:
    using Model = typename Screen::Model;

    // `values`: the preferences the screen shows.
    ModelBasedSettingsController(SettingsPaneBaseOptions options, std::shared_ptr<WexUI::SettingsScreenValues> values,
                                 QWidget* parent = nullptr)
        : ModelBasedSettingsControllerBase(std::move(options), parent), values_(std::move(values)) {}

    // A new screen whose changes are logged and passed to settingsDidChange().
    virtual Screen* makeScreen() { return new Screen(changeHandler(), values_); }

    virtual void settingsDidChange(const Model& before, const Model& after) {
        (void)before;
        (void)after;
    }

protected:
    // The screen's handler: each change is logged and passed to settingsDidChange().
    WexUI::SettingsChangeHandler<Model> changeHandler() {
        QPointer<ModelBasedSettingsControllerBase> self(this);
        return [self](const Model& before, const Model& after) {
            if (!self) return;
            auto* pane = static_cast<ModelBasedSettingsController*>(self.data());
            pane->logger().debug("Settings changed: " + describe(after));
            pane->settingsDidChange(before, after);
        };
    }
    QWidget* makeHostingController() override { return new SettingsViewWrapper(settingsWindowGeometry(), makeScreen()); }
    const std::shared_ptr<WexUI::SettingsScreenValues>& screenValues() const { return values_; }

private:
    std::shared_ptr<WexUI::SettingsScreenValues> values_;
};

} // namespace Wexlo

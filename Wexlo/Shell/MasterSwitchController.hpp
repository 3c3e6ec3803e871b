#pragma once

// The helper's on/off switch of the settings application: it stores the
// user's choice and runs the installer, and tells the user when enabling
// failed. (The settings window's sheet and its other duties come with the
// window.)
//
// GUARANTEES
// - setHelperAppEnabled() stores isHelperAppEnabled first, then runs the
//   installer's road; its completion runs once, on the main queue, with
//   true for success.
// - A failed enable stores isHelperAppEnabled = false again and shows the
//   "Install Failed" alert with the error's description and an OK button.
// - After a successful enable, one second later, the widget timelines are
//   reloaded; after every outcome "masterSwitchControllerDidChange" is
//   posted on the default notification centre with the Boolean as object.
//
//   MasterSwitchController::shared()->setHelperAppEnabled(true, [](bool ok) { ... });

#include "Wexlo/Install/HelperPreferences.hpp"
#include "Wexlo/Install/WexloHelperInstallerV2.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "WexBase/SharedInstance.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Wexlo {

class MasterSwitchController : public std::enable_shared_from_this<MasterSwitchController> {
public:
    struct Options {
        std::shared_ptr<WexloHelperInstallerV2> installer;
        HelperPreferences prefs;
        std::shared_ptr<platform::ui::AlertPresenter> alerts;
        // A one-way ReloadAllTimelines to the widget host.
        std::function<void()> reloadAllTimelines{};
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
    };

    static std::shared_ptr<MasterSwitchController> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<MasterSwitchController>& sharedInstance();
    static std::shared_ptr<MasterSwitchController> make(Options options);

    // The notification posted after each switch, its object the Boolean.
    static const std::string& didChangeNotification();

    const std::shared_ptr<WexloHelperInstallerV2>& installer() const { return options_.installer; }
    void setHelperAppEnabled(bool enabled, std::function<void(bool success)> completion);

private:
    explicit MasterSwitchController(Options options);
    void finish(bool enabled, const std::optional<InstallError>& failure, const std::function<void(bool)>& completion);

    Options options_;
    WexFoundation::DiskLog logger_;
};

} // namespace Wexlo

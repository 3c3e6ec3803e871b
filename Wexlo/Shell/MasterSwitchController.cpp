#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "Wexlo/Install/HelperInstallLog.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

namespace Wexlo {

WexBase::SharedInstance<MasterSwitchController>& MasterSwitchController::sharedInstance() {
    static WexBase::SharedInstance<MasterSwitchController> instance;
    return instance;
}

std::shared_ptr<MasterSwitchController> MasterSwitchController::make(Options options) {
    return std::shared_ptr<MasterSwitchController>(new MasterSwitchController(std::move(options)));
}

const std::string& MasterSwitchController::didChangeNotification() {
    static const std::string name = "masterSwitchControllerDidChange";
    return name;
}

MasterSwitchController::MasterSwitchController(Options options)
    : options_(std::move(options)), logger_(HelperInstallLog::helperInstall().prefixed("MasterSwitch")) {
    if (!options_.mainQueue) options_.mainQueue = platform::dispatch::mainQueue();
}

void MasterSwitchController::setHelperAppEnabled(bool enabled, std::function<void(bool success)> completion) {
    options_.prefs.setHelperAppEnabled(enabled);
    options_.installer->setHelperEnabled(
        enabled, [weak = weak_from_this(), enabled, completion = std::move(completion)](const std::optional<InstallError>& failure) {
            const auto self = weak.lock();
            if (!self) return;
            self->options_.mainQueue->async([self, enabled, failure, completion] { self->finish(enabled, failure, completion); });
        });
}

void MasterSwitchController::finish(bool enabled, const std::optional<InstallError>& failure,
                                    const std::function<void(bool)>& completion) {
    if (!failure) {
        if (completion) completion(true);
        if (enabled) {
            options_.mainQueue->asyncAfter(std::chrono::seconds(1), [self = shared_from_this()] {
                self->logger_.log("Reloading all widget timelines");
                if (self->options_.reloadAllTimelines) self->options_.reloadAllTimelines();
            });
        }
    } else if (enabled) {
        logger_.errorLog("Enabling the helper failed: " + failure->errorDescription());
        options_.prefs.setHelperAppEnabled(false);
        options_.alerts->present({.messageText = WexFoundation::LocalizedStrings::loc_InstallFailedTitle(),
                                  .informativeText = failure->errorDescription(),
                                  .buttons = {"OK"},
                                  .style = platform::ui::Alert::Style::warning},
                                 [](int) {});
        if (completion) completion(false);
    } else {
        logger_.errorLog("Disabling the helper failed: " + failure->errorDescription());
        if (completion) completion(false);
    }
    platform::dispatch::Notification notification{.name = didChangeNotification(), .sender = this};
    notification.object = enabled;
    platform::dispatch::NotificationCenter::defaultCenter().post(std::move(notification));
}

} // namespace Wexlo

/*
 * Asks the user to confirm a removal and, if the first button is chosen, marks the given devices
 * as ignored in the registry. Both entry points choose a title and pass everything to one shared
 * routine, which shows the alert. From the alert's callback the work hops to the store queue for
 * the writes, then to the main queue for the completion.
 */
#include "WexUI/Qt/DeviceSettings/RemoveDeviceAlerts.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "platform/ui/AlertPresenter.hpp"

namespace WexUI {

namespace {

using WexFoundation::LocalizedStrings;

void runRemoveAlert(platform::ui::AlertPresenter& alerts,
                    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                    std::vector<WexFoundation::DeviceDescription> descriptions, std::string title,
                    RemoveDeviceQueues queues, std::function<void(bool)> completion) {
    // The indexes below count into buttons: 0 is Remove and 1 is Cancel. The callback's
    // first-button test relies on Remove staying first.
    platform::ui::Alert alert{.messageText = std::move(title),
                              .informativeText = LocalizedStrings::loc_DeleteDeviceAlertMessage(),
                              .buttons = {LocalizedStrings::locRemoveButtonTitle(), LocalizedStrings::loc_CancelButtonTitle()},
                              .escapeButton = 1,
                              .destructiveButton = 0};
    alerts.present(std::move(alert), [registry = std::move(registry), descriptions = std::move(descriptions),
                                      queues = std::move(queues), completion = std::move(completion)](int response) {
        // Every other response counts as a refusal. The completion then runs directly in the
        // alert's callback, without a queue hop.
        if (response != platform::ui::firstButtonResponse) {
            if (completion) completion(false);
            return;
        }
        queues.store.async([registry, descriptions, main = queues.main, completion] {
            for (const auto& description : descriptions) {
                registry->setDeviceIgnored(true, description.id, description.address, false);
            }
            // Posted after the loop, so the completion finds the devices already marked. An empty
            // list writes nothing and still completes with true.
            if (completion) main.async([completion] { completion(true); });
        });
    });
}

} // namespace

void runRemoveDeviceAlert(platform::ui::AlertPresenter& alerts,
                          std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                          const WexFoundation::DeviceDescription& description, RemoveDeviceQueues queues,
                          std::function<void(bool removed)> completion) {
    runRemoveAlert(alerts, std::move(registry), {description}, LocalizedStrings::loc_DeleteDeviceAlertTitle(),
                   std::move(queues), std::move(completion));
}

void runRemoveDevicesAlert(platform::ui::AlertPresenter& alerts,
                           std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                           std::vector<WexFoundation::DeviceDescription> descriptions, RemoveDeviceQueues queues,
                           std::function<void(bool removed)> completion) {
    // An empty list gets the plural title too. The size is read before the vector is moved away
    // below.
    auto title = descriptions.size() == 1 ? LocalizedStrings::loc_DeleteDeviceAlertTitle()
                                          : LocalizedStrings::loc_DeleteDeviceAlertTitlePlural();
    runRemoveAlert(alerts, std::move(registry), std::move(descriptions), std::move(title), std::move(queues),
                   std::move(completion));
}

} // namespace WexUI

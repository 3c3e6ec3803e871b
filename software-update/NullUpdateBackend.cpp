/*
 * Answers a user's check with one alert and reports the session's end to the delegate when the
 * reply arrives.
 */
#include "software-update/NullUpdateBackend.hpp"

#include "platform/ui/AlertPresenter.hpp"

#include "wexlo/BuildSettings.hpp"

namespace WexSoftwareUpdate {

std::string NullUpdateBackend::distributionUpdatesMessage() {
    return std::string("Updates for ") + wexlo::build::productWord + " come from your distribution's package manager.";
}

NullUpdateBackend::NullUpdateBackend(std::shared_ptr<platform::ui::AlertPresenter> alerts) : alerts_(std::move(alerts)) {}

void NullUpdateBackend::checkForUpdates(const std::any&) {
    platform::ui::Alert alert{.messageText = distributionUpdatesMessage(),
                              .buttons = {"OK"},
                              .style = platform::ui::Alert::Style::informational};
    // The reply comes on the main queue, after this call has returned.
    alerts_->present(std::move(alert), [delegate = delegate_](int) {
        // The block holds its own weak copy of the delegate and not this object, so the reply does
        // not need the backend to be alive. The button index is ignored, since there is one
        // button.
        if (const auto target = delegate.lock()) target->standardWillFinishUpdateSession();
    });
}

} // namespace WexSoftwareUpdate

/*
 * Builds a warning alert from a link and a failure reason, and returns a callback that carries it
 * to the main queue. The text is composed on the calling thread; just the presenting waits for the
 * queue.
 */
#include "WexUI/Qt/LinkOpenFailedAlert.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"

namespace WexUI {

platform::ui::Alert linkOpenFailedAlert(const std::string& url, const std::string& failure) {
    return {.messageText = WexFoundation::LocalizedStrings::LINK_OPEN_FAILED_TITLE(),
            .informativeText = WexFoundation::FormatString::format(WexFoundation::LocalizedStrings::LINK_OPEN_FAILED_MESSAGE_FORMAT(), url, failure),
            .style = platform::ui::Alert::Style::warning};
}

std::function<void(const std::string& url, const std::string& failure)>
presentLinkOpenFailures(std::shared_ptr<platform::ui::AlertPresenter> alerts) {
    return [alerts = std::move(alerts)](const std::string& url, const std::string& failure) {
        // The alert is built in the capture, so the queued task owns its text and does not refer
        // to the caller's strings.
        platform::dispatch::mainQueue().async([alerts, alert = linkOpenFailedAlert(url, failure)]() mutable {
            // The fallback presenter is made inside the task, on the main queue, and anew for each
            // failure.
            const auto presenter = alerts ? alerts : platform::ui::makeMessageBoxAlertPresenter();
            presenter->present(std::move(alert), [](int) {});
        });
    };
}

} // namespace WexUI

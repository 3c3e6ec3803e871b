#pragma once

// Receives every link the settings application is opened with (its own
// command line, another instance's OpenURL, the settings window's debug
// switch), splits onboarding links from settings links, publishes the
// onboarding links and carries out the settings links by sending actions up
// the responder chain.
//
//   x-wexlo-onboarding://...   OnboardingLink::parse, then published at once
//   anything else              WUISettingsDeepLink, performed 0.5 s later
//
// GUARANTEES
// - The scheme "x-wexlo-onboarding" is compared exactly: another spelling
//   goes to the settings-link parser. A link that does not parse is logged
//   and dropped; nothing is shown to the user.
// - onboardingLinkSubject() has no replay: a link sent while nobody
//   listens is lost (whoever shows onboarding subscribes at launch).
// - Each settings link waits kSettingsLinkDelay on the clock on its own,
//   then is performed on the main queue; a burst is performed in order.
// - perform(): a link that acts in the application's windows (a tab, a help
//   document, the feedback form, the Host Swap kinds, enableHelper) first
//   brings the application forward (Options::activate), as opening a link
//   does on a desktop, whichever program's window has the focus. A send
//   that finds no responder does nothing. The Host Swap kinds select
//   "devices" first and address the control or the pairing sheet one
//   main-queue turn later.
// - enableHelper selects "general", then asks ("Enable Wexlo" / "Cancel");
//   only "Enable Wexlo" switches the helper on: a web page cannot enable it
//   behind the user's back.
// - supportArticle opens the support site's article base address with the
//   payload percent-encoded as one path component; an empty payload, ".",
//   "..", or one holding "/", "?" or "#" is refused (logged, nothing opened).
//
//   auto handler = DeepLinkHandler::make({.urlOpener = opener, .alerts = alerts, ...});
//   auto token = handler->onboardingLinkSubject().sink([](const OnboardingLink& link) { ... });
//   handler->handle("wexlo://selectTab?id=audio");

#include "Wexlo/App/UrlOpener.hpp"
#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include "WexUI/Shell/WUISettingsDeepLink.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {
class URLComponents;
}

namespace Wexlo {

class DeepLinkHandler : public std::enable_shared_from_this<DeepLinkHandler> {
public:
    static constexpr std::chrono::milliseconds kSettingsLinkDelay{500};

    struct Options {
        // Sends an action up the responder chain (ActionRouter); false when
        // nobody handled it. Default: nobody does.
        std::function<bool(std::string_view selector, const QVariant& sender)> sendAction =
            [](std::string_view, const QVariant&) { return false; };
        // Brings the application's key window forward (raised and activated).
        std::function<void()> activate = [] {};
        // The update centre's user-visible check, with no sender.
        std::function<void()> checkForUpdates = [] {};
        std::shared_ptr<UrlOpener> urlOpener{};
        // The support site's article base address, ending in "/articles/".
        std::string supportArticlesURL{};
        // Asks before the helper is enabled.
        std::shared_ptr<platform::ui::AlertPresenter> alerts{};
        // The master switch's setHelperAppEnabled(true, ...), no completion.
        std::function<void()> enableHelper = [] {};
        platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
    };

    static std::shared_ptr<DeepLinkHandler> make(Options options);

    const WexFoundation::Subject<OnboardingLink>& onboardingLinkSubject() const { return onboardingLinkSubject_; }

    // A URL-open request; its text, none when the request carried no text.
    void handleURLEvent(const std::optional<std::string>& url);
    void handle(std::string_view urlString);
    void handle(const WexFoundation::URLComponents& components);
    // Main queue.
    void perform(const WexUI::WUISettingsDeepLink& link);

    // The article's address, or none for a payload refused as above.
    static std::optional<std::string> supportArticleURL(const std::string& base, const std::string& article);

private:
    explicit DeepLinkHandler(Options options);

    void send(std::string_view selector, const QVariant& sender) const;
    void askToEnableHelper();

    Options options_;
    platform::dispatch::DispatchQueue mainQueue_;
    platform::log::Logger logger_;
    WexFoundation::Subject<OnboardingLink> onboardingLinkSubject_;
};

} // namespace Wexlo

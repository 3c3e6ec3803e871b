/*
 * Turns a URL into one of two outcomes. An onboarding link is parsed and published at once, on the
 * caller's thread; anything else is parsed as a settings link, waits a fixed delay and is then
 * performed on the main queue. Performing it mostly means sending a selector through the
 * sendAction option, with the link's payload as the sender where it has one to pass. Links that
 * fail to parse are logged and dropped.
 */
#include "Wexlo/App/DeepLinkHandler.hpp"

#include "Wexlo/App/LaunchLog.hpp"

#include "WexUI/Shell/SettingsControlID.hpp"

#include "WexBase/PercentEncoding.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Network/URLComponents.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QString>


namespace Wexlo {

namespace {

using Kind = WexUI::WUISettingsDeepLink::Kind;

QVariant text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<int>(value.size())); }

} // namespace

// The object must be owned by a shared_ptr, because the delayed and posted blocks call
// shared_from_this().
std::shared_ptr<DeepLinkHandler> DeepLinkHandler::make(Options options) {
    return std::shared_ptr<DeepLinkHandler>(new DeepLinkHandler(std::move(options)));
}

DeepLinkHandler::DeepLinkHandler(Options options)
    : options_(std::move(options)), mainQueue_(options_.mainQueue.value_or(platform::dispatch::mainQueue())),
      logger_(settingsAppLogSubsystem(), "DeepLinkHandler") {}

// The article has to be exactly one path component. "a/b", "..", "a?b" and an empty name are
// refused instead of encoded, so the result cannot leave the base path or add a query.
std::optional<std::string> DeepLinkHandler::supportArticleURL(const std::string& base, const std::string& article) {
    if (article.empty() || article == "." || article == ".." || article.find_first_of("/?#") != std::string::npos) {
        return std::nullopt;
    }
    return base + WexBase::percentEncoded(article);
}

void DeepLinkHandler::handleURLEvent(const std::optional<std::string>& url) {
    logger_.debug("handleURLEvent(_:replyEvent:)");
    if (!url) {
        logger_.fault("Failed to get string from URL open event");
        return;
    }
    handle(*url);
}

void DeepLinkHandler::handle(std::string_view urlString) {
    const auto components = WexFoundation::URLComponents::parse(urlString);
    if (!components) {
        // The text itself stays out of the log: it is the sender's.
        logger_.fault("Failed to construct URL components from event url <private>");
        return;
    }
    handle(*components);
}

void DeepLinkHandler::handle(const WexFoundation::URLComponents& components) {
    if (components.scheme == OnboardingLink::onboardingScheme()) {
        logger_.debug("Received request to open onboarding link - <private>");
        std::optional<OnboardingLink> link;
        try {
            // Only WexFoundation::Error is caught, here and for settings links; any other
            // exception reaches the caller.
            link = OnboardingLink::parse(components);
        } catch (const WexFoundation::Error& error) {
            logger_.error("Error parsing onboarding link: " + error.errorDescription());
            return;
        }
        logger_.debug("Publishing onboarding link <private>");
        // No replay: with nobody listening the link is lost, as intended.
        onboardingLinkSubject_.send(*link);
        return;
    }
    std::optional<WexUI::WUISettingsDeepLink> link;
    try {
        link.emplace(components);
    } catch (const WexFoundation::Error& error) {
        logger_.error("Failed to parse deep link: " + error.errorDescription());
        return;
    }
    // Each link waits on its own, then runs on the main queue; the handler
    // stays alive until it has.
    const auto clock = options_.clock;
    clock.schedule(clock.now() + kSettingsLinkDelay, [self = shared_from_this(), link = *link] {
        self->mainQueue_.async([self, link] { self->perform(link); });
    });
}

void DeepLinkHandler::send(std::string_view selector, const QVariant& sender) const {
    // A link whose action finds no responder does nothing, as intended.
    if (!options_.sendAction(selector, sender)) logger_.debug("No responder for " + std::string(selector));
}

void DeepLinkHandler::perform(const WexUI::WUISettingsDeepLink& link) {
    logger_.debug("perform(_:) <private>");
    // A link without a payload is treated as having an empty one: a support article is then
    // refused, while a settings tab or help document is still sent, with empty text.
    const auto payload = link.payload().value_or("");
    // Opening a link activates the application: what the link does in its
    // windows is seen, even while another program's window has the focus.
    if (link.kind() != Kind::supportArticle && link.kind() != Kind::checkForUpdates) options_.activate();
    switch (link.kind()) {
    case Kind::supportArticle: {
        const auto url = supportArticleURL(options_.supportArticlesURL, payload);
        if (!url) {
            logger_.error("Refused a support article that is not one path component");
            return;
        }
        // Without an opener the link ends here quietly.
        if (options_.urlOpener) options_.urlOpener->open(*url);
        return;
    }
    case Kind::settingsTab: return send("selectWexloPreferencesTab:", text(payload));
    case Kind::helpDocument: return send("openInAppHelpDocument:", text(payload));
    // The handler is no object of the chain: these actions get no sender.
    case Kind::feedback: return send("launchFeedbackFlow:", QVariant());
    case Kind::checkForUpdates: return options_.checkForUpdates();
    case Kind::audioSettings: return send("selectWexloPreferencesTab:", text("audio"));
    case Kind::hostSwapTransport:
        send("selectWexloPreferencesTab:", text("devices"));
        // Posted, so the tab selection has returned before the control is named. The block uses
        // nothing of the handler and so does not hold it.
        mainQueue_.async([] { WexUI::SettingsControlID::subject().send(WexUI::SettingsControlID::hostSwapTransportToggle()); });
        return;
    case Kind::hostSwapPairing:
        send("selectWexloPreferencesTab:", text("devices"));
        // The pairing action is likewise sent in a later main-queue block, after the devices tab
        // was asked for. This block calls send(), so it keeps the handler alive until it has run.
        mainQueue_.async([self = shared_from_this()] { self->send("presentHostSwapPairing:", QVariant()); });
        return;
    case Kind::enableHelper:
        send("selectWexloPreferencesTab:", text("general"));
        askToEnableHelper();
        return;
    }
}

void DeepLinkHandler::askToEnableHelper() {
    // Without an alert presenter the link only selects the general tab; the helper is never
    // enabled without being asked about.
    if (!options_.alerts) return;
    using WexFoundation::LocalizedStrings;
    platform::ui::Alert alert{
        .messageText = LocalizedStrings::loc_EnableWexloHelperTitle(),
        .informativeText = LocalizedStrings::loc_EnableWexloHelperMessage(),
        .buttons = {LocalizedStrings::loc_EnableWexloHelperTitle(), LocalizedStrings::loc_CancelButtonTitle()},
        .style = platform::ui::Alert::Style::informational,
        .escapeButton = 1,
    };
    // The callback holds the handler, since the answer may come long after the link was performed.
    // Only the first button, the enabling one, calls enableHelper(); any other response changes
    // nothing.
    options_.alerts->present(std::move(alert), [self = shared_from_this()](int response) {
        if (response == platform::ui::firstButtonResponse) self->options_.enableHelper();
    });
}

} // namespace Wexlo

#pragma once

// A settings deep link, read from a URL whose host names the link's kind:
//
//   wexlo://selectTab?id=<tab>          settingsTab (one of the window's tab identifiers)
//   wexlo://supportArticle?path=<name>  supportArticle (one path component)
//   wexlo://helpDocument?id=<item>      helpDocument
//   wexlo://feedback  wexlo://checkForUpdates  wexlo://audioSettings
//   wexlo://hostSwapTransport  wexlo://hostSwapPairing  wexlo://enableHelper
//
// GUARANTEES
// - Construction throws LodoFoundation::TextError for anything else: another
//   scheme, a missing or unknown host, user, port, path or fragment, a
//   missing or malformed payload, or a query item a kind does not take.
// - A payload is 1 to 128 of A-Z a-z 0-9 . _ - (a tab identifier is one of
//   the settings window's), so it can be put into a path or a look-up as is.
//
//   WUISettingsDeepLink link(*URLComponents::parse("wexlo://selectTab?id=audio"));
//   link.kind();      // Kind::settingsTab
//   link.payload();   // "audio"

#include "WexFoundation/Network/URLComponents.hpp"

#include <optional>
#include <string>

namespace WexUI {

class WUISettingsDeepLink {
public:
    enum class Kind {
        supportArticle,
        settingsTab,
        helpDocument,
        feedback,
        checkForUpdates,
        audioSettings,
        hostSwapTransport,
        hostSwapPairing,
        enableHelper,
    };

    explicit WUISettingsDeepLink(const WexFoundation::URLComponents& components);

    Kind kind() const { return kind_; }
    // The article path, tab identifier or documentation item; none for the other kinds.
    const std::optional<std::string>& payload() const { return payload_; }

    friend bool operator==(const WUISettingsDeepLink&, const WUISettingsDeepLink&) = default;

private:
    Kind kind_ = Kind::feedback;
    std::optional<std::string> payload_;
};

} // namespace WexUI

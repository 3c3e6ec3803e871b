// The helper's link handler: only the wexlo scheme, an allow-list of actions
// with exactly their parameters, device ids of the allowed characters, and
// the enable-helper link only from the settings application.

#include "WexUI/DeviceActions/WidgetDeepLinkHandler.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace WexUI {
namespace {

using Code = WidgetDeepLinkError::Code;

// With no identifier the peer's identity stays unset, which stands for a sender whose identity is
// unknown. The bus name and process id are the same for every row, so they cannot explain a
// difference.
platform::xpc::XPCPeer peer(std::optional<std::string> identifier) {
    platform::xpc::XPCPeer sender;
    sender.busName = ":1.7";
    sender.processID = 4242;
    if (identifier) {
        sender.identity.emplace();
        sender.identity->identifier = *identifier;
    }
    return sender;
}

TEST(WidgetDeepLinkHandler, TakesOnlyAllowedLinksFromAllowedSenders) {
    const auto settings = WexFoundation::kShellAppBundleID();
    // The widgets' identifier begins with the settings application's, so a check by prefix would
    // wrongly let widgets send the enable-helper link.
    const auto widgets = WexFoundation::kShellAppBundleID() + ".WidgetExtension";
    struct Case {
        const char* url;
        std::optional<std::string> sender;
        // The refusal, or none when accepted.
        std::optional<Code> refusal;
        // The link carried out when accepted (none for enable-helper).
        std::optional<WUIWidgetDeepLink> link{};
    };
    // Ids are judged after decoding: "A%31" becomes "A1" and passes, while "%2F" becomes a slash
    // and "%00" a zero byte, and both are refused. Scheme and action are compared with their case,
    // so "WEXLO" and "Connect" fail.
    const std::vector<Case> cases = {
        {"wexlo://connect?id=A1", widgets, std::nullopt, WUIWidgetDeepLink::connect("A1")},
        {"wexlo://showStatusWindow?id=00008030-001A:b_c.d", widgets, std::nullopt,
         WUIWidgetDeepLink::showStatusWindow("00008030-001A:b_c.d")},
        {"wexlo://connect?id=A%31", std::nullopt, std::nullopt, WUIWidgetDeepLink::connect("A1")},
        {"wexlo://enableHelper", settings, std::nullopt},
        {"http://connect?id=A1", widgets, Code::wrongScheme},
        {"WEXLO://connect?id=A1", widgets, Code::wrongScheme},
        {"x-wexlo-onboarding://support", widgets, Code::wrongScheme},
        {"not a url", widgets, Code::malformed},
        {"wexlo://openFile?id=A1", widgets, Code::unknownAction},
        {"wexlo:connect?id=A1", widgets, Code::unknownAction},
        {"wexlo://Connect?id=A1", widgets, Code::unknownAction},
        {"wexlo://user@connect?id=A1", widgets, Code::unexpectedPart},
        {"wexlo://connect:80?id=A1", widgets, Code::unexpectedPart},
        {"wexlo://connect/A1", widgets, Code::unexpectedPart},
        {"wexlo://connect?id=A1#top", widgets, Code::unexpectedPart},
        {"wexlo://connect?id=A1&mode=2", widgets, Code::unexpectedPart},
        {"wexlo://connect?device=A1", widgets, Code::unexpectedPart},
        {"wexlo://connect", widgets, Code::unexpectedPart},
        {"wexlo://connect?id=", widgets, Code::badDeviceID},
        {"wexlo://connect?id", widgets, Code::badDeviceID},
        {"wexlo://connect?id=A1%2F..%2Fetc", widgets, Code::badDeviceID},
        {"wexlo://connect?id=A%001", widgets, Code::badDeviceID},
        {"wexlo://enableHelper?id=A1", settings, Code::unexpectedPart},
        {"wexlo://enableHelper", widgets, Code::notFromSettings},
        {"wexlo://enableHelper", std::nullopt, Code::notFromSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<WUIWidgetDeepLink> performed;
        // A new handler for each row, so the enable-helper flag starts out unset and cannot carry
        // over from an earlier row.
        WidgetDeepLinkHandler handler({.perform = [&](const WUIWidgetDeepLink& link) { performed.push_back(link); }});
        std::optional<Code> refusal;
        try {
            handler.handle(c.url, peer(c.sender));
        } catch (const WidgetDeepLinkError& error) {
            refusal = error.code();
        }
        EXPECT_EQ(refusal, c.refusal);
        // A refused link must not be carried out, so the list has to be empty whenever a refusal
        // is expected.
        EXPECT_EQ(performed, c.link ? std::vector{*c.link} : std::vector<WUIWidgetDeepLink>{});
        // True for an accepted row without a link to carry out, which is the enable-helper link
        // from the settings application.
        EXPECT_EQ(handler.hasHandledEnableHelperDeepLink(), !c.refusal && !c.link);
    }
}

TEST(WidgetDeepLinkHandler, RefusesOverlongDeviceIDsAndKeepsTheEnableHelperFlag) {
    // No perform action is given, and an accepted link must still not throw.
    WidgetDeepLinkHandler handler({});
    // The longest allowed id has 128 characters; one more is refused on the next line.
    EXPECT_NO_THROW(handler.handle("wexlo://connect?id=" + std::string(128, 'A'), peer(std::nullopt)));
    EXPECT_THROW(handler.handle("wexlo://connect?id=" + std::string(129, 'A'), peer(std::nullopt)), WidgetDeepLinkError);

    handler.handle("wexlo://enableHelper", peer(WexFoundation::kShellAppBundleID()));
    // This refusal comes after the flag was set by the settings application, and it must not take
    // the flag back.
    EXPECT_THROW(handler.handle("wexlo://enableHelper", peer("other")), WidgetDeepLinkError);
    EXPECT_TRUE(handler.hasHandledEnableHelperDeepLink()) << "the flag never clears";
}

} // namespace
} // namespace WexUI

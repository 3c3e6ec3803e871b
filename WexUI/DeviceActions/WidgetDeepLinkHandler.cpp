/*
 * Takes a link's text from a bus message, checks it part by part and either hands a widget action
 * to options_.perform or records that the settings application enabled the helper. The member
 * added to the bus object calls handle, which parses the URL, picks the action from the authority
 * and then checks the remaining parts that action allows. A failed check throws
 * WidgetDeepLinkError; handle logs and rethrows it, and the bus member turns it into an XPC error.
 */
#include "WexUI/DeviceActions/WidgetDeepLinkHandler.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Network/URLComponents.hpp"
#include "platform/xpc/XPCError.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace WexUI {

namespace {

using Code = WidgetDeepLinkError::Code;

enum class Action { showStatusWindow, connect, enableHelper };

constexpr std::string_view kScheme = "wexlo";
constexpr std::size_t kMaximumDeviceIDLength = 128;
constexpr std::array<std::pair<std::string_view, Action>, 3> kActions{{
    {"showStatusWindow", Action::showStatusWindow},
    {"connect", Action::connect},
    {"enableHelper", Action::enableHelper},
}};

const WexFoundation::DiskLog& deepLinkLog() {
    static const auto logger = WexUILog::deviceActions().prefixed("WidgetDeepLinkHandler");
    return logger;
}

// Accepts 1 to 128 characters from a fixed ASCII set: "AA:BB-1" passes, while "a/b", empty text or
// 129 letters do not. The ranges are compared directly, so the locale has no influence.
bool isDeviceID(std::string_view id) {
    return !id.empty() && id.size() <= kMaximumDeviceIDLength && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == ':' || c == '-';
    });
}

Action action(const WexFoundation::URLComponents& url) {
    const auto authority = url.authority.value_or("");
    if (authority.find_first_of("@:") != std::string::npos) {
        throw WidgetDeepLinkError(Code::unexpectedPart, "A link carries no user or port");
    }
    for (const auto& [name, value] : kActions) {
        if (name == authority) return value;
    }
    throw WidgetDeepLinkError(Code::unknownAction, "No link action \"" + authority + "\"");
}

// The device id of a link whose only parameter is "id".
std::string deviceID(const WexFoundation::URLComponents& url) {
    const auto items = url.queryItems.value_or(std::vector<WexFoundation::URLQueryItem>{});
    // A missing query counts as an empty list and is refused here, as is a repeated parameter such
    // as "?id=a&id=b".
    if (items.size() != 1 || items.front().name != "id") {
        throw WidgetDeepLinkError(Code::unexpectedPart, "A device link takes exactly the parameter \"id\"");
    }
    // The value is optional: a parameter with a name but no value must be caught before it is
    // dereferenced.
    if (!items.front().value || !isDeviceID(*items.front().value)) {
        throw WidgetDeepLinkError(Code::badDeviceID, "The device id is not one");
    }
    return *items.front().value;
}

// A sender without an identity is never taken for the settings application.
bool isSettingsApplication(const platform::xpc::XPCPeer& sender) {
    return sender.identity && sender.identity->identifier == WexFoundation::kShellAppBundleID();
}

} // namespace

WidgetDeepLinkHandler::WidgetDeepLinkHandler(Options options) : options_(std::move(options)) {}

void WidgetDeepLinkHandler::handle(std::string_view text, const platform::xpc::XPCPeer& sender) {
    try {
        const auto url = WexFoundation::URLComponents::parse(text);
        if (!url || !url->scheme) throw WidgetDeepLinkError(Code::malformed, "The link is not a URL");
        if (*url->scheme != kScheme) throw WidgetDeepLinkError(Code::wrongScheme, "The link's scheme is not wexlo");
        const auto kind = action(*url);
        if (!url->percentEncodedPath.empty() || url->fragment) {
            throw WidgetDeepLinkError(Code::unexpectedPart, "A link carries no path or fragment");
        }
        if (kind != Action::enableHelper) {
            const auto id = deviceID(*url);
            options_.perform(kind == Action::connect ? WUIWidgetDeepLink::connect(id)
                                                    : WUIWidgetDeepLink::showStatusWindow(id));
            return;
        }
        // Tests whether a query is present, not whether it has items, so a present but empty list
        // is refused too.
        if (url->queryItems) throw WidgetDeepLinkError(Code::unexpectedPart, "The enable-helper link takes no parameter");
        // Anyone else could silence the helper's quit confirmation with it.
        if (!isSettingsApplication(sender)) {
            throw WidgetDeepLinkError(Code::notFromSettings, "Only the settings application may send the enable-helper link");
        }
        // Set only after every check has passed, so a refused link leaves the flag as it was.
        hasHandledEnableHelperDeepLink_ = true;
        deepLinkLog().log("The settings application enabled the helper");
    } catch (const WidgetDeepLinkError& error) {
        deepLinkLog().errorLog([&] { return "Refused a link from " + sender.description() + ": " + error.errorDescription(); });
        // Rethrown so that the caller can still answer the sender with the reason.
        throw;
    }
}

// The closure holds its own shared_ptr, so the handler lives at least as long as the registered
// member.
void addWidgetDeepLinkMembers(platform::xpc::XPCExportedObject& object, std::shared_ptr<WidgetDeepLinkHandler> handler) {
    using platform::xpc::XPCError;
    object.handle(WidgetDeepLinkHandler::kOpenURLMember, [handler](platform::xpc::XPCMessage& message, platform::xpc::XPCReply reply) {
        const auto url = message.argument(0).stringValue();
        if (!url) throw XPCError(XPCError::Code::invalidArguments, "The link is not text");
        try {
            handler->handle(*url, message.sender);
        } catch (const WidgetDeepLinkError& error) {
            // Only a wrong sender is answered as refused; the other codes blame the link itself
            // and become invalidArguments.
            const auto code = error.code() == WidgetDeepLinkError::Code::notFromSettings ? XPCError::Code::refused
                                                                                          : XPCError::Code::invalidArguments;
            return reply.fail(XPCError(code, error.errorDescription()));
        }
        // Sent once handle has returned, so success means the link was accepted and passed on, not
        // that a connection was made.
        reply();
    });
}

} // namespace WexUI

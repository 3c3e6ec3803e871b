#pragma once

// The helper's handler of the links other processes open in it (the member
// "openURL:reply:" of its bus object, in place of URL-opening events). The
// XPC layer has checked the caller first (same user, a program of this
// installation); the handler then takes only these links, and nothing else:
//
//   wexlo://showStatusWindow?id=<device id>   the device's status window
//   wexlo://connect?id=<device id>            connects the headset
//   wexlo://enableHelper                      the settings application has
//                                             just enabled the helper (only
//                                             from its executable)
//
// The scheme and the action are compared exactly; the URL carries no user,
// port, path or fragment, and exactly the parameters its action names. A
// device id is 1 to 128 characters of [A-Za-z0-9._:-].
//
// GUARANTEES
// - handle() throws WidgetDeepLinkError for a refused link, logs the refusal
//   with the sender's process and carries out nothing.
// - An accepted device link goes to Options::perform, on the calling thread.
// - hasHandledEnableHelperDeepLink() turns true with the first accepted
//   enable-helper link and never clears (the helper's next quit is then not
//   confirmed, as after a restart announcement).
//
//   auto handler = std::make_shared<WidgetDeepLinkHandler>(WidgetDeepLinkHandler::Options{.perform = act});
//   addWidgetDeepLinkMembers(object, handler);

#include "WexUI/DeviceActions/WUIWidgetDeepLink.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include "WexBase/Error.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace WexUI {

class WidgetDeepLinkError : public WexBase::Error {
public:
    enum class Code {
        // Not a URL at all.
        malformed,
        // Another scheme than "wexlo".
        wrongScheme,
        // An action outside the list.
        unknownAction,
        // A user, port, path, fragment or parameter the action does not take.
        unexpectedPart,
        // The device id is missing or not made of the allowed characters.
        badDeviceID,
        // The enable-helper link from another program than the settings application.
        notFromSettings,
    };

    WidgetDeepLinkError(Code code, std::string description) : Error(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

class WidgetDeepLinkHandler {
public:
    static constexpr const char* kOpenURLMember = "openURL:reply:";

    struct Options {
        // Carries out an accepted device link.
        std::function<void(const WUIWidgetDeepLink&)> perform = [](const WUIWidgetDeepLink&) {};
    };

    explicit WidgetDeepLinkHandler(Options options);

    // Checks url as sent by sender and carries it out; throws WidgetDeepLinkError.
    void handle(std::string_view url, const platform::xpc::XPCPeer& sender);
    bool hasHandledEnableHelperDeepLink() const { return hasHandledEnableHelperDeepLink_.load(); }

private:
    const Options options_;
    std::atomic<bool> hasHandledEnableHelperDeepLink_{false};
};

// Adds "openURL:reply:" ([text] -> [], or the refusal as invalidArguments, or
// refused for notFromSettings) to object, which must not be served yet.
void addWidgetDeepLinkMembers(platform::xpc::XPCExportedObject& object, std::shared_ptr<WidgetDeepLinkHandler> handler);

} // namespace WexUI

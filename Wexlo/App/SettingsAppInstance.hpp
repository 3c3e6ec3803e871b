#pragma once

// One settings application per session: the first instance owns the name
// kShellAppBundleID() on the session bus and takes links there (member
// "OpenURL", one text); a later instance hands its link to it and ends. A
// later instance without a link asks it to reopen (member "Reopen", no
// argument), as starting Wexlo from the menu does while it runs.
//
// GUARANTEES
// - Only the settings application's own executable, run by the same user,
//   is served (the XPC layer's peer check with a requirement on the
//   identifier kShellAppBundleID()); a later instance forwards only to a
//   name owner that passes the same check.
// - A link's text is checked before anything parses it: valid UTF-8, no
//   control characters, 1 to kMaximumURLBytes bytes. A refused text is
//   answered with invalidArguments and never reaches the handler.
// - Accepted links and reopen requests reach their handlers on the server's
//   queue, in arrival order; so does the loss of the bus, once, and nothing
//   after it. invalidate() is no loss.
//
//   auto instance = SettingsAppInstance::serve([](std::string url) { postToMain(...); }, {});
//   if (!instance) return SettingsAppInstance::forward(url, {}) == Forwarding::forwarded ? 0 : 1;

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::xpc {
class XPCServer;
}

namespace Wexlo {

class SettingsAppInstance {
public:
    static constexpr const char* kOpenURLMember = "OpenURL";
    static constexpr const char* kReopenMember = "Reopen";
    static constexpr std::size_t kMaximumURLBytes = 8 * 1024;

    struct Options {
        // Default: kShellAppBundleID().
        std::string name{};
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // Default: PeerPolicy::standard().
        std::optional<platform::xpc::PeerPolicy> peerPolicy{};
        // Default: the identifier kShellAppBundleID() (this application only).
        std::optional<std::string> requirement{};
        // Where links are handed over; default a serial queue of its own.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        std::chrono::milliseconds timeout{10000};
    };

    using Handler = std::function<void(std::string url)>;

    // What the instance hears, each on the server's queue.
    struct Handlers {
        Handler openURL;
        // Wexlo started again without a link. Default: the request is answered and does nothing.
        std::function<void()> reopen{};
        // The bus connection was lost (the session ended): nothing is served any more.
        std::function<void()> busLost{};
    };

    // The requirement a peer of either side must meet.
    static std::string requirement();

    // Why a link text is refused; none when it may be parsed.
    static std::optional<std::string> refusal(std::string_view text);

    // Claims the name and serves it; none when another process holds it.
    // Throws platform::xpc::XPCError when there is no bus.
    static std::unique_ptr<SettingsAppInstance> serve(Handlers handlers, Options options);
    static std::unique_ptr<SettingsAppInstance> serve(Handler handler, Options options) {
        return serve(Handlers{.openURL = std::move(handler)}, std::move(options));
    }

    enum class Forwarding { forwarded, refused, unreachable };
    // Hands the link to the instance that holds the name; `why` says what went wrong.
    static Forwarding forward(const std::string& url, const Options& options, std::string* why = nullptr);
    // Asks the instance that holds the name to reopen.
    static Forwarding reopen(const Options& options, std::string* why = nullptr);

    ~SettingsAppInstance();
    SettingsAppInstance(const SettingsAppInstance&) = delete;
    SettingsAppInstance& operator=(const SettingsAppInstance&) = delete;

    // Stops serving and releases the name; nothing reaches the handler afterwards.
    void invalidate();

private:
    explicit SettingsAppInstance(std::unique_ptr<platform::xpc::XPCServer> server);
    std::unique_ptr<platform::xpc::XPCServer> server_;
};

} // namespace Wexlo

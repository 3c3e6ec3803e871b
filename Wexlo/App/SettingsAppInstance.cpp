/*
 * Makes one process the owner of a bus name and lets later processes hand their work to it.
 * serve() exports two members under the name and returns null when another process holds it, which
 * is the caller's cue to use forward() or reopen(). Those two go through callRunning(), which
 * makes one call on the owner and turns the result into a Forwarding value. Both sides take name
 * and requirement from Options through the same helpers, so equal options make them meet and check
 * each other alike. A link passes refusal() twice, before it is sent and again on arrival.
 */
#include "Wexlo/App/SettingsAppInstance.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/LodoFoundation/UTF8.hpp"
#include "WexFoundation/XPC/XPCConnectionAuthenticators.hpp"

#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCNameHolder.hpp"
#include "platform/xpc/XPCServer.hpp"

#include <algorithm>
#include <span>

namespace Wexlo {

namespace {

using platform::xpc::XPCError;

std::string nameOf(const SettingsAppInstance::Options& options) {
    return options.name.empty() ? WexFoundation::kShellAppBundleID() : options.name;
}

// The default requirement names kShellAppBundleID() and does not follow options.name, so a caller
// that changes the name still gets the standard identity check unless it sets a requirement too.
std::string requirementOf(const SettingsAppInstance::Options& options) {
    return options.requirement.value_or(SettingsAppInstance::requirement());
}

// Calls the member of the instance that holds the name, once.
SettingsAppInstance::Forwarding callRunning(const char* member, platform::xpc::XPCObject::Array arguments,
                                            const SettingsAppInstance::Options& options, std::string* why) {
    using Forwarding = SettingsAppInstance::Forwarding;
    // Callers may pass no `why`; on success the string is left as it was.
    const auto say = [why](const std::string& text) {
        if (why) *why = text;
    };
    platform::xpc::XPCClient client(platform::xpc::BusServiceAddress::machService(nameOf(options)),
                                    {.reconnectAutomatically = false,
                                     .connectTimeout = options.timeout,
                                     .transport = options.transport,
                                     .peerPolicy = options.peerPolicy});
    // Set before connect(), so the requirement is in place when the owner of the name is first
    // contacted.
    client.setCodeSigningRequirement(requirementOf(options));
    client.connect();
    const auto service = client.serviceObject();
    if (!service) {
        say(client.lastError() ? client.lastError()->errorDescription() : "The running instance cannot be reached");
        client.invalidate();
        return Forwarding::unreachable;
    }
    auto outcome = Forwarding::forwarded;
    try {
        // The connection and the call are each given options.timeout, so with the default of 10000
        // ms the two waits can add up to about 20 seconds.
        service->call(member, std::move(arguments), options.timeout);
    } catch (const XPCError& error) {
        say(error.errorDescription());
        // These two codes mean the owner answered and said no. Other errors, a time-out among
        // them, count as unreachable, which therefore does not prove that the handler did not run.
        outcome = error.errorCode() == XPCError::Code::invalidArguments || error.errorCode() == XPCError::Code::refused
                      ? Forwarding::refused
                      : Forwarding::unreachable;
    }
    client.invalidate();
    return outcome;
}

} // namespace

std::string SettingsAppInstance::requirement() {
    return "anchor apple generic and identifier \"" + WexFoundation::kShellAppBundleID() + "\"";
}

std::optional<std::string> SettingsAppInstance::refusal(std::string_view text) {
    if (text.empty()) return "The link is empty";
    // The limit itself passes: 8192 bytes are accepted, 8193 are not. Testing the size first
    // bounds the two scans below.
    if (text.size() > kMaximumURLBytes) return "The link is longer than " + std::to_string(kMaximumURLBytes) + " bytes";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!LodoFoundation::isValidUTF8(bytes)) return "The link is not UTF-8 text";
    // The bytes are compared unsigned, so those of multi-byte UTF-8 characters (0x80 and up) pass.
    // A tab (0x09) is refused, a space (0x20) is not.
    if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte < 0x20 || byte == 0x7f; })) {
        return "The link holds control characters";
    }
    return std::nullopt;
}

std::unique_ptr<SettingsAppInstance> SettingsAppInstance::serve(Handlers handlers, Options options) {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    // The reply follows the handler, so a caller that sees `forwarded` knows the handler has
    // returned.
    object->handle(kReopenMember, [reopen = std::move(handlers.reopen)](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        if (reopen) reopen();
        reply();
    });
    object->handle(kOpenURLMember, [handler = std::move(handlers.openURL)](platform::xpc::XPCMessage& message, platform::xpc::XPCReply reply) {
        const auto text = message.argument(0).stringValue();
        if (!text) return reply.fail(XPCError(XPCError::Code::invalidArguments, "The link is not text"));
        if (const auto why = refusal(*text)) return reply.fail(XPCError(XPCError::Code::invalidArguments, *why));
        handler(std::string(*text));
        reply();
    });
    const auto name = nameOf(options);
    auto server = std::make_unique<platform::xpc::XPCServer>(
        platform::xpc::BusServiceAddress::machService(name), object,
        std::make_shared<WexFoundation::BuiltInXPCCodeRequirementConnectionAuthenticator>(requirementOf(options)),
        platform::xpc::XPCServer::Options{.queue = options.queue, .transport = options.transport, .peerPolicy = options.peerPolicy});
    // Set before resume(), so a loss right after the start is reported too.
    if (handlers.busLost) server->setInvalidationHandler(std::move(handlers.busLost));
    try {
        server->resume();
    } catch (const XPCError&) {
        // Another instance serves: the caller forwards to it.
        if (platform::xpc::busNameHolder(name, options.timeout)) return nullptr;
        throw;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<SettingsAppInstance>(new SettingsAppInstance(std::move(server)));
}

SettingsAppInstance::Forwarding SettingsAppInstance::forward(const std::string& url, const Options& options, std::string* why) {
    // A bad link is refused here without touching the bus.
    if (const auto refused = refusal(url)) {
        if (why) *why = *refused;
        return Forwarding::refused;
    }
    return callRunning(kOpenURLMember, {platform::xpc::XPCObject::string(url)}, options, why);
}

SettingsAppInstance::Forwarding SettingsAppInstance::reopen(const Options& options, std::string* why) {
    return callRunning(kReopenMember, {}, options, why);
}

SettingsAppInstance::SettingsAppInstance(std::unique_ptr<platform::xpc::XPCServer> server) : server_(std::move(server)) {}

// Defined here because the header only declares XPCServer, and destroying server_ needs the
// complete type.
SettingsAppInstance::~SettingsAppInstance() { invalidate(); }

void SettingsAppInstance::invalidate() {
    if (server_) server_->invalidate();
}

} // namespace Wexlo

#pragma once

// A server of one plain D-Bus interface, for callers that cannot speak the
// layer's XPC form (scripts, busctl, gdbus): methods with ordinary D-Bus
// argument types on one object under one bus name of its own. Methods only:
// no properties, no signals.
//
// GUARANTEES
// - Every call's sender is checked, call by call, through the bus's
//   credentials of its connection: a caller running as another user is
//   answered org.freedesktop.DBus.Error.AccessDenied and logged, and nothing
//   else of its call is looked at.
// - A same-user call then goes to Options::authorize on the delivery queue
//   before its arguments are decoded; a refusal is answered with its error
//   and the arguments are never decoded.
// - An allowed call's arguments are decoded (detail/PlainCodec.hpp) within
//   Options::limits, checked value by value as they are read, then its
//   handler runs on the delivery queue. The bus has already refused a call
//   whose arguments do not match the method's declared types
//   (org.freedesktop.DBus.Error.InvalidArgs).
// - Each call is answered exactly once: by its handler's reply, with
//   org.freedesktop.DBus.Error.Failed when the handler throws, drops its
//   reply unanswered or answers results that do not fit the declared types.
// - The bus connection is used by one thread of the server's own; handlers
//   and replies may come from any thread.
//
//   PlainInterfaceServer server({.busName = "org.wexlo.WexloHelper.Scripting",
//                                .objectPath = "/org/wexlo/WexloHelper/Scripting",
//                                .interfaceName = "org.wexlo.WexloHelper.Scripting1",
//                                .authorize = [](const PlainCall&) { return std::optional<PlainError>(); }});
//   server.addMethod({.name = "Echo", .arguments = "s", .results = "s"},
//                    [](const PlainCall&, XPCObject::Array arguments, PlainReply reply) { reply(std::move(arguments)); });
//   server.resume();

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::xpc {

// A method: its name and its argument and result types in D-Bus's notation
// ("s", "as", "a{sv}", "" for none).
struct PlainMethod {
    std::string name;
    std::string arguments;
    std::string results;
};

// Who called which method.
struct PlainCall {
    std::string method;
    // The caller's unique connection name (":1.42").
    std::string sender;
    uid_t userID = static_cast<uid_t>(-1);
};

// An error answer: a D-Bus error name, its message and, when given, a number
// that travels after the message as a second (int32) value.
struct PlainError {
    std::string name;
    std::string message;
    std::optional<std::int32_t> number{};
};

// The answer to one call. Copies share one answer: the first call answers,
// later ones do nothing; when the last copy goes unanswered the caller
// receives org.freedesktop.DBus.Error.Failed.
class PlainReply {
public:
    struct State;
    explicit PlainReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Answers with results in the method's declared result types.
    void operator()(XPCObject::Array results = {}) const;
    void fail(PlainError error) const;

private:
    std::shared_ptr<State> state_;
};

class PlainInterfaceServer {
public:
    // Runs on the delivery queue before the call's arguments are decoded;
    // nullopt allows the call.
    using Authorizer = std::function<std::optional<PlainError>(const PlainCall&)>;
    // Runs on the delivery queue with the decoded arguments.
    using Handler = std::function<void(const PlainCall&, XPCObject::Array arguments, PlainReply reply)>;

    struct Options {
        std::string busName;
        std::string objectPath;
        std::string interfaceName;
        // Null: every same-user call is allowed.
        Authorizer authorize{};
        // Bounds the arguments' decoding checks as it reads: a call past them
        // is answered `exceeded` at the first value over them, the rest of it
        // never decoded. None: unbounded.
        struct Limits {
            std::size_t maximumTextBytes = 0;
            std::size_t maximumValues = 0;
            PlainError exceeded;
        };
        std::optional<Limits> limits{};
        // Where authorize and the handlers run; must be serial. Default: the main queue.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        // The user whose calls are served. Default: this process's effective user.
        std::optional<uid_t> userID{};
    };

    explicit PlainInterfaceServer(Options options);
    // invalidate().
    ~PlainInterfaceServer();
    PlainInterfaceServer(const PlainInterfaceServer&) = delete;
    PlainInterfaceServer& operator=(const PlainInterfaceServer&) = delete;

    // Adds a method; before resume() only. Throws std::invalid_argument for a
    // name or types that a plain interface cannot carry (file descriptors,
    // dictionaries keyed by other than text) and for a name added twice.
    void addMethod(PlainMethod method, Handler handler);

    // Connects to the session bus, serves the object and claims the name.
    // Throws XPCError (invalid) when there is no bus or another connection
    // holds the name (it never queues for it). A second call does nothing.
    void resume();

    // Releases the name and stops serving; calls still pending are dropped
    // unanswered (their callers hear that the server went away). Idempotent.
    void invalidate();

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::xpc

#pragma once

// What the XPC layer needs of a message bus: one connection with a unique
// name, well-known names, exported objects, calls with and without replies,
// name-owner changes and the credentials of the peer behind a name.
//
// Two implementations: the session bus (Transport::sessionBus(), D-Bus through
// sdbus-c++) and an in-process loopback (LoopbackBus) for unit tests.
//
// Threading: each transport has one thread of its own. Every handler given to
// a transport runs on that thread, later, never inside the call that passed
// it (only close() may end pending calls on the thread that closes); handlers
// must not block. reply(), replyError(), call(), send() and
// post() may be called from any thread and return at once. requestName(),
// releaseName(), exportObject() and unexportObject() wait for the transport's
// thread (they run inline when called on it).

#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCObject.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::xpc {

// One message that arrived for an exported object. Its arguments stay
// encoded until the receiver has checked the sender: a refused peer's
// arguments (a million-element array, say) are never decoded.
struct IncomingMessage {
    // The unique bus name of the sender's connection.
    std::string sender;
    std::string objectPath;
    std::string member;
    // Decodes the arguments; call it at most once, on the transport's thread.
    // Throws XPCError (invalidArguments) for a malformed message.
    std::function<XPCObject::Array()> decodeArguments;
    // 0 for a one-way message; else the token that reply() or replyError() takes.
    std::uint64_t replyToken = 0;
};

// The reply values of a call, or why there are none.
using CallResult = std::variant<XPCObject::Array, XPCError>;

class Transport {
public:
    using MessageHandler = std::function<void(IncomingMessage)>;
    using ReplyHandler = std::function<void(CallResult)>;
    // name, previous owner, new owner (each empty when none).
    using NameOwnerHandler = std::function<void(const std::string&, const std::string&, const std::string&)>;

    // A transport on the session bus: the bus that started this process when
    // it was started by the bus (DBUS_STARTER_ADDRESS), else
    // DBUS_SESSION_BUS_ADDRESS. Throws XPCError (invalid) when there is none.
    static std::shared_ptr<Transport> sessionBus();

    virtual ~Transport() = default;

    // This connection's unique name.
    virtual std::string uniqueName() const = 0;

    // Claims a well-known name; throws XPCError (invalid) when another
    // connection owns it or the name is not a valid bus name.
    virtual void requestName(const std::string& name) = 0;
    virtual void releaseName(const std::string& name) = 0;

    // Routes messages for path to handler until unexported. Throws XPCError
    // when the path is taken or invalid.
    virtual void exportObject(const std::string& path, MessageHandler handler) = 0;
    virtual void unexportObject(const std::string& path) = 0;

    // Answers the message that carried token; each token is answered once,
    // later answers are ignored.
    virtual void reply(std::uint64_t token, XPCObject::Array results) = 0;
    virtual void replyError(std::uint64_t token, const XPCError& error) = 0;

    // Calls member on the object at destination and path; handler receives
    // the reply, or an XPCError (timedOut after timeout, interrupted when the
    // destination goes away first, ...).
    virtual void call(const std::string& destination, const std::string& path, const std::string& member,
                      XPCObject::Array arguments, std::chrono::milliseconds timeout, ReplyHandler handler) = 0;
    // The same without a reply.
    virtual void send(const std::string& destination, const std::string& path, const std::string& member,
                      XPCObject::Array arguments) = 0;

    // Broadcasts the signal `member`, without arguments, from the object at
    // path to every connection that listens for it.
    virtual void emitSignal(const std::string& path, const std::string& member) = 0;
    // Hears each signal `member` of an object at path, from any connection,
    // until the token ends. The message carries the sender's unique name and
    // no arguments; it is no proof of who sent it: check the sender.
    [[nodiscard]] virtual WexBase::Cancellable subscribeSignal(const std::string& path, const std::string& member,
                                                               MessageHandler handler) = 0;

    // The unique name that owns name (a unique name answers itself while it
    // is connected); with activate, a name that nobody owns is started by the
    // bus first, and one the bus has no service for fails as not running.
    virtual void resolveName(const std::string& name, bool activate, std::chrono::milliseconds timeout,
                             std::function<void(std::variant<std::string, XPCError>)> handler) = 0;
    // The user, process, executable and identity of the connection uniqueName.
    virtual void inspectPeer(const std::string& uniqueName, std::chrono::milliseconds timeout,
                             std::function<void(std::variant<XPCPeer, XPCError>)> handler) = 0;

    // Told of every change of owner of any name. One handler per transport.
    void setNameOwnerHandler(NameOwnerHandler handler);
    // Told once when the connection to the bus is lost.
    void setClosedHandler(std::function<void()> handler);

    // Runs work on the transport's thread.
    virtual void post(std::function<void()> work) = 0;
    virtual bool isTransportThread() const = 0;

    // Stops the transport: its names and objects go away and every pending
    // call ends with XPCError (invalid). Idempotent.
    virtual void close() = 0;

protected:
    // The handlers as set now (empty when none), for the implementations.
    NameOwnerHandler nameOwnerHandler() const;
    std::function<void()> closedHandler() const;

private:
    mutable WexBase::UnfairLock handlersMutex_;
    NameOwnerHandler nameOwnerHandler_ WEX_GUARDED_BY(handlersMutex_);
    std::function<void()> closedHandler_ WEX_GUARDED_BY(handlersMutex_);
};

using TransportFactory = std::function<std::shared_ptr<Transport>()>;

} // namespace platform::xpc

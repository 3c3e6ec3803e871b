#pragma once

// An object that a server, a client or a handed-across object serves to its
// peer: a table of members, each with a handler. A member either answers
// (its handler receives an XPCReply and calls it exactly once, now or later,
// from any thread) or is one-way.
//
// Handlers run on the owner's delivery queue, one message at a time, in the
// order the messages arrived. A handler owns its message: it may move large
// values (data, text) out of the arguments instead of copying them. A handler that throws answers with the error
// (an XPCError as it is; a WexBase::DomainError as remoteFailure with it as
// the remoteCause(); anything else as remoteFailure with its text). A handler that
// drops its reply without calling it answers replyInvalid, so no caller
// waits for a reply that never comes.
//
//   auto object = std::make_shared<XPCExportedObject>();
//   object->handle("fetchNameForDeviceWith:reply:", [](const XPCMessage& message, XPCReply reply) {
//       reply({XPCObject::string("Studio")});
//   });
//   object->handleOneWay("prewarm", [](const XPCMessage&) { ... });
//
// Configure the table before the object is served; it is read-only after.

#include "platform/xpc/XPCObject.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform::xpc {

class Transport;
class XPCError;

// One message for a member, with the peer that sent it (already checked).
struct XPCMessage {
    std::string member;
    XPCObject::Array arguments;
    XPCPeer sender;

    // The argument at index; throws XPCError (invalidArguments) when there is
    // none. (A handler that lets it escape answers the caller with it.)
    const XPCObject& argument(std::size_t index) const;
    XPCObject& argument(std::size_t index);
};

// The answer to one message. Copies share one answer: the first call answers,
// later ones do nothing. When the last copy goes without an answer, the
// caller receives replyInvalid.
class XPCReply {
public:
    XPCReply() = default;
    XPCReply(std::weak_ptr<Transport> transport, std::uint64_t token);

    // Answers with the reply values (the arguments of the reply block).
    void operator()(XPCObject::Array results = {}) const;
    // Answers with an error.
    void fail(const XPCError& error) const;
    // False for a one-way message and once answered.
    bool isPending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class XPCExportedObject {
public:
    using Handler = std::function<void(XPCMessage&, XPCReply)>;
    using OneWayHandler = std::function<void(XPCMessage&)>;

    // Registers member; a later registration of the same member replaces it.
    XPCExportedObject& handle(const std::string& member, Handler handler);
    XPCExportedObject& handleOneWay(const std::string& member, OneWayHandler handler);

    // Runs the member's handler for message on the calling thread and
    // answers reply with what the handler throws (unknownMember when there is
    // no handler). A one-way handler is answered with no values once it returns.
    void invoke(XPCMessage& message, const XPCReply& reply) const;
    bool responds(const std::string& member) const { return handlers_.count(member) != 0; }

private:
    std::map<std::string, Handler> handlers_;
};

} // namespace platform::xpc

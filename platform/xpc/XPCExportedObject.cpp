#include "platform/xpc/XPCExportedObject.hpp"

#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCError.hpp"

#include <fmt/format.h>

#include <atomic>

namespace platform::xpc {

const XPCObject& XPCMessage::argument(std::size_t index) const {
    return const_cast<XPCMessage&>(*this).argument(index);
}

XPCObject& XPCMessage::argument(std::size_t index) {
    if (index >= arguments.size()) {
        throw XPCError(XPCError::Code::invalidArguments,
                       fmt::format("{} takes at least {} arguments, {} given", member, index + 1, arguments.size()));
    }
    return arguments[index];
}

struct XPCReply::State {
    std::weak_ptr<Transport> transport;
    std::atomic<std::uint64_t> token;

    State(std::weak_ptr<Transport> transport, std::uint64_t token) : transport(std::move(transport)), token(token) {}
    ~State() { fail(XPCError(XPCError::Code::replyInvalid, "The service dropped the reply")); }

    void fail(const XPCError& error) {
        const auto taken = token.exchange(0);
        if (taken == 0) return;
        if (const auto owner = transport.lock()) owner->replyError(taken, error);
    }
};

XPCReply::XPCReply(std::weak_ptr<Transport> transport, std::uint64_t token)
    : state_(token == 0 ? nullptr : std::make_shared<State>(std::move(transport), token)) {}

void XPCReply::operator()(XPCObject::Array results) const {
    if (!state_) return;
    const auto token = state_->token.exchange(0);
    if (token == 0) return;
    if (const auto transport = state_->transport.lock()) transport->reply(token, std::move(results));
}

void XPCReply::fail(const XPCError& error) const {
    if (state_) state_->fail(error);
}

bool XPCReply::isPending() const { return state_ && state_->token.load() != 0; }

XPCExportedObject& XPCExportedObject::handle(const std::string& member, Handler handler) {
    handlers_[member] = std::move(handler);
    return *this;
}

XPCExportedObject& XPCExportedObject::handleOneWay(const std::string& member, OneWayHandler handler) {
    handlers_[member] = [handler = std::move(handler)](XPCMessage& message, XPCReply reply) {
        handler(message);
        reply();
    };
    return *this;
}

void XPCExportedObject::invoke(XPCMessage& message, const XPCReply& reply) const {
    const auto found = handlers_.find(message.member);
    if (found == handlers_.end()) {
        reply.fail(XPCError(XPCError::Code::unknownMember, "No member " + message.member));
        return;
    }
    try {
        found->second(message, reply);
    } catch (const XPCError& error) {
        reply.fail(error);
    } catch (const WexBase::DomainError& error) {
        // Its domain and code cross with the text the peer saw before.
        reply.fail(XPCError::withCause(WexBase::DomainError(error.domain(), error.code(), error.what())));
    } catch (const std::exception& error) {
        reply.fail(XPCError(XPCError::Code::remoteFailure, error.what()));
    } catch (...) {
        reply.fail(XPCError(XPCError::Code::remoteFailure, "The service failed"));
    }
}

} // namespace platform::xpc

// An invitation sent again after it was answered gets the same answer
// without asking the user again; an acceptance is never repeated on a new
// handshake.

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexUI/TestSupport/ScriptedPairingPeer.hpp"

#include "WexCore/HostSwap/HostSwapPairingHandshake.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"
#include "platform/mdns/LocalNetworkSocket.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace WexUI;
using Type = HostSwapPairingMessage::Type;

namespace {

// An inviter speaking the wire by hand, one connection per invitation sent.
class HandInviter {
public:
    HandInviter(const platform::mdns::ServiceEndpoint& endpoint, HostSwapTestSupport::InMemoryHostSwapKeys& keys)
        : socket_(std::make_shared<platform::mdns::StreamSocket>(platform::mdns::StreamSocket::connect(endpoint, {}))),
          handshake_(WexCore::HostSwapPairingHandshake::Role::inviter, keys) {}
    ~HandInviter() { socket_->shutdown(); }

    // Runs the handshake for the invitation and returns the first answer
    // (accepted or rejected), or none when the connection closes first.
    std::optional<Type> invite(const std::string& invitationID) {
        send({.type = Type::invite, .invitationID = invitationID,
              .peer = WexCore::HostSwapPairingPeer{1, "HOST-A", "Desk", "Mac14,2", std::nullopt}, .commitment = handshake_.commitment()});
        const auto response = next(Type::response);
        if (!response) return std::nullopt;
        handshake_.receiveResponse({response->publicKey, response->nonce});
        const auto reveal = handshake_.reveal();
        send({.type = Type::reveal, .invitationID = invitationID, .publicKey = reveal.publicKey, .nonce = reveal.nonce});
        for (;;) {
            const auto message = next(std::nullopt);
            if (!message) return std::nullopt;
            if (message->type == Type::accepted || message->type == Type::rejected) return message->type;
        }
    }

private:
    void send(HostSwapPairingMessage message) {
        message.msgID = nextID_++;
        socket_->writeAll(message.frame());
    }
    // The next message other than an ack (acknowledging it), of the given type when one is given.
    std::optional<HostSwapPairingMessage> next(std::optional<Type> type) {
        for (;;) {
            auto read = std::async(std::launch::async, [this]() -> std::optional<HostSwapPairingMessage> {
                std::uint8_t buffer[4096];
                for (;;) {
                    if (auto message = reader_.next()) return message;
                    const auto count = socket_->read(buffer, sizeof buffer);
                    if (count == 0) return std::nullopt;
                    reader_.append(buffer, count);
                }
            });
            if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                socket_->shutdown();
                return std::nullopt;
            }
            auto message = read.get();
            if (!message) return std::nullopt;
            if (message->type == Type::ack) continue;
            send({.type = Type::ack, .acknowledgedID = message->msgID});
            if (!type || message->type == *type) return message;
        }
    }

    std::shared_ptr<platform::mdns::StreamSocket> socket_;
    WexCore::HostSwapPairingHandshake handshake_;
    HostSwapPairingFrameReader reader_;
    std::int64_t nextID_ = 1;
};

struct ResendCase {
    const char* name;
    HostSwapPairingLocalResponse answer;
    std::optional<Type> first, again;
};

} // namespace

TEST(HostSwapPairingResend, AResentInvitationGetsTheSameRefusalButNeverASecondAcceptance) {
    const ResendCase cases[] = {
        {"refused", HostSwapPairingLocalResponse::reject, Type::rejected, Type::rejected},
        {"accepted", HostSwapPairingLocalResponse::accept, Type::accepted, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
        HostSwapTestSupport::InMemoryHostSwapKeys keysA, keysB;
        FixedHostSwapHostState hostB("HOST-B");
        int asked = 0;
        auto b = std::make_unique<ScriptedPairingPeer>(keysB, hostB, HostSwapPairingManager::Options{.registry = registry, .displayName = [] { return "B"; }},
                                                       [&](const std::string&) { ++asked; return std::optional(c.answer); });
        b->manager().activate();
        WexTesting::Inbox<platform::mdns::ServiceEndpoint> found;
        auto browse = registry->browse(HostSwapPairingManager::kServiceType,
                                       {.found = [&](const platform::mdns::ResolvedService& s) { found.push(s.endpoints.at(0)); }});
        const auto endpoints = found.waitFor(1);
        ASSERT_EQ(endpoints.size(), 1u);

        EXPECT_EQ(HandInviter(endpoints[0], keysA).invite("INV-1"), c.first);
        EXPECT_EQ(HandInviter(endpoints[0], keysA).invite("INV-1"), c.again);
        b.reset(); // the user's count is read after the manager stopped
        EXPECT_EQ(asked, 1) << "the user is asked once";
        EXPECT_TRUE(keysA.paired.empty());
        EXPECT_TRUE(keysB.paired.empty());
    }
}

// A man in the middle who swaps the invitee's key: the two computers show
// different codes, the user who compares them denies, and nothing is stored
// on either side.

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexUI/TestSupport/ScriptedPairingPeer.hpp"

#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"
#include "platform/mdns/LocalNetworkSocket.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace WexUI;
using platform::mdns::StreamListener;
using platform::mdns::StreamSocket;

namespace {

// Relays one connection to `target`, replacing the public key in every
// response that comes back with another one.
class KeySwappingRelay {
public:
    explicit KeySwappingRelay(platform::mdns::ServiceEndpoint target)
        : target_(std::move(target)), listener_(StreamListener::listenDualStack()) {
        thread_ = std::thread([this] { run(); });
    }
    // The managers end first: their closed connections end the relay's loops.
    ~KeySwappingRelay() {
        listener_.shutdown();
        thread_.join();
        if (backward_.joinable()) backward_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

private:
    void run() {
        auto accepted = listener_.accept();
        if (!accepted) return;
        inviter_ = std::make_shared<StreamSocket>(std::move(*accepted));
        invitee_ = std::make_shared<StreamSocket>(StreamSocket::connect(target_, {}));
        backward_ = std::thread([this] {
            HostSwapPairingFrameReader reader;
            std::uint8_t buffer[4096];
            try {
                while (const auto count = invitee_->read(buffer, sizeof buffer)) {
                    reader.append(buffer, count);
                    while (auto message = reader.next()) {
                        if (message->type == HostSwapPairingMessage::Type::response) message->publicKey = WexBase::Data(32, 0x42);
                        inviter_->writeAll(message->frame());
                    }
                }
            } catch (const std::exception&) {
            }
            inviter_->shutdown();
        });
        std::uint8_t buffer[4096];
        try {
            while (const auto count = inviter_->read(buffer, sizeof buffer)) invitee_->writeAll(WexBase::Data(buffer, buffer + count));
        } catch (const std::exception&) {
        }
        invitee_->shutdown();
    }

    platform::mdns::ServiceEndpoint target_;
    StreamListener listener_;
    std::shared_ptr<StreamSocket> inviter_, invitee_;
    std::thread thread_, backward_;
};

std::string firstCode(const std::vector<std::string>& events) {
    for (const auto& event : events)
        if (event.starts_with("code ")) return event.substr(5);
    return {};
}

} // namespace

TEST(HostSwapPairingTamper, SwappedKeysShowDifferentCodesAndTheDenyingUserStopsThePairing) {
    platform::dispatch::ManualClock clock;
    // B announces where the relay looks it up; A sees B only at the relay.
    auto realNetwork = std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    auto relayedNetwork = std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    HostSwapTestSupport::InMemoryHostSwapKeys keysA, keysB;
    FixedHostSwapHostState hostA("HOST-A"), hostB("HOST-B");
    const auto none = [](const std::string&) { return std::optional<HostSwapPairingLocalResponse>(); };
    auto b = std::make_unique<ScriptedPairingPeer>(keysB, hostB, HostSwapPairingManager::Options{.registry = realNetwork, .clock = platform::dispatch::Clock(clock), .displayName = [] { return "B"; }}, none);
    b->manager().activate();
    WexTesting::Inbox<platform::mdns::ResolvedService> announced;
    auto browse = realNetwork->browse(HostSwapPairingManager::kServiceType,
                                      {.found = [&](const platform::mdns::ResolvedService& s) { announced.push(s); }});
    const auto services = announced.waitFor(1);
    ASSERT_EQ(services.size(), 1u);

    KeySwappingRelay relay(services[0].endpoints.at(0));
    auto forged = relayedNetwork->publish({"relay", HostSwapPairingManager::kServiceType, relay.port(), services[0].txt});
    auto a = std::make_unique<ScriptedPairingPeer>(keysA, hostA, HostSwapPairingManager::Options{.registry = relayedNetwork, .clock = platform::dispatch::Clock(clock), .displayName = [] { return "A"; }}, none);
    a->manager().activate();
    ASSERT_TRUE(ScriptedPairingPeer::contains(a->waitUntil([](const auto& e) { return ScriptedPairingPeer::contains(e, "found HOST-B"); }), "found HOST-B"));
    ASSERT_TRUE(a->invite(*a->foundPeer()));

    const auto eventsB = b->waitUntil([](const auto& e) { return ScriptedPairingPeer::contains(e, "asked"); });
    const auto eventsA = a->waitUntil([](const auto& e) { return ScriptedPairingPeer::contains(e, "code"); });
    ASSERT_FALSE(firstCode(eventsA).empty());
    ASSERT_FALSE(firstCode(eventsB).empty());
    EXPECT_NE(firstCode(eventsA), firstCode(eventsB)) << "a swapped key shows as different codes";

    ASSERT_TRUE(b->answer(HostSwapPairingLocalResponse::reject)) << "the user who compares the codes denies";
    EXPECT_TRUE(ScriptedPairingPeer::contains(a->waitUntil([](const auto& e) { return ScriptedPairingPeer::contains(e, "rejected"); }), "rejected"));
    EXPECT_TRUE(keysA.paired.empty());
    EXPECT_TRUE(keysB.paired.empty());
    a.reset();
    b.reset();
}

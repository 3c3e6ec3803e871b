#pragma once

// The signal contract, checked the same way on the loopback bus and the
// session bus: listeners hear the member they subscribed at its path, with
// the sender's unique name, until their token ends.

#include "platform/xpc/Transport.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <future>

namespace XPCTesting {

// Returns once everything posted to the transport before has run.
inline void roundTrip(platform::xpc::Transport& transport) {
    std::promise<void> done;
    transport.post([&] { done.set_value(); });
    done.get_future().wait();
}

inline void expectSignalsReachSubscribersWithTheirSender(const platform::xpc::TransportFactory& connect) {
    using platform::xpc::IncomingMessage;
    const auto emitter = connect();
    const auto listener = connect();
    WexTesting::Inbox<std::string> heard;
    const auto record = [&](IncomingMessage message) {
        heard.push(message.sender + " " + message.objectPath + " " + message.member +
                   (message.decodeArguments().empty() ? "" : " with arguments"));
    };
    const auto marker = listener->subscribeSignal("/test/Service", "Marker", record);
    {
        const auto ready = listener->subscribeSignal("/test/Service", "Ready", record);
        roundTrip(*listener);
        // From one sender the bus keeps the order: what was not heard before
        // the marker is not heard at all.
        emitter->emitSignal("/test/Service", "Other");
        emitter->emitSignal("/test/Elsewhere", "Ready");
        emitter->emitSignal("/test/Service", "Ready");
        emitter->emitSignal("/test/Service", "Marker");
        EXPECT_EQ(heard.waitFor(2), (std::vector<std::string>{emitter->uniqueName() + " /test/Service Ready",
                                                              emitter->uniqueName() + " /test/Service Marker"}));
    }
    roundTrip(*listener);
    emitter->emitSignal("/test/Service", "Ready");
    emitter->emitSignal("/test/Service", "Marker");
    EXPECT_EQ(heard.waitFor(3).back(), emitter->uniqueName() + " /test/Service Marker") << "an ended token hears nothing";
    EXPECT_EQ(heard.values().size(), 3u);
}

} // namespace XPCTesting

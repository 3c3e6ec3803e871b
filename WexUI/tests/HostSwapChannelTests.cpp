// The channel between two paired computers in one process over loopback,
// an in-memory registry and a manual clock: they find each other and carry
// payloads both ways; frames that are not a paired computer's own fresh
// words are refused, the connection closed and nothing delivered; silent
// connections do not keep a paired computer out; switching off ends it all.

#include "WexUI/HostSwap/HostSwapChannel.hpp"

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapPairingManager.hpp"
#include "WexUI/HostSwap/HostSwapRefusalLog.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexUI/tests/fixtures/LoopbackConnection.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/dispatch/Clock.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace HostSwapChannelTesting {

using namespace WexUI;
using WexCore::HostSwapTransportPayload;
using WexUITestFixtures::connectFrom;
using Type = HostSwapChannelMessage::Type;
using Keys = HostSwapTestSupport::InMemoryHostSwapKeys;


// The name goes into the device's id and name while the wake state and address stay fixed, so two
// calls with the same name give payloads with the same description(). The tests rely on this: they
// build the payload a second time to know which event text to expect.
HostSwapTransportPayload hostStatePayload(const std::string& name) {
    WexCore::HostSwapDeviceRepresentation device;
    device.id = "DEVICE-" + name;
    device.kind = WexCore::HostSwapDeviceRepresentation::Kind::mac;
    device.name = name;
    return HostSwapTransportPayload::hostState(device, {WexCore::HostSwapHostWakeState::userWake, {"02:11:22:33:44:55"}});
}

// Each side stores the other's key under its host id, as pairing leaves them.
void pair(Keys& a, const std::string& idA, Keys& b, const std::string& idB) {
    // The id stored beside the key is the name the receiving channel reports, as in "connected
    // HOST-A". It also ties the key to that name: a hello sealed with A's key but naming HOST-C is
    // refused in the table of cases further down.
    b.addPairedKey(idA, *a.ensureSharedMultiHostKey());
    a.addPairedKey(idB, *b.ensureSharedMultiHostKey());
}

// One computer's channel and what it reported, as "connected X",
// "disconnected X" and "message X <payload>".
struct Side {
    // The order of the members matters. The channel is built from the keys and the host, and its
    // callbacks push into the inbox, so it is declared after all three and destroyed before them.
    Keys keys;
    FixedHostSwapHostState host;
    WexTesting::Inbox<std::string> events;
    std::unique_ptr<HostSwapChannel> channel;

    // The callbacks capture `this`, so a Side has to stay at the address where it was built. They
    // are set here, before a test calls activate(), so that the first connection is already
    // recorded.
    Side(const std::string& id, std::shared_ptr<platform::mdns::ServiceRegistry> registry, platform::dispatch::ManualClock& clock)
        : host(id) {
        // The manual clock means the channel's time-outs run only when a test advances it. The
        // display name captures the id by value, because the constructor's reference may be gone
        // by the time the function is called.
        channel = std::make_unique<HostSwapChannel>(
            keys, host, HostSwapChannel::Options{.registry = std::move(registry), .clock = platform::dispatch::Clock(clock),
                                                 .displayName = [id] { return "Computer " + id; }});
        channel->onPeerConnected = [this](const std::string& peer) { events.push("connected " + peer); };
        channel->onPeerDisconnected = [this](const std::string& peer) { events.push("disconnected " + peer); };
        channel->onMessage = [this](const std::string& peer, const HostSwapChannelMessage& message) {
            // A message without a payload is recorded with "-" in its place, so it still shows up
            // as an event.
            events.push("message " + peer + " " + (message.payload ? message.payload->description() : "-"));
        };
    }

    // Events before the mark are left out of saw() and count().
    std::size_t mark = 0;
    // The mark is an index into the recorded events: with three recorded it becomes 3, and later
    // searches begin at the fourth. Nothing is removed from the inbox.
    void setMark() { mark = events.values().size(); }

    // Waits for the exact event text, then runs the same search over the list the wait returned. A
    // wait that ended without the event therefore gives false and not a stale success.
    bool saw(const std::string& event) {
        const auto found = [&](const std::vector<std::string>& all) {
            // The size is compared first because the search starts at begin() + mark, which must
            // not lie beyond the end of the list.
            return all.size() > mark && std::find(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end(), event) != all.end();
        };
        return found(events.waitUntil(found));
    }
    // Does not wait: it counts what has been recorded so far, so a test first waits with saw() or
    // for a closed connection. The text must start with the prefix, so "connected" does not count
    // "disconnected HOST-B", and an empty prefix counts every event after the mark.
    std::size_t count(const std::string& prefix) {
        const auto all = events.values();
        // The start is capped at the size of the list. With a mark of 3 and five events, the last
        // two are looked at.
        return static_cast<std::size_t>(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end(),
                                                      [&](const auto& e) { return e.starts_with(prefix); }));
    }
};

class HostSwapChannelTest : public ::testing::Test {
protected:
    // The clock and the registry come before the two sides because the initialisers of `a` and `b`
    // use them; they are also destroyed after both sides.
    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry =
        std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    Side a{"HOST-A", registry, clock};
    Side b{"HOST-B", registry, clock};

    // Pairs first and activates afterwards, so each channel already finds the other's key when it
    // starts. It then waits for both reports, since one side's event says nothing about when the
    // other side records its own.
    void connectBoth() {
        pair(a.keys, "HOST-A", b.keys, "HOST-B");
        a.channel->activate();
        b.channel->activate();
        ASSERT_TRUE(a.saw("connected HOST-B"));
        ASSERT_TRUE(b.saw("connected HOST-A"));
    }

    // The port of a computer's channel, from its announcement.
    std::uint16_t portOf(const std::string& hostID) {
        // Takes the port from the first announcement whose "i" entry equals the host id and which
        // also has an "r" entry; other announcements are passed over. The result is 0 when none
        // turns up, which callers check before they connect.
        WexTesting::Inbox<std::uint16_t> ports;
        auto browse = registry->browse(HostSwapPairingManager::kServiceType, {.found = [&](const platform::mdns::ResolvedService& s) {
            const auto id = s.txt.find("i");
            if (id != s.txt.end() && id->second == hostID && s.txt.contains("r")) ports.push(s.endpoints.at(0).port);
        }});
        const auto found = ports.waitFor(1);
        // The browse callback refers to the local inbox, so browsing ends before this function
        // returns.
        browse.cancel();
        return found.empty() ? 0 : found.front();
    }

    // Reads until the channel closes the connection; false when it stays open.
    static bool closedByChannel(platform::mdns::StreamSocket& socket) {
        // What the channel itself sent is read and thrown away. A read of 0 bytes is the end of
        // the stream and counts as closed; an exception counts as still open.
        std::uint8_t buffer[4096];
        try {
            while (socket.read(buffer, sizeof buffer) > 0) {
            }
            return true;
        } catch (const std::exception&) {
            return false; // the ten-second bound ran out
        }
    }
};

// Frames a computer on the network may send B's channel, each after an
// honest hello from A (when `afterHello`).
struct RefusedCase {
    // Names the case in the trace of a failed check.
    const char* name;
    bool afterHello;
    // A function and not ready bytes, so the frame is stamped and sealed when its turn comes. A
    // frame made while the table was built would be older the later its case runs. It gets A's
    // keys, which B has paired, and a stranger's, which B has not.
    std::function<WexBase::Data(Keys& keysA, Keys& stranger)> frame;
};

TEST_F(HostSwapChannelTest, PairedComputersConnectOnceAndCarryPayloadsBothWays) {
    connectBoth();
    EXPECT_EQ(a.channel->connectedPeers(), std::vector<std::string>{"HOST-B"});
    EXPECT_TRUE(a.channel->send("HOST-B", Type::payload, hostStatePayload("A")));
    EXPECT_TRUE(b.saw("message HOST-A " + hostStatePayload("A").description()));
    EXPECT_TRUE(b.channel->send("HOST-A", Type::payload, hostStatePayload("B")));
    EXPECT_TRUE(a.saw("message HOST-B " + hostStatePayload("B").description()));
    EXPECT_FALSE(a.channel->send("HOST-C", Type::payload, hostStatePayload("A"))) << "not connected";
    // Both computers are announced and paired, so a second connection between them would show here
    // as a count of 2. The counts come after payloads have gone both ways.
    EXPECT_EQ(a.count("connected"), 1u);
    EXPECT_EQ(b.count("connected"), 1u);
}

TEST_F(HostSwapChannelTest, AnUnpairedComputerIsNeverDialledNorHeard) {
    // C is activated and announced like the others, but no key passes between it and them.
    Side c{"HOST-C", registry, clock}; // A and B would be the ones to dial it
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    a.channel->activate();
    b.channel->activate();
    c.channel->activate();
    ASSERT_TRUE(b.saw("connected HOST-A"));
    ASSERT_TRUE(a.saw("connected HOST-B"));
    clock.advance(std::chrono::seconds(16)); // a rescan of the announcements
    // A payload carried after the rescan shows that A and B are still connected, and its arrival
    // is the point after which C's events are looked at. The checks below do not wait for anything
    // themselves.
    EXPECT_TRUE(a.channel->send("HOST-B", Type::payload, hostStatePayload("A")));
    ASSERT_TRUE(b.saw("message HOST-A " + hostStatePayload("A").description()));
    EXPECT_EQ(c.count(""), 0u);
    EXPECT_EQ(a.channel->connectedPeers(), std::vector<std::string>{"HOST-B"});
    EXPECT_EQ(b.channel->connectedPeers(), std::vector<std::string>{"HOST-A"});
}

// Each frame is refused: the connection closes and B reports nothing.
TEST_F(HostSwapChannelTest, FramesThatAreNotAPairedComputersOwnFreshWordsAreRefused) {
    // A has keys but its channel is not activated, so the only frames that reach B in A's name are
    // the ones this test writes by hand.
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    b.channel->activate();
    const auto port = portOf("HOST-B");
    ASSERT_NE(port, 0);
    // Makes a message that is right in every respect unless an argument changes it: addressed to
    // HOST-B, stamped with the present time, and given a payload only when its type calls for one.
    // Each case below can then differ from an honest frame in one point.
    const auto message = [](Type type, const std::string& from, const std::string& to = "HOST-B") {
        auto m = HostSwapChannelMessage::make(type, from, to, WexBase::Date::now().secondsSinceReferenceDate);
        if (type == Type::payload) m.payload = hostStatePayload("A");
        return m;
    };
    // With `false` the frame is the first thing on its connection; with `true` an honest hello has
    // been accepted before it. A payload and a second hello are thus refused for their place in
    // the order, although their seals are A's own.
    const std::vector<RefusedCase> cases{
        {"a hello sealed with a key B never paired", false,
         [&](Keys&, Keys& stranger) { return message(Type::hello, "HOST-A").sealedFrame(stranger); }},
        {"a payload before the hello", false, [&](Keys& keys, Keys&) { return message(Type::payload, "HOST-A").sealedFrame(keys); }},
        {"a hello naming another computer than its key's", false,
         [&](Keys& keys, Keys&) { return message(Type::hello, "HOST-C").sealedFrame(keys); }},
        {"a hello meant for another computer", false,
         [&](Keys& keys, Keys&) { return message(Type::hello, "HOST-A", "HOST-C").sealedFrame(keys); }},
        {"a stale hello", false,
         [&](Keys& keys, Keys&) {
             // The key, the sender and the receiver are right; only the time stamp, 600 seconds in
             // the past, sets this hello apart from an accepted one.
             return HostSwapChannelMessage::make(Type::hello, "HOST-A", "HOST-B", WexBase::Date::now().secondsSinceReferenceDate - 600)
                 .sealedFrame(keys);
         }},
        {"a tampered payload", true,
         [&](Keys& keys, Keys&) {
             auto frame = message(Type::payload, "HOST-A").sealedFrame(keys);
             // One bit in the middle of the frame is flipped. The length in its first four bytes
             // stays as it was, so the frame is still read whole and the change lies in the sealed
             // part.
             frame[frame.size() / 2] ^= 0x01;
             return frame;
         }},
        {"a payload sealed with another key", true,
         [&](Keys&, Keys& stranger) { return message(Type::payload, "HOST-A").sealedFrame(stranger); }},
        {"a second hello", true, [&](Keys& keys, Keys&) { return message(Type::hello, "HOST-A").sealedFrame(keys); }},
        {"an oversize frame", true,
         [&](Keys&, Keys&) {
             // The first four bytes, highest first, are 0x00010001 = 65,537, and only one byte of
             // the body follows. The manual clock stands still here, so the close comes from the
             // announced length and not from a time-out.
             return WexBase::Data{0x00, 0x01, 0x00, 0x01, 0x00}; // 64 KiB + 1 announced
         }},
        {"a sealed payload that is no message", true,
         [&](Keys& keys, Keys&) {
             // The buffer first holds only the IV, which the cipher call needs; the sealed bytes
             // are appended afterwards. The frame is sealed with A's keys, but its plain text is
             // eight characters that make no message.
             auto payload = keys.generateIV();
             const auto sealed = keys.cipher(WexBase::Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'}, payload);
             payload.insert(payload.end(), sealed.begin(), sealed.end());
             return HostSwapPairingFrameReader::frame(payload);
         }},
        {"bytes that are no sealed message", true,
         [&](Keys&, Keys&) { return HostSwapPairingFrameReader::frame(WexBase::Data(64, 0x02)); }},
    };
    // Has a key of its own to seal with, which is never added to B's paired keys.
    Keys stranger;
    (void)stranger.ensureSharedMultiHostKey();
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        // All cases share B's list of events. Without a new mark, "connected HOST-A" from an
        // earlier case would satisfy this one's wait at once.
        b.setMark();
        auto socket = connectFrom("127.0.0.1", port);
        if (refused.afterHello) {
            socket->writeAll(message(Type::hello, "HOST-A").sealedFrame(a.keys));
            // Waiting here makes sure that the hello has been accepted, so the refusal that
            // follows is due to the second frame.
            ASSERT_TRUE(b.saw("connected HOST-A"));
        }
        socket->writeAll(refused.frame(a.keys, stranger));
        EXPECT_TRUE(closedByChannel(*socket));
        // Also keeps the cases apart: this case's disconnection is recorded before the next one
        // sets its mark and says hello as HOST-A again.
        if (refused.afterHello) ASSERT_TRUE(b.saw("disconnected HOST-A"));
        EXPECT_EQ(b.count("message"), 0u);
    }
}

TEST_F(HostSwapChannelTest, AReplayedFrameIsRefusedAndDeliveredOnlyOnce) {
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    b.channel->activate();
    const auto port = portOf("HOST-B");
    ASSERT_NE(port, 0);
    // A's honest words, sent by hand so that one can go twice.
    auto socket = connectFrom("127.0.0.2", port);
    socket->writeAll(HostSwapChannelMessage::make(Type::hello, "HOST-A", "HOST-B", WexBase::Date::now().secondsSinceReferenceDate)
                         .sealedFrame(a.keys));
    auto payload = HostSwapChannelMessage::make(Type::payload, "HOST-A", "HOST-B", WexBase::Date::now().secondsSinceReferenceDate);
    payload.payload = hostStatePayload("A");
    // Sealed once and kept, so both writes below send the same bytes.
    const auto frame = payload.sealedFrame(a.keys);
    socket->writeAll(frame);
    // The first copy has to be delivered before the second is sent; only then is the close that
    // follows the answer to the repetition.
    ASSERT_TRUE(b.saw("message HOST-A " + hostStatePayload("A").description()));
    socket->writeAll(frame);
    EXPECT_TRUE(closedByChannel(*socket));
    EXPECT_TRUE(b.saw("disconnected HOST-A"));
    // One message in all: the first copy. The disconnection has been seen by now, so nothing more
    // can come from this connection.
    EXPECT_EQ(b.count("message"), 1u);
}

TEST_F(HostSwapChannelTest, SilentConnectionsFromManyAddressesDoNotKeepAPairedComputerOut) {
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    b.channel->activate();
    const auto port = portOf("HOST-B");
    ASSERT_NE(port, 0);
    // Holds on to the sockets so that the connections stay open while A tries to get in.
    std::vector<std::shared_ptr<platform::mdns::StreamSocket>> silent;
    for (int address = 2; address < 22; ++address)
        for (int i = 0; i < 4; ++i) silent.push_back(connectFrom(("127.0.0." + std::to_string(address)).c_str(), port));
    for (int i = 0; i < 8; ++i) silent.push_back(connectFrom("127.0.0.1", port)); // A's own address
    // A starts only after all the silent connections have been made. The clock is not moved, so no
    // time-out makes room for A.
    a.channel->activate();
    EXPECT_TRUE(b.saw("connected HOST-A"));
    EXPECT_TRUE(a.saw("connected HOST-B"));
}

TEST_F(HostSwapChannelTest, ASilentPeerTimesOutAndADroppedOneIsDialledAgain) {
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    b.channel->activate();
    // A's channel is not active yet, so this hand-made connection is the one B knows as HOST-A.
    auto silent = connectFrom("127.0.0.2", portOf("HOST-B"));
    silent->writeAll(HostSwapChannelMessage::make(Type::hello, "HOST-A", "HOST-B", WexBase::Date::now().secondsSinceReferenceDate)
                         .sealedFrame(a.keys));
    ASSERT_TRUE(b.saw("connected HOST-A"));
    // One second past the 60 seconds of silence allowed after the hello.
    clock.advance(std::chrono::seconds(61));
    EXPECT_TRUE(closedByChannel(*silent)) << "60 s without a frame";
    // B has to let go of the silent HOST-A before the real one starts, so that the two connections
    // do not overlap.
    ASSERT_TRUE(b.saw("disconnected HOST-A"));

    a.channel->activate();
    ASSERT_TRUE(a.saw("connected HOST-B"));
    // A dials (the smaller id). B going away is seen; once B is back and
    // announced, A dials again. The clock stays: moving it would end by its
    // time-out a dial still under way on a loaded machine.
    b.channel->invalidate();
    ASSERT_TRUE(a.saw("disconnected HOST-B"));
    // A has already reported "connected HOST-B" once; the mark makes the last check wait for a
    // second report.
    a.setMark();
    // The same channel object is activated again: invalidate() ends its connections but does not
    // use it up.
    b.channel->activate();
    EXPECT_TRUE(a.saw("connected HOST-B")) << ::testing::PrintToString(a.events.values()) << ::testing::PrintToString(b.events.values());
}

// Each frame starts the 60 s of silence anew; the connection closes 60 s after the last one.
TEST_F(HostSwapChannelTest, AFrameStartsTheSilenceAnew) {
    // Only B's channel runs; the test plays A by hand so that it decides when a frame is sent.
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    b.channel->activate();
    auto peer = connectFrom("127.0.0.2", portOf("HOST-B"));
    const auto frame = [&](Type type) {
        auto message = HostSwapChannelMessage::make(type, "HOST-A", "HOST-B", WexBase::Date::now().secondsSinceReferenceDate);
        if (type == Type::payload) message.payload = hostStatePayload("A");
        return message.sealedFrame(a.keys);
    };
    peer->writeAll(frame(Type::hello));
    ASSERT_TRUE(b.saw("connected HOST-A"));
    // 40 seconds is within the limit of 60, so the connection is still open for the payload.
    clock.advance(std::chrono::seconds(40));
    peer->writeAll(frame(Type::payload));
    // The clock may move on only after B has read the frame. Otherwise the next 30 seconds could
    // pass while the silence was still counted from the hello, and at 70 seconds the connection
    // would close.
    ASSERT_TRUE(b.saw("message HOST-A " + hostStatePayload("A").description()));

    clock.advance(std::chrono::seconds(30)); // 70 s after the hello, 30 s after the frame
    EXPECT_EQ(b.channel->connectedPeers(), std::vector<std::string>{"HOST-A"});
    EXPECT_EQ(b.count("disconnected"), 0u);
    // 30 + 31 = 61 seconds since the payload, one more than allowed.
    clock.advance(std::chrono::seconds(31));
    EXPECT_TRUE(closedByChannel(*peer)) << "61 s after the last frame";
    EXPECT_TRUE(b.saw("disconnected HOST-A"));
}

TEST_F(HostSwapChannelTest, SwitchingOffClosesTheListenerAndEveryConnection) {
    connectBoth();
    // Read before the channel is switched off, because port() is 0 afterwards and the last check
    // needs the old number.
    const auto port = b.channel->port();
    b.channel->invalidate();
    EXPECT_TRUE(a.saw("disconnected HOST-B"));
    EXPECT_EQ(b.channel->port(), 0);
    // Looked at after A has reported the disconnection, as connectedPeers() is read without
    // waiting.
    EXPECT_TRUE(a.channel->connectedPeers().empty());
    // Nobody listens on the old port any more, so connecting to it throws.
    EXPECT_THROW((void)platform::mdns::StreamSocket::connect({"127.0.0.1", 0, port}, {}), platform::mdns::ServiceRegistryError);
}

} // namespace HostSwapChannelTesting

namespace HostSwapChannelTesting {

// Input that is no channel's: each connection is closed and leaves one log
// line with its address and why (each from an address of its own, so the
// per-address bound of the log does not apply).
TEST_F(HostSwapChannelTest, EachRefusedConnectionIsLoggedOnceWithItsAddressAndReason) {
    // Set up before B's channel starts, so that it is there for whatever the channel logs.
    LogRecorder log("HostSwap");
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    b.channel->activate();
    const auto port = portOf("HOST-B");
    ASSERT_NE(port, 0);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(148);
    WexBase::Data noise(4096);
    // Setting the top bit of each byte makes the length in the first four at least 0x80808080,
    // whatever the generator yields.
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random() | 0x80); // its length prefix far over 64 KiB
    const auto hello = HostSwapChannelMessage::make(Type::hello, "HOST-A", "HOST-B", WexBase::Date::now().secondsSinceReferenceDate)
                           .sealedFrame(a.keys);
    struct Junk {
        const char* name;
        WexBase::Data bytes;
        // Set for input that is merely incomplete: the channel waits for the rest of the frame, so
        // the connection ends only once the clock is moved.
        bool waitsForTheHelloTimeOut;
        // A part of the expected log line. An empty text is found in any line, so such a case
        // checks that there is one line for the address but not what it gives as the reason.
        const char* reason;
    };
    const std::vector<Junk> cases{
        {"a length prefix of 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, false, "its length is out of range"},
        {"a length prefix of 65,537", {0x00, 0x01, 0x00, 0x01, 'x'}, false, "its length is out of range"},
        {"a zero-length frame", {0x00, 0x00, 0x00, 0x00}, false, "its length is out of range"},
        {"4,096 random bytes", noise, false, "its length is out of range"},
        {"a frame cut midway", WexBase::Data(hello.begin(), hello.begin() + static_cast<std::ptrdiff_t>(hello.size() / 2)), true,
         "did not say who it is in time"},
        {"a frame no key opens", HostSwapPairingFrameReader::frame(WexBase::Data(64, 0x02)), false, ""},
        {"nothing before the other end closes", {}, false, "closed the connection"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& junk = cases[i];
        SCOPED_TRACE(junk.name);
        const auto address = "127.0.0." + std::to_string(30 + i);
        // Counted before connecting, so that the timer added by this connection can be recognised
        // below.
        const auto timers = clock.pendingTimerCount();
        auto socket = connectFrom(address.c_str(), port);
        if (!junk.bytes.empty()) socket->writeAll(junk.bytes);
        if (junk.waitsForTheHelloTimeOut) {
            // If the clock moved before the deadline was armed, the deadline would be counted from
            // the later time and the 10 seconds below would not reach it.
            clock.waitForPendingTimers(timers + 1); // accepted, its hello deadline armed
            clock.advance(std::chrono::seconds(10));
        }
        // The case without bytes ends the connection from this side, so there is no close by the
        // channel to wait for.
        if (junk.bytes.empty()) socket->shutdown();
        else EXPECT_TRUE(closedByChannel(*socket));
        const auto prefix = "Refused a connection from " + address + ": ";
        const auto lines = [&] {
            std::vector<std::string> found;
            for (const auto& line : log.lines())
                if (line.find(prefix) != std::string::npos) found.push_back(line);
            return found;
        };
        // The line may be written a little after the close is seen, so it is looked for up to 500
        // times at 10 ms intervals, about 5 seconds.
        for (int waited = 0; lines().empty() && waited < 500; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto logged = lines();
        // More than one line for the address fails as well as none.
        ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(log.lines());
        EXPECT_NE(logged[0].find(junk.reason), std::string::npos) << logged[0];
    }
    EXPECT_EQ(b.count("message"), 0u);
}

TEST_F(HostSwapChannelTest, DisplacedSilentConnectionsAreLoggedWithinTheBoundOfTheLog) {
    LogRecorder log("HostSwap");
    pair(a.keys, "HOST-A", b.keys, "HOST-B");
    b.channel->activate();
    const auto port = portOf("HOST-B");
    ASSERT_NE(port, 0);
    // 20 silent connections from one address: 4 fit, each newer displaces the oldest.
    std::vector<std::shared_ptr<platform::mdns::StreamSocket>> silent;
    for (int i = 0; i < 20; ++i) silent.push_back(connectFrom("127.0.0.50", port));
    // 20 connections less the 4 that fit leave 16 to be displaced, the oldest first: numbers 0 to
    // 15. Waiting for each of them to close comes before the lines are counted.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(closedByChannel(*silent[i])) << i;
    const auto displaced = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.find("Refused a connection from 127.0.0.50: Displaced by a newer connection.") != std::string::npos;
        });
    };
    // 16 connections were displaced, but the log writes no more than its limit for one address.
    EXPECT_EQ(displaced(), static_cast<long>(HostSwapRefusalLog::kLinesPerAddress)) << "the rest held back";
}

} // namespace HostSwapChannelTesting

namespace HostSwapChannelTesting {

// A channel that cannot announce itself does not listen either, and says why.
TEST(HostSwapChannelStart, AChannelThatCannotStartListensToNothingAndSaysWhy) {
    auto registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    Keys keys;
    FixedHostSwapHostState host("HOST-B");
    WexTesting::Inbox<std::string> told;
    // The inbox is declared before the channel because the failure callback refers to it, and so
    // it outlives the channel.
    HostSwapChannel channel(keys, host, {.registry = registry, .displayName = [] { return "B"; },
                                         .listeningFailed = [&](const std::string& error) { told.push(error); }});
    // Has to be set before activate(), whose call to the registry is the one meant to fail. The
    // text given here is what the callback is expected to pass on.
    registry->failNextCall(platform::mdns::ServiceRegistryError(platform::mdns::ServiceRegistryError::Kind::failed, "no publishing"));
    channel.activate();
    EXPECT_EQ(told.waitFor(1), std::vector<std::string>{"no publishing"});
    // Port 0 is what a channel that does not listen reports, the same as after invalidate().
    EXPECT_EQ(channel.port(), 0);
}

} // namespace HostSwapChannelTesting

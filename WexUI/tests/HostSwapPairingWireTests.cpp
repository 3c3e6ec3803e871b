// The pairing transport's frames and messages: round trips, bytes in pieces,
// and one table of refused input (each closes the connection).

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace WexUI;
using WexBase::Data;
using WexBase::Value;
using Type = HostSwapPairingMessage::Type;

namespace {

Value peerValue(std::string name = "Desk", std::string id = "HOST-A", std::string model = "Mac14,2") {
    return Value::Dictionary{{"b", 7}, {"i", id}, {"n", name}, {"m", model}};
}

Value inviteValue(Value peer = peerValue()) {
    return Value::Dictionary{{"v", 1},           {"type", "invite"}, {"msgID", 1}, {"inv", "INV-1"},
                             {"peer", std::move(peer)}, {"commit", Data(32, 7)}};
}

Data lengthPrefix(std::uint32_t size) {
    return {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
            static_cast<std::uint8_t>(size)};
}

Data frameOf(const Data& payload) {
    auto frame = lengthPrefix(static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Data frameOf(const Value& value) { return frameOf(WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary)); }

Value with(Value value, const std::string& key, Value replacement) {
    value.dictionaryValue()->set(key, std::move(replacement));
    return value;
}

Value without(Value value, const std::string& key) {
    value.dictionaryValue()->remove(key);
    return value;
}

// A frame whose peer name holds a NUL: our writer refuses one, so the byte
// is patched into the written list.
Data withNulInName() {
    auto frame = frameOf(inviteValue(peerValue("De_sk")));
    const std::string marker = "De_sk";
    const auto found = std::search(frame.begin(), frame.end(), marker.begin(), marker.end());
    found[2] = 0;
    return frame;
}

std::vector<HostSwapPairingMessage> readAll(HostSwapPairingFrameReader& reader, const Data& bytes) {
    reader.append(bytes.data(), bytes.size());
    std::vector<HostSwapPairingMessage> messages;
    while (auto message = reader.next()) messages.push_back(std::move(*message));
    return messages;
}

} // namespace

TEST(HostSwapPairingWire, EveryTypeRoundTripsEvenOneByteAtATime) {
    WexCore::HostSwapPairingPeer peer{42, "HOST-B", "Studio", "Mac15,3", std::nullopt};
    std::vector<HostSwapPairingMessage> sent = {
        {.type = Type::invite, .msgID = 1, .invitationID = "INV-1", .peer = peer, .commitment = Data(32, 1)},
        {.type = Type::response, .msgID = 2, .invitationID = "INV-1", .peer = peer, .publicKey = Data(32, 2), .nonce = Data(16, 3)},
        {.type = Type::reveal, .msgID = 3, .invitationID = "INV-1", .publicKey = Data(32, 4), .nonce = Data(16, 5)},
        {.type = Type::accepted, .msgID = 4, .invitationID = "INV-1"},
        {.type = Type::rejected, .msgID = 5, .invitationID = "INV-1", .superseded = true},
        {.type = Type::record, .msgID = 6, .invitationID = "INV-1", .sealed = Data(100, 6)},
        {.type = Type::ack, .msgID = 7, .acknowledgedID = 3},
    };
    Data stream;
    for (const auto& message : sent) {
        const auto frame = message.frame();
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    HostSwapPairingFrameReader reader;
    std::vector<HostSwapPairingMessage> received;
    for (const auto byte : stream)
        for (auto& message : readAll(reader, Data{byte})) received.push_back(std::move(message));
    EXPECT_EQ(received, sent);
    EXPECT_FALSE(reader.hasPartialFrame());
}

TEST(HostSwapPairingWire, PeerNamesAreCleanedBeforeUse) {
    const std::pair<std::string, std::string> cases[] = {
        {"Desk\nTop", "DeskTop"},
        {"\u202Egnp.exe", "gnp.exe"},
        {"A\u2066B\u2069C\u200F", "ABC"},
        {std::string(300, 'x'), std::string(248, 'x')},
    };
    for (const auto& [name, cleaned] : cases) {
        HostSwapPairingFrameReader reader;
        const auto messages = readAll(reader, frameOf(inviteValue(peerValue(name))));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].peer->name, cleaned);
    }
}

// A name over the peer-text bound refuses the invitation, not the frame:
// the message reads without its peer, marked for the protocol's refusal; a
// name within the bound but with another fault still refuses the frame.
TEST(HostSwapPairingWire, AnOverlongNameMarksTheInvitationInsteadOfEndingTheReader) {
    HostSwapPairingFrameReader reader;
    const auto messages = readAll(reader, frameOf(inviteValue(peerValue(std::string(10 * 1024, 'n')))));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].peerNameTooLong);
    EXPECT_FALSE(messages[0].peer);
    EXPECT_EQ(messages[0].type, HostSwapPairingMessage::Type::invite);

    HostSwapPairingFrameReader second;
    EXPECT_THROW(readAll(second, frameOf(inviteValue(peerValue(std::string(1024, 'n'), "HOST A")))),
                 HostSwapPairingWireError);
}

TEST(HostSwapPairingWire, RefusedInputEndsTheReader) {
    const Data garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'};
    const auto replayed = [] {
        auto first = frameOf(inviteValue());
        const auto again = frameOf(inviteValue());
        first.insert(first.end(), again.begin(), again.end());
        return first;
    }();
    const auto oversized = [] {
        auto frame = lengthPrefix(64 * 1024 + 1);
        frame.resize(frame.size() + 16, 0);
        return frame;
    }();
    const std::pair<const char*, Data> cases[] = {
        {"zero length", lengthPrefix(0)},
        {"over 64 KiB, refused from its length alone", oversized},
        {"not a property list", frameOf(garbage)},
        {"not a dictionary", frameOf(Value(Value::Array{Value(1)}))},
        {"another version", frameOf(with(inviteValue(), "v", 2))},
        {"no version", frameOf(without(inviteValue(), "v"))},
        {"unknown type", frameOf(with(inviteValue(), "type", "hello"))},
        {"type of the wrong kind", frameOf(with(inviteValue(), "type", 1))},
        {"message id 0", frameOf(with(inviteValue(), "msgID", 0))},
        {"replayed message id", replayed},
        {"invite without commitment", frameOf(without(inviteValue(), "commit"))},
        {"short commitment", frameOf(with(inviteValue(), "commit", Data(31, 0)))},
        {"invitation id with a slash", frameOf(with(inviteValue(), "inv", "../x"))},
        {"invitation id of 65 characters", frameOf(with(inviteValue(), "inv", std::string(65, 'a')))},
        {"a NUL in the name", withNulInName()},
        {"empty peer id", frameOf(inviteValue(peerValue("Desk", "")))},
        {"peer id with a space", frameOf(inviteValue(peerValue("Desk", "HOST A")))},
        {"model with a newline", frameOf(inviteValue(peerValue("Desk", "HOST-A", "Mac\n1")))},
        {"peer missing", frameOf(without(inviteValue(), "peer"))},
        {"rejection with another reason", frameOf(Value::Dictionary{{"v", 1}, {"type", "rejected"}, {"msgID", 1}, {"inv", "I"}, {"reason", "maybe"}})},
        {"record over 4 KiB", frameOf(Value::Dictionary{{"v", 1}, {"type", "record"}, {"msgID", 1}, {"inv", "I"}, {"sealed", Data(5000, 1)}})},
        {"ack without its id", frameOf(Value::Dictionary{{"v", 1}, {"type", "ack"}, {"msgID", 1}})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        HostSwapPairingFrameReader reader;
        EXPECT_THROW(readAll(reader, bytes), HostSwapPairingWireError);
        EXPECT_THROW(reader.next(), HostSwapPairingWireError) << "the reader stays spent";
    }
}

TEST(HostSwapPairingWire, TruncatedFrameWaitsAndShowsAsPartial) {
    auto frame = frameOf(inviteValue());
    frame.pop_back();
    HostSwapPairingFrameReader reader;
    EXPECT_TRUE(readAll(reader, frame).empty());
    EXPECT_TRUE(reader.hasPartialFrame()) << "at end of stream this is a truncated frame";
}

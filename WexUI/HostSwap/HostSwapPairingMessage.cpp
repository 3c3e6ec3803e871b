/*
 * Turns pairing messages into length-prefixed property-list frames and back, and checks what the
 * other computer sent before anything else sees it. frame() runs encodeMessage() through the
 * MessageRecord adapter and hands the payload to HostSwapPairingFrameReader for its prefix;
 * decode() takes the same path back through decodeMessage(). The two field functions mirror each
 * other, so a field added to one needs its counterpart in the other. Content checks sit on the
 * reading side, while sending checks the total size. No state is shared between calls.
 */
#include "WexUI/HostSwap/HostSwapPairingMessage.hpp"

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"

#include "WexCore/HostSwap/HostSwapPeerLimits.hpp"
#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/identity/ExecutableIdentity.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace WexUI {

namespace {

using Type = HostSwapPairingMessage::Type;
// Indexed by the enum's value in both directions, so the order must match Type exactly: "reveal"
// at index 2 is Type::reveal. A type added in the middle of only one of them would shift the names
// after it.
constexpr std::array kTypeNames{"invite", "response", "reveal", "accepted", "rejected", "record", "ack"};

[[noreturn]] void refuse(const std::string& why) { throw HostSwapPairingWireError("Refused pairing message: " + why + "."); }

// Takes one whole UTF-8 character, not a string to search. These characters reorder the text
// around them, which could make a name on screen read differently from its bytes.
bool isBidiControl(std::string_view character) {
    static constexpr std::string_view controls[] = {
        "\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
    };
    for (const auto control : controls)
        if (character == control) return true;
    return false;
}

// Compares against ASCII ranges rather than using the locale's character classes, so the answer is
// the same on every computer. Empty text passes; 64 bytes pass and 65 do not.
bool isPlainModel(const std::string& model) {
    if (model.size() > 64) return false;
    for (const char c : model) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Both bounds are inclusive, so passing the same number twice demands an exact size, as the
// 32-byte keys do.
WexBase::Data requireBytes(const WexFoundation::Coding::KeyedDecoder& decoder, const char* key, std::size_t minimum,
                           std::size_t maximum) {
    auto bytes = decoder.decode<WexBase::Data>(key);
    if (bytes.size() < minimum || bytes.size() > maximum) refuse(std::string("\"") + key + "\" has the wrong size");
    return bytes;
}

// Only the name of a peer record, unbounded: tells a name over the bound
// from the record's other faults.
struct PeerName {
    std::string name;
    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const { encoder.encode("n", name); }
    static PeerName decode(WexFoundation::Coding::KeyedDecoder& decoder) {
        // A missing name counts as empty and so within the bound, which leaves the record's
        // original error standing.
        return {decoder.decodeIfPresent<std::string>("n").value_or("")};
    }
};

// The inviting computer's record; none with peerNameTooLong set when only
// its name is too long, which refuses the invitation rather than the frame.
void decodeInvitingPeer(const WexFoundation::Coding::KeyedDecoder& decoder, HostSwapPairingMessage& message) {
    try {
        message.peer = checkedPeer(decoder.decode<WexCore::HostSwapPairingPeer>("peer"));
    } catch (const HostSwapPairingWireError&) {
        // The record did decode here and checkedPeer() refused it, so the length of its name is
        // not looked at.
        throw;
    } catch (const std::exception&) {
        // Reads the same key again for its name alone. For a name within the bound the bare throw
        // passes on the first error, which decode() then turns into a wire error.
        if (decoder.decode<PeerName>("peer").name.size() <= WexCore::kHostSwapMaxPeerTextBytes) throw;
        message.peerNameTooLong = true;
    }
}

void encodeMessage(const HostSwapPairingMessage& message, WexFoundation::Coding::KeyedEncoder& encoder) {
    encoder.encode("v", HostSwapPairingMessage::kVersion);
    encoder.encode("type", std::string(typeName(message.type)));
    encoder.encode("msgID", message.msgID);
    // An acknowledgement belongs to the connection and not to an invitation, so it ends before
    // "inv"; decodeMessage() returns at the same point.
    if (message.type == Type::ack) {
        encoder.encode("ack", message.acknowledgedID);
        return;
    }
    encoder.encode("inv", message.invitationID);
    // Written whenever it is set, but read back only for invite and response, the types that
    // introduce the sender.
    if (message.peer) encoder.encode("peer", *message.peer);
    switch (message.type) {
    case Type::invite: encoder.encode("commit", message.commitment); break;
    case Type::response:
    case Type::reveal:
        encoder.encode("pub", message.publicKey);
        encoder.encode("nonce", message.nonce);
        break;
    case Type::rejected: encoder.encode("reason", std::string(message.superseded ? "superseded" : "rejected")); break;
    case Type::record: encoder.encode("sealed", message.sealed); break;
    default: break;
    }
}

HostSwapPairingMessage decodeMessage(const WexFoundation::Coding::KeyedDecoder& decoder) {
    // Checked first, so a message of another version is refused for that reason and not for a
    // field that version may lack.
    if (decoder.decode<std::int64_t>("v") != HostSwapPairingMessage::kVersion) refuse("another version");
    HostSwapPairingMessage message;
    const auto type = decoder.decode<std::string>("type");
    const auto found = std::find(kTypeNames.begin(), kTypeNames.end(), type);
    if (found == kTypeNames.end()) refuse("an unknown type");
    message.type = static_cast<Type>(found - kTypeNames.begin());
    message.msgID = decoder.decode<std::int64_t>("msgID");
    // An unset msgID is 0, so a message sent without numbering it is refused here.
    if (message.msgID < 1) refuse("a message id below 1");
    if (message.type == Type::ack) {
        message.acknowledgedID = decoder.decode<std::int64_t>("ack");
        return message;
    }
    message.invitationID = decoder.decode<std::string>("inv");
    if (message.invitationID.size() > 64 || !platform::identity::isPlainIdentifier(message.invitationID))
        refuse("an invalid invitation id");
    switch (message.type) {
    case Type::invite:
        decodeInvitingPeer(decoder, message);
        message.commitment = requireBytes(decoder, "commit", 32, 32);
        break;
    case Type::response:
        message.peer = checkedPeer(decoder.decode<WexCore::HostSwapPairingPeer>("peer"));
        // A response is a reveal plus the sender's peer, so it goes on to read the key and nonce
        // there.
        [[fallthrough]];
    case Type::reveal:
        message.publicKey = requireBytes(decoder, "pub", 32, 32);
        message.nonce = requireBytes(decoder, "nonce", 16, 16);
        break;
    case Type::rejected: {
        const auto reason = decoder.decode<std::string>("reason");
        // Any third reason is refused instead of being read as a plain rejection, since the
        // message keeps only a flag.
        if (reason != "rejected" && reason != "superseded") refuse("an unknown reason");
        message.superseded = reason == "superseded";
        break;
    }
    // Only the size is checked here; the bytes stay sealed, and an empty record is refused.
    case Type::record: message.sealed = requireBytes(decoder, "sealed", 1, HostSwapPairingMessage::kMaximumSealedBytes); break;
    default: break;
    }
    return message;
}

// The keyed-coding adapter of the message.
struct MessageRecord {
    HostSwapPairingMessage message;
    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const { encodeMessage(message, encoder); }
    static MessageRecord decode(WexFoundation::Coding::KeyedDecoder& decoder) { return {decodeMessage(decoder)}; }
};

} // namespace

// at() throws for a value outside the enum instead of reading past the table.
const char* typeName(HostSwapPairingMessage::Type type) { return kTypeNames.at(static_cast<std::size_t>(type)); }

// Walks the name one UTF-8 character at a time and copies all but the bidi controls. For "A",
// U+202E, "B" the lead bytes give lengths 1, 3 and 1, the middle one is dropped and "AB" remains.
std::string cleanedPeerName(const std::string& name) {
    const auto withoutControls = WexCore::sanitizedPeerPeripheralName(name);
    std::string cleaned;
    for (std::size_t i = 0; i < withoutControls.size();) {
        const auto lead = static_cast<unsigned char>(withoutControls[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // substr() shortens a character cut off at the end, and the index moves by what was really
        // taken, so the loop ends exactly at the end.
        const auto character = std::string_view(withoutControls).substr(i, length);
        i += character.size();
        if (!isBidiControl(character)) cleaned.append(character);
    }
    return cleaned;
}

// Only the name is repaired; a bad id, model or colour refuses the peer, because changing an id
// would make it name another computer.
WexCore::HostSwapPairingPeer checkedPeer(WexCore::HostSwapPairingPeer peer) {
    if (peer.id.size() > 64 || !platform::identity::isPlainIdentifier(peer.id)) refuse("an invalid peer id");
    if (!isPlainModel(peer.model)) refuse("an invalid peer model");
    if (peer.colorCode && !isPlainModel(*peer.colorCode)) refuse("an invalid peer colour");
    peer.name = cleanedPeerName(peer.name);
    return peer;
}

WexBase::Data HostSwapPairingMessage::frame() const {
    const auto payload = WexFoundation::Coding::toPropertyList(MessageRecord{*this}, WexBase::PropertyListFormat::binary);
    // The limit covers the payload without its length prefix: 65,536 bytes still go out, one more
    // throws before a frame is built.
    if (payload.size() > kMaximumFrameBytes) throw HostSwapPairingWireError("A pairing message is too large to send.");
    return HostSwapPairingFrameReader::frame(payload);
}

HostSwapPairingMessage HostSwapPairingMessage::decode(const WexBase::Data& payload) {
    try {
        return WexFoundation::Coding::fromPropertyList<MessageRecord>(payload).message;
    } catch (const HostSwapPairingWireError&) {
        // Already worded as a refusal, so it passes unchanged; other errors get that wording
        // below, and callers have one type to catch.
        throw;
    } catch (const std::exception& error) {
        refuse(error.what());
    }
}

} // namespace WexUI

/*
 * Turns a channel message into an encrypted frame and back. Sending goes from make() to
 * sealedFrame(), which encodes the message as a property list, encrypts it under a new IV and
 * frames the two together. Receiving goes through open(), which takes a frame's payload, decrypts
 * and decodes it in one step, then compares the owner of the key and this computer's id with the
 * names inside the message. ChannelMessageRecord holds the field layout for both directions.
 */
#include "WexUI/HostSwap/HostSwapChannelMessage.hpp"

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <array>

namespace WexUI {

namespace {

// Indexed by the value of HostSwapChannelMessage::Type in both directions: "transfer" is at index
// 3 and Type::transfer is 3. Reordering one without the other would change the type of messages.
constexpr std::array kChannelTypeNames{"hello", "ping", "payload", "transfer"};
constexpr std::size_t kChannelIVBytes = 16;

[[noreturn]] void refuseChannelMessage(const std::string& why) { throw HostSwapChannelRefused("Refused Host Swap message: " + why + "."); }

// Applied to message ids too: the UUID text from make() has 36 characters, within the 64 allowed
// here.
bool isChannelHostID(const std::string& id) { return !id.empty() && id.size() <= 64 && platform::identity::isPlainIdentifier(id); }

// The keyed-coding adapter of the message.
struct ChannelMessageRecord {
    HostSwapChannelMessage message;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
        encoder.encode("v", HostSwapChannelMessage::kVersion);
        encoder.encode("type", std::string(typeName(message.type)));
        encoder.encode("id", message.id);
        encoder.encode("ts", message.timestamp);
        encoder.encode("from", message.from);
        encoder.encode("to", message.to);
        // Written whenever set, whatever the type, while decode() reads each only for its own
        // type. So the type and its optional have to be set together.
        if (message.payload) encoder.encode("payload", *message.payload);
        if (message.transfer) encoder.encode("transfer", *message.transfer);
    }

    static ChannelMessageRecord decode(WexFoundation::Coding::KeyedDecoder& decoder) {
        // Checked first, so no other field of a record in another version is interpreted.
        if (decoder.decode<std::int64_t>("v") != HostSwapChannelMessage::kVersion) refuseChannelMessage("another version");
        HostSwapChannelMessage message;
        const auto type = decoder.decode<std::string>("type");
        const auto found = std::find(kChannelTypeNames.begin(), kChannelTypeNames.end(), type);
        if (found == kChannelTypeNames.end()) refuseChannelMessage("an unknown type");
        message.type = static_cast<HostSwapChannelMessage::Type>(found - kChannelTypeNames.begin());
        message.id = decoder.decode<std::string>("id");
        if (!isChannelHostID(message.id)) refuseChannelMessage("an invalid message id");
        message.timestamp = decoder.decode<double>("ts");
        message.from = decoder.decode<std::string>("from");
        message.to = decoder.decode<std::string>("to");
        if (!isChannelHostID(message.from) || !isChannelHostID(message.to)) refuseChannelMessage("an invalid host id");
        if (message.type == HostSwapChannelMessage::Type::payload) message.payload = decoder.decode<WexCore::HostSwapTransportPayload>("payload");
        if (message.type == HostSwapChannelMessage::Type::transfer) message.transfer = decoder.decode<HostSwapTransferMessage>("transfer");
        return {std::move(message)};
    }
};

} // namespace

const char* typeName(HostSwapChannelMessage::Type type) { return kChannelTypeNames.at(static_cast<std::size_t>(type)); }

HostSwapChannelMessage HostSwapChannelMessage::make(Type type, std::string from, std::string to, double timestamp) {
    // payload and transfer stay empty here; the caller fills the one its type needs before
    // sealing.
    return {.type = type, .id = WexBase::UUID().uuidString(), .timestamp = timestamp, .from = std::move(from), .to = std::move(to)};
}

WexBase::Data HostSwapChannelMessage::sealedFrame(WexCore::HostSwapEncryptionProvider& keys) const {
    const auto plaintext = WexFoundation::Coding::toPropertyList(ChannelMessageRecord{*this}, WexBase::PropertyListFormat::binary);
    // The buffer is the bare IV while cipher() uses it, and the ciphertext is appended only
    // afterwards. open() cuts at kChannelIVBytes, so the IV has to be exactly that long.
    auto payload = keys.generateIV();
    const auto sealed = keys.cipher(plaintext, payload);
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    try {
        // The frame limit covers IV and ciphertext together, so the largest message is smaller
        // than the largest frame.
        return HostSwapPairingFrameReader::frame(payload);
    } catch (const HostSwapPairingWireError&) {
        refuseChannelMessage("too large to send");
    }
}

HostSwapChannelMessage HostSwapChannelMessage::open(const WexBase::Data& framePayload, WexCore::HostSwapEncryptionProvider& keys,
                                                    const std::string& localHostID) {
    // 16 bytes would be an IV with nothing sealed behind it; 17 is the smallest size that goes on.
    if (framePayload.size() <= kChannelIVBytes) refuseChannelMessage("too short");
    const WexBase::Data iv(framePayload.begin(), framePayload.begin() + kChannelIVBytes);
    const WexBase::Data sealed(framePayload.begin() + kChannelIVBytes, framePayload.end());
    std::optional<HostSwapChannelMessage> decoded;
    WexCore::HostSwapEncryptionProvider::Deciphered opened;
    try {
        // The callback tells decipher() whether the plaintext decodes as a message, and keeps the
        // decoded one, so it need not be parsed again.
        opened = keys.decipher(sealed, iv, [&](const WexBase::Data& plaintext) {
            try {
                decoded = WexFoundation::Coding::fromPropertyList<ChannelMessageRecord>(plaintext).message;
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
    } catch (const std::exception&) {
        refuseChannelMessage("no paired computer's key opens it");
    }
    // Guards the dereferences below for the case that decipher() returns without the callback
    // having decoded a message.
    if (!decoded) refuseChannelMessage("it does not decode");
    // Our own key opens only what this computer sealed: a reflected message.
    if (!opened.peerID) refuseChannelMessage("sealed with this computer's own key");
    // "from" is only a claim by the sender; the key that opened the message shows which paired
    // computer sealed it. Without this, one paired computer could speak in the name of another.
    if (*opened.peerID != decoded->from) refuseChannelMessage("sealed by another computer than the one it names");
    if (decoded->to != localHostID) refuseChannelMessage("meant for another computer");
    return std::move(*decoded);
}

} // namespace WexUI

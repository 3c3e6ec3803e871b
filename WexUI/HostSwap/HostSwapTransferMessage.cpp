/*
 * Turns transfer steps into their keyed form and back, and maps errors to the text a failed step
 * carries. Encoding and decoding share one table of kind names, so both ends agree on the words.
 * Decoding reads the kind first, because it decides which other fields are read, and throws on a
 * bad value instead of handing on a half-filled message. The length limits are applied only here
 * on decoding, not on encoding.
 */
#include "WexUI/HostSwap/HostSwapTransferMessage.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <array>
#include <functional>

namespace WexUI {

namespace {

using TransferError = WexCore::HostSwapTransferOperationError;
using TransferKind = HostSwapTransferMessage::Kind;

// Indexed by the enum's value, so the order must match Kind exactly: released is 2 in both. A kind
// added to the enum needs its name at the same position.
constexpr std::array kTransferKindNames{"offer", "request", "released", "pin", "acquired", "failed", "cancel"};
constexpr std::size_t kTransferPINMaximum = 16;
constexpr std::size_t kTransferNameMaximum = 248;

// The errors a "failed" step may name; the same order as their low-level names.
const std::array<std::function<const TransferError&()>, 13> kTransferErrors{
    TransferError::cancelled, TransferError::remoteReleaseFailed, TransferError::pairingFailed, TransferError::remoteAcquisitionFailed,
    TransferError::failedToFindRemoteHostDevice, TransferError::operationCreationFailedInternal, TransferError::remoteNotConnected,
    TransferError::peripheralUnavailable, TransferError::conflict, TransferError::invalidRequest, TransferError::unknown, TransferError::timedOut,
    TransferError::peripheralConnectedOverUSB,
};

} // namespace

// The bounds-checked at() throws for a value outside the enum instead of reading past the table.
const char* kindName(TransferKind kind) { return kTransferKindNames.at(static_cast<std::size_t>(kind)); }

// Compares the reason with each shared error's low-level name and returns the first match. Without
// a reason nothing matches, so the loop falls through to the last line.
TransferError HostSwapTransferMessage::error() const {
    for (const auto& shared : kTransferErrors) {
        if (reason && shared().lowLevelErrorDescription() == *reason) return shared();
    }
    return TransferError::unknown();
}

HostSwapTransferMessage HostSwapTransferMessage::failure(std::string transferID, const TransferError& error) {
    return {.kind = TransferKind::failed, .transferID = std::move(transferID), .reason = error.lowLevelErrorDescription()};
}

std::string HostSwapTransferMessage::description() const {
    return std::string(kindName(kind)) + "(" + LodoFoundation::shortID(transferID) + ")";
}

// Name, PIN and reason are handed over whatever the kind is, while decode() reads them only for
// the kinds that use them. A message therefore compares equal after a round trip only if it sets
// just the fields of its kind.
void HostSwapTransferMessage::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("kind", std::string(kindName(kind)));
    encoder.encode("transfer", transferID);
    if (kind == TransferKind::offer || kind == TransferKind::request) encoder.encode("address", address);
    encoder.encode("name", name);
    encoder.encode("pin", pin);
    encoder.encode("reason", reason);
}

HostSwapTransferMessage HostSwapTransferMessage::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    HostSwapTransferMessage message;
    const auto kind = decoder.decode<std::string>("kind");
    const auto found = std::find(kTransferKindNames.begin(), kTransferKindNames.end(), kind);
    if (found == kTransferKindNames.end()) decoder.throwDataCorrupted("kind", "Unknown transfer step.");
    // The position in the table is the enum's value: "pin" is found at index 3, which is
    // Kind::pin.
    message.kind = static_cast<TransferKind>(found - kTransferKindNames.begin());
    message.transferID = decoder.decode<std::string>("transfer");
    if (!WexBase::UUID::fromString(message.transferID)) decoder.throwDataCorrupted("transfer", "Not a transfer id.");
    if (message.kind == TransferKind::offer || message.kind == TransferKind::request) {
        message.address = decoder.decode<WexBase::Data>("address");
        if (message.address.size() != 6) decoder.throwDataCorrupted("address", "Not a Bluetooth address.");
    }
    if (message.kind == TransferKind::offer || message.kind == TransferKind::released) {
        message.name = decoder.decodeIfPresent<std::string>("name");
        // size() counts bytes, not characters, so a name in a multi-byte script reaches the limit
        // with fewer than 248 characters.
        if (message.name && message.name->size() > kTransferNameMaximum) decoder.throwDataCorrupted("name", "Name too long.");
    }
    if (message.kind == TransferKind::pin) {
        message.pin = decoder.decode<std::string>("pin");
        if (message.pin->size() > kTransferPINMaximum) decoder.throwDataCorrupted("pin", "PIN too long.");
    }
    // The text is kept as received, even when no known error has that name; error() sorts that out
    // when asked.
    if (message.kind == TransferKind::failed) message.reason = decoder.decode<std::string>("reason");
    return message;
}

} // namespace WexUI

#pragma once

// One step of a headset's transfer between two paired computers, carried on
// the Host Swap channel as a message of type "transfer" (sealed like every
// other). The steps, in their order:
//
//   sender → receiver   offer       the headset's address and display name
//                                   (only when the sender started it)
//   receiver → sender   request     release the headset with that address
//   sender → receiver   released    with the headset's captured name
//   receiver → sender   pin         the receiver's pairing asks for a PIN
//   receiver → sender   acquired    the receiver paired it
//   either → other      failed      with the reason (an error's low-level name)
//   either → other      cancel
//
// Keyed form: {"kind", "transfer" (UUID text), "address" (offer, request:
// 6 bytes), "name" (offer, released: optional), "pin" (pin), "reason"
// (failed)}. A transfer id that is not a UUID, an address of another
// length, a PIN over 16 characters or a name over 248 bytes does not decode.

#include "WexCore/HostSwap/HostSwapTransferOperationError.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Data.hpp"

#include <optional>
#include <string>

namespace WexUI {

struct HostSwapTransferMessage {
    enum class Kind { offer, request, released, pin, acquired, failed, cancel };

    Kind kind = Kind::cancel;
    std::string transferID{};
    WexBase::Data address{};
    std::optional<std::string> name{};
    std::optional<std::string> pin{};
    std::optional<std::string> reason{};

    // The error a "failed" message names; an unknown name reads as `unknown`.
    WexCore::HostSwapTransferOperationError error() const;
    static HostSwapTransferMessage failure(std::string transferID, const WexCore::HostSwapTransferOperationError& error);

    // "request(ABCD)": the kind and the transfer's short id; never the PIN.
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapTransferMessage decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const HostSwapTransferMessage&, const HostSwapTransferMessage&) = default;
};

const char* kindName(HostSwapTransferMessage::Kind kind);

} // namespace WexUI

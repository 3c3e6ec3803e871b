#pragma once

// The failures of the Host Swap cipher.

#include "WexBase/Error.hpp"

#include <string>

namespace WexCore {

// This computer has no shared key yet: the first synchronisation of the synced
// settings is still pending.
class HostSwapEncryptionError : public WexBase::Error {
public:
    enum class Code { sharedKeyUnavailableDuringCloudSync };
    explicit HostSwapEncryptionError(Code code = Code::sharedKeyUnavailableDuringCloudSync)
        : Error("Wexlo is still setting up its Host Swap key. Try again in a few seconds."), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// A message that is not ours to open: another form, an unknown key, changed
// bytes, or a plaintext checkValid refused. Domain "<prefix>.WexCore", code 1.
class HostSwapDecipherError : public WexBase::DomainError {
public:
    HostSwapDecipherError();
};

// A key or a pairing step refused: a key that is not 32 bytes or is our own,
// a reveal that does not match its commitment, a stale or replayed message,
// a step out of order.
class HostSwapPairingRefused : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

} // namespace WexCore

#pragma once

// Why a method call to BlueZ failed, from the D-Bus error name of its reply:
// BlueZ's own org.bluez.Error names, and the bus's names for the same cases
// (a policy refusal, a missing object, no reply in time). Any other name is
// `other`; the name is kept for logging either way. This is the one table of
// BlueZ's error names: GATT, pairing, connection and agent errors all read
// (and, where we answer BlueZ or stand in for it, are written) through it.
//
//   if (outcome && outcome->code == BluezCallError::Code::inProgress) ...
//   const auto lost = BluezCallError::withCode(BluezCallError::Code::notConnected);

#include <string>
#include <string_view>

namespace platform::bluetooth {

struct BluezCallError {
    enum class Code {
        notReady,
        failed,
        rejected,
        inProgress,
        notAuthorized,
        notPermitted,
        doesNotExist,
        alreadyExists,
        timedOut,
        // Connections and GATT.
        notConnected,
        alreadyConnected,
        notSupported,
        notAvailable,
        invalidArguments,
        invalidOffset,
        invalidValueLength,
        // Pairing, and the agent's answers to BlueZ.
        authenticationFailed,
        authenticationCanceled,
        authenticationRejected,
        authenticationTimeout,
        connectionAttemptFailed,
        canceled,
        other,
    };

    Code code = Code::other;
    std::string name{};

    static BluezCallError fromDBusName(std::string name);
    // The error BlueZ itself would give for `code`, with its name: for
    // failures we find before asking BlueZ, and for answers we send it.
    static BluezCallError withCode(Code code);
    // The D-Bus error name of `code`; "" for `other`.
    static std::string_view dbusName(Code code);

    friend bool operator==(const BluezCallError&, const BluezCallError&) = default;
};

} // namespace platform::bluetooth

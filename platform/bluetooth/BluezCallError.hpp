#pragma once

// Why a method call to BlueZ failed, from the D-Bus error name of its reply:
// BlueZ's own org.bluez.Error names, and the bus's names for the same cases
// (a policy refusal, a missing object, no reply in time). Any other name is
// `other`; the name is kept for logging either way.
//
//   if (outcome && outcome->code == BluezCallError::Code::inProgress) ...

#include <string>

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
        other,
    };

    Code code = Code::other;
    std::string name{};

    static BluezCallError fromDBusName(std::string name);

    friend bool operator==(const BluezCallError&, const BluezCallError&) = default;
};

} // namespace platform::bluetooth

#include "mobile-device-client/Power/HostPowerState.hpp"

namespace WexIMDClient {

HostPowerState hostPowerState(const platform::power::HostPower& power) {
    return {power.providingPowerSource() == platform::power::PowerSourceType::acPower, power.isLowPowerModeEnabled()};
}

} // namespace WexIMDClient

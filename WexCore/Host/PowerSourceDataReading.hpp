#pragma once

// Reads one host power-source description (keys as platform::power's
// HostPowerSources writes them) and optional external adapter details into
// PowerSourceData.
//
//   auto data = initPowerSourceData(description, nullptr, lowPowerMode);
//   // none: "Is Present" is not true; throws PowerSourceDataError for a
//   // missing or invalid required key, naming it.

#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"
#include "WexFoundation/Device/PowerSourceData.hpp"

#include <optional>

namespace WexCore {

class PowerSourceDataError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

// isLowPowerModeEnabled is not in the description: the caller reads it at
// the moment of reading.
std::optional<WexFoundation::PowerSourceData> initPowerSourceData(const WexBase::Value::Dictionary& powerSource,
                                                                  const WexBase::Value::Dictionary* adapterDetails,
                                                                  bool isLowPowerModeEnabled);

// The adapter details; none without a dictionary or when a required key
// ("Name", "Current", "Watts", "Voltage", "Model") is missing.
std::optional<WexFoundation::PowerAdapterInfo> initPowerAdapterInfo(const WexBase::Value::Dictionary* adapterDetails);

} // namespace WexCore

#pragma once

// Turns two snapshots of one device (the one its statistics client processed
// last, absent the first time, and the current one) into battery
// observations and signal events: an unchanged device yields nothing except
// the battery samples a heartbeat asks for.
//
// Four independent steps, each appending to the caller's list and never
// reading or removing entries. The client calls them in this order per
// report: batteryStep, connectionStep, headsetStep (headsets only),
// powerStep; the order only fixes the order of the records in the batch.
// Every record has device 0 (the client puts the batch index in) and the ts
// given. The steps are pure: no state, no locking, no failure, no logging.
//
// A signal is "new" when previous is absent and "changed" when its value
// differs between the two snapshots.

#include "stats/Records/BatteryObservation.hpp"
#include "stats/Records/SignalEvent.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace WexStats {

struct DeviceSignalDiffEngine {
    // The device's batteries, plus a chargingCase battery made from its smart
    // charging case's battery when it has one and the list has no
    // chargingCase battery (level, charge state and unreliable state only).
    std::vector<WexFoundation::Battery> statsBatteries(const WexFoundation::Device& device) const;

    // One observation per battery of statsBatteries(current) that is new or
    // changed (clamped level, charge state or unreliable state); an unchanged
    // one only on a heartbeat, with the heartbeat bit. Adds the unreliable
    // bits, and suspectZero for a discharging level of 0 right after 10 or
    // more. A battery whose level is not finite, or whose percentage does not
    // fit 32 bits, yields no observation.
    void batteryStep(const std::optional<WexFoundation::Device>& previous, const WexFoundation::Device& current,
                     std::int64_t ts, bool heartbeat, std::vector<BatteryObservation>& into) const;

    // hostConnection, then hostLSB (only while the address bytes are present
    // and convertible).
    void connectionStep(const std::optional<WexFoundation::Device>& previous, const WexFoundation::Device& current,
                        std::int64_t ts, std::vector<SignalEvent>& into) const;

    // audioState, listeningMode (-1 when one became unknown), the four in-ear
    // and in-case flags, lidOpen (when the device has a lid state).
    void headsetStep(const std::optional<WexFoundation::Device>& previous, const WexFoundation::Device& current,
                     std::int64_t ts, std::vector<SignalEvent>& into) const;

    // The host battery's power-source values, from the host statistics of the
    // current main battery (nothing without them): capacities, optimized
    // charging, special power state, health, health condition, adapter watts
    // and adapter model.
    void powerStep(const std::optional<WexFoundation::Device>& previous, const WexFoundation::Device& current,
                   std::int64_t ts, std::vector<SignalEvent>& into) const;
};

} // namespace WexStats

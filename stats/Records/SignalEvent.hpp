#pragma once

// One new value of one signal. Keyed form: "device", "ts", "signal" (the raw
// value 1 to 21; any other number fails to decode), "value", and
// "stringValue" only when present.

#include "stats/Records/StatsSignal.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexStats {

struct SignalEvent {
    // The device index of an event of the host system as a whole.
    static constexpr std::int64_t systemDevice = -1;

    // Index of the device's record in the batch's devices (0-based), or systemDevice.
    std::int64_t device = 0;
    // Statistics timestamp (Unix seconds).
    std::int64_t ts = 0;
    StatsSignal signal = StatsSignal::presence;
    // The new value, encoded as StatsSignal.hpp says.
    std::int64_t value = 0;
    // Present only for adapterModel.
    std::optional<std::string> stringValue{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static SignalEvent decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const SignalEvent&, const SignalEvent&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::SignalEvent> {
    std::size_t operator()(const WexStats::SignalEvent& event) const noexcept;
};

#pragma once

// What a statistics client sends to the service: the devices it speaks
// about and the battery observations and signal events it produced, in
// production order. Each observation's and event's `device` indexes
// `devices` (an event may say SignalEvent::systemDevice instead).
//
// Keyed form: "devices", "battery", "events", each a required array (empty
// lists as empty arrays); a device record is "id", "kind", "model", "name".
// It travels as a binary property list through statsPropertyListEncoder().

#include "stats/Records/BatteryObservation.hpp"
#include "stats/Records/SignalEvent.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WexFoundation {
struct Device;
}

namespace WexStats {

struct ObservationBatch {
    // The identity of one device of the batch.
    struct DeviceRecord {
        std::string id{};
        // Raw value of DeviceKind: 0 headset, 1 mobile, 2 accessory, 3 host, 4 mac.
        std::int64_t kind = 0;
        std::string model{};
        std::string name{};

        // id, kind and model of the device; its name, else its marketing name.
        static DeviceRecord fromDevice(const WexFoundation::Device& device);

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static DeviceRecord decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
    };

    std::vector<DeviceRecord> devices{};
    std::vector<BatteryObservation> battery{};
    std::vector<SignalEvent> events{};

    // Observations plus events; device records do not count.
    std::size_t count() const { return battery.size() + events.size(); }
    bool isEmpty() const { return battery.empty() && events.empty(); }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static ObservationBatch decode(WexFoundation::Coding::KeyedDecoder& decoder);
};

} // namespace WexStats

template <>
struct std::hash<WexStats::ObservationBatch::DeviceRecord> {
    std::size_t operator()(const WexStats::ObservationBatch::DeviceRecord& record) const noexcept;
};

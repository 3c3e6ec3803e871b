#pragma once

// Where a device record comes from: this Mac (local), another Mac nearby or
// iCloud, the two latter with the reporting host's identifier. Coded as a
// one-key record named after the case: {"local": {}}, {"nearbyHost":
// {"hostID": X}}, {"cloud": {"hostID": X}}; keys naming no case are ignored.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

namespace WexFoundation {

class DeviceSource {
public:
    struct Local {
        friend bool operator==(const Local&, const Local&) = default;
    };
    struct NearbyHost {
        std::string hostID;
        friend bool operator==(const NearbyHost&, const NearbyHost&) = default;
    };
    struct Cloud {
        std::string hostID;
        friend bool operator==(const Cloud&, const Cloud&) = default;
    };
    using Value = std::variant<Local, NearbyHost, Cloud>;

    DeviceSource() = default;
    DeviceSource(Value value) : value_(std::move(value)) {}

    static DeviceSource local() { return DeviceSource(Local{}); }
    static DeviceSource nearbyHost(std::string hostID) { return DeviceSource(NearbyHost{std::move(hostID)}); }
    static DeviceSource cloud(std::string hostID) { return DeviceSource(Cloud{std::move(hostID)}); }

    const Value& value() const { return value_; }
    bool isNearbyHost() const { return std::holds_alternative<NearbyHost>(value_); }
    bool isCloud() const { return std::holds_alternative<Cloud>(value_); }

    // "local", "remote: <hostID>" or "cloud: <hostID>".
    std::string description() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static DeviceSource decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceSource&, const DeviceSource&) = default;

private:
    Value value_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceSource> {
    std::size_t operator()(const WexFoundation::DeviceSource& source) const noexcept;
};

#pragma once

// The snapshot of one device as another computer sees it, and the two
// conversions: make() on the sending computer from its own record,
// makeRemoteDevice() on the receiving one back into a Device that belongs
// to the sender.
//
// Keyed form: the field names in field order; "hostSpecificID" only when
// present; every other key required. Texts over 1 KiB are refused.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {

struct HostSwapDeviceRepresentation {
    // Coded as its integer raw value; there is no headset kind.
    enum class Kind { mobile, accessory, mac };

    struct BatteryRepresentation {
        WexFoundation::Battery::Position position = WexFoundation::Battery::Position::main;
        std::int64_t level = 0; // whole percent
        WexFoundation::Battery::ChargeState chargeState = WexFoundation::Battery::ChargeState::discharging;
        std::optional<WexFoundation::Battery::SpecialPowerState> specialPowerState{};
        std::optional<WexFoundation::Battery::HostStatistics> hostStatistics{};

        static BatteryRepresentation make(const WexFoundation::Battery& battery);
        // The fraction as whole percent, cut toward zero (0.29 gives 28) and
        // clamped to 0 ... 100; not a number gives 0.
        static std::int64_t percent(double fraction);

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static BatteryRepresentation decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const BatteryRepresentation&, const BatteryRepresentation&) = default;
    };

    std::string id{};
    std::string counterpartID{};
    WexBase::Data address{};
    Kind kind = Kind::accessory;
    std::string brand{};
    std::string marketingName{};
    std::string model{};
    std::int64_t productID = -1;
    std::int64_t colorCode = 0;
    std::string name{};
    std::vector<BatteryRepresentation> batteries{};
    std::optional<std::string> hostSpecificID{};

    // The kind a device travels as: host and mac give mac; a headset has none.
    static std::optional<Kind> kindOf(WexFoundation::DeviceKind kind);

    // The snapshot this computer sends of one of its devices; none for a
    // headset. This computer's own record (kind host) is named hostDisplayName
    // (the current host device's display name) and keeps its counterpartId;
    // any other device is linked to hostDeviceID.
    static std::optional<HostSwapDeviceRepresentation> make(const WexFoundation::Device& device, const std::string& hostDeviceID,
                                                            const std::string& hostDisplayName);

    // The device the snapshot stands for on the receiving computer, sent by
    // the computer hostDeviceID whose Bluetooth address is hostDeviceAddress
    // (an address under 6 bytes leaves lastHostAddressLSB absent).
    WexFoundation::Device makeRemoteDevice(const std::string& hostDeviceID, const WexBase::Data& hostDeviceAddress,
                                           WexBase::Date now = WexBase::Date::now()) const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapDeviceRepresentation decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const HostSwapDeviceRepresentation&, const HostSwapDeviceRepresentation&) = default;
};

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::HostSwapDeviceRepresentation::Kind> {
    using K = WexCore::HostSwapDeviceRepresentation::Kind;
    static constexpr std::string_view typeName = "Kind";
    static constexpr EnumCase<K> cases[] = {{K::mobile, 0, "mobile"}, {K::accessory, 1, "accessory"}, {K::mac, 2, "mac"}};
};

template <>
struct std::hash<WexCore::HostSwapDeviceRepresentation> {
    std::size_t operator()(const WexCore::HostSwapDeviceRepresentation& representation) const noexcept;
};

template <>
struct std::hash<WexCore::HostSwapDeviceRepresentation::BatteryRepresentation> {
    std::size_t operator()(const WexCore::HostSwapDeviceRepresentation::BatteryRepresentation& battery) const noexcept;
};

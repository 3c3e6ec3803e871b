#pragma once

// What the LE battery reader knows of one phone peripheral: what its
// advertisement said (name, manufacturer data), what was read over GATT
// (model number, battery level) and where its connection stands. A plain
// value; the reader keeps one per peripheral and a successful read returns it.

#include "platform/bluetooth/le/Central.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexIMDClient {

// Where a peripheral's connection stands. notSupported never changes back.
enum class MobileDeviceBLEConnectionState : std::uint8_t { discovered, connecting, connected, disconnected, failed, notSupported };

struct MobileDeviceBLEData {
    using ConnectionState = MobileDeviceBLEConnectionState;

    // The peripheral's identifier (the LE layer's identifier of its address).
    WexBase::UUID id{};
    // The LE layer's handle of the peripheral: its identifier.
    WexBase::UUID peripheral{};
    WexFoundation::WCBluetoothAddress address = WexFoundation::WCBluetoothAddress::invalid();
    WexBase::Date discoveryTime{};
    WexBase::Date updateTime{};
    std::optional<WexBase::Date> batteryUpdateTime{};
    std::string name{};
    // The manufacturer data, whole (company identifier first).
    WexBase::Data mfg{};
    ConnectionState state = ConnectionState::discovered;
    std::optional<std::string> model{};
    // Percent, 0 to 100.
    std::optional<std::int64_t> batteryLevel{};
    // The level rose since the reading before.
    bool batteryCharging = false;

    // A new record: discovered, read nothing yet, both times `now`.
    static MobileDeviceBLEData make(const WexBase::UUID& peripheral, const WexFoundation::WCBluetoothAddress& address,
                                    WexBase::Date now, std::string name, WexBase::Data mfg);

    // "<address> \"<name>\" <model|<nil>> <level%|<nil>>"
    std::string description() const;
    // "state=…,batteryLevel=…,charging=…,batteryUpdatedAt=…" for the reader's log.
    std::string summary() const;

    friend bool operator==(const MobileDeviceBLEData&, const MobileDeviceBLEData&) = default;
};

// The central's state as the reader logs it: the case name; an unknown raw
// value as "unknown(<n>)".
std::string description(platform::bluetooth::le::CentralState state);

} // namespace WexIMDClient

template <>
struct WexFoundation::EnumTraits<WexIMDClient::MobileDeviceBLEConnectionState> {
    using S = WexIMDClient::MobileDeviceBLEConnectionState;
    static constexpr std::string_view typeName = "ConnectionState";
    static constexpr EnumNameCase<S> cases[] = {{S::discovered, "discovered"}, {S::connecting, "connecting"},
                                                {S::connected, "connected"},   {S::disconnected, "disconnected"},
                                                {S::failed, "failed"},         {S::notSupported, "notSupported"}};
};

template <>
struct std::hash<WexIMDClient::MobileDeviceBLEData> {
    std::size_t operator()(const WexIMDClient::MobileDeviceBLEData& data) const noexcept;
};

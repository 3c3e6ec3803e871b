#pragma once

// The JSON bodies of the firmware web service. Each decodes from an object by
// the keys named; other members are ignored. Equal and hashed by all fields.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {

// {"build": "6A300"}
struct DeviceFirmwareUpdate {
    std::string build;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceFirmwareUpdate decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const DeviceFirmwareUpdate&, const DeviceFirmwareUpdate&) = default;
};

// {"availableUpdate": {...}}; a missing or null member means no update.
struct DeviceFirmwareUpdateCheckResponse {
    std::optional<DeviceFirmwareUpdate> availableUpdate{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceFirmwareUpdateCheckResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const DeviceFirmwareUpdateCheckResponse&, const DeviceFirmwareUpdateCheckResponse&) = default;
};

// {"supportedDeviceModels": ["ZorPods2,1", ...]}
struct DeviceFirmwareSupportedModelsResponse {
    std::vector<std::string> supportedDeviceModels{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceFirmwareSupportedModelsResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const DeviceFirmwareSupportedModelsResponse&,
                           const DeviceFirmwareSupportedModelsResponse&) = default;
};

// {"model": "ZorPods2,1", "build": "6A300"}: the version travels as "build".
struct DeviceFirmwareUpdateLatestVersionResponse {
    std::string model;
    std::string version;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceFirmwareUpdateLatestVersionResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const DeviceFirmwareUpdateLatestVersionResponse&,
                           const DeviceFirmwareUpdateLatestVersionResponse&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::DeviceFirmwareUpdate> {
    std::size_t operator()(const WexCore::DeviceFirmwareUpdate& value) const noexcept;
};
template <>
struct std::hash<WexCore::DeviceFirmwareUpdateCheckResponse> {
    std::size_t operator()(const WexCore::DeviceFirmwareUpdateCheckResponse& value) const noexcept;
};
template <>
struct std::hash<WexCore::DeviceFirmwareSupportedModelsResponse> {
    std::size_t operator()(const WexCore::DeviceFirmwareSupportedModelsResponse& value) const noexcept;
};
template <>
struct std::hash<WexCore::DeviceFirmwareUpdateLatestVersionResponse> {
    std::size_t operator()(const WexCore::DeviceFirmwareUpdateLatestVersionResponse& value) const noexcept;
};

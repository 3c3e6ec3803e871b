/*
 * Ties the firmware service's records to their JSON keys. Each record has a RecordFields table,
 * and its encode, decode and hash are single calls into the shared helpers that work from that
 * table. A change to the wire format is therefore made in the tables, not in the methods. The
 * tables come first because the methods below them instantiate the helpers that need them.
 */
#include "WexCore/DeviceServices/DeviceFirmwareRecords.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation::Coding {

template <>
struct RecordFields<WexCore::DeviceFirmwareUpdate> {
    using R = WexCore::DeviceFirmwareUpdate;
    // The string is the key on the wire and the pointer is the member it fills; the two may
    // differ, as the latest-version table below shows.
    static constexpr auto table = fields(field("build", &R::build));
};

template <>
struct RecordFields<WexCore::DeviceFirmwareUpdateCheckResponse> {
    using R = WexCore::DeviceFirmwareUpdateCheckResponse;
    // The member is itself a record, so its inner object is described by the DeviceFirmwareUpdate
    // table above.
    static constexpr auto table = fields(field("availableUpdate", &R::availableUpdate));
};

template <>
struct RecordFields<WexCore::DeviceFirmwareSupportedModelsResponse> {
    using R = WexCore::DeviceFirmwareSupportedModelsResponse;
    static constexpr auto table = fields(field("supportedDeviceModels", &R::supportedDeviceModels));
};

template <>
struct RecordFields<WexCore::DeviceFirmwareUpdateLatestVersionResponse> {
    using R = WexCore::DeviceFirmwareUpdateLatestVersionResponse;
    // Here the key and the member differ: {"model": "ZorPods2,1", "build": "6A300"} puts "6A300"
    // in version. Changing the key to match the member would stop the service's replies from
    // decoding.
    static constexpr auto table = fields(field("model", &R::model), field("build", &R::version));
};

} // namespace WexFoundation::Coding

namespace WexCore {

namespace Coding = WexFoundation::Coding;

// A member added to the struct but not to its table would be left out of the JSON and lost on a
// round trip, although the defaulted operator== would still compare it.
void DeviceFirmwareUpdate::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
DeviceFirmwareUpdate DeviceFirmwareUpdate::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DeviceFirmwareUpdate>(decoder);
}

void DeviceFirmwareUpdateCheckResponse::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}
DeviceFirmwareUpdateCheckResponse DeviceFirmwareUpdateCheckResponse::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DeviceFirmwareUpdateCheckResponse>(decoder);
}

void DeviceFirmwareSupportedModelsResponse::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}
DeviceFirmwareSupportedModelsResponse DeviceFirmwareSupportedModelsResponse::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DeviceFirmwareSupportedModelsResponse>(decoder);
}

void DeviceFirmwareUpdateLatestVersionResponse::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}
DeviceFirmwareUpdateLatestVersionResponse DeviceFirmwareUpdateLatestVersionResponse::decode(
    Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DeviceFirmwareUpdateLatestVersionResponse>(decoder);
}

} // namespace WexCore

// Hashes by the same table as the coding, so records that compare equal hash equally as long as
// the table lists only compared members.
std::size_t std::hash<WexCore::DeviceFirmwareUpdate>::operator()(const WexCore::DeviceFirmwareUpdate& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
std::size_t std::hash<WexCore::DeviceFirmwareUpdateCheckResponse>::operator()(
    const WexCore::DeviceFirmwareUpdateCheckResponse& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
std::size_t std::hash<WexCore::DeviceFirmwareSupportedModelsResponse>::operator()(
    const WexCore::DeviceFirmwareSupportedModelsResponse& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
std::size_t std::hash<WexCore::DeviceFirmwareUpdateLatestVersionResponse>::operator()(
    const WexCore::DeviceFirmwareUpdateLatestVersionResponse& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}

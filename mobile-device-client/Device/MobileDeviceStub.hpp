#pragma once

// The least that is known of a device before it is read in full: its UDID
// and how it is reached, from the device-list server's reply.
// Keyed form: "id", "connectionType" (both required).

#include "mobile-device-client/Device/MobileDeviceEnums.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace WexIMDClient {

struct MobileDeviceStub {
    std::string id{};
    MobileDeviceConnectionType connectionType = MobileDeviceConnectionType::USB;

    // The stubs of a device-list response, in reply order (duplicates kept):
    // "Devices" as a list of dictionaries, each item's "UDID" as text and
    // "Connection" as an unsigned integer (1 USB, 99 companion, else
    // network). The first failed read throws its ReplyError; no partial list.
    static std::vector<MobileDeviceStub> stubs(const ReplyDictionary& deviceList);

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static MobileDeviceStub decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const MobileDeviceStub&, const MobileDeviceStub&) = default;
};

} // namespace WexIMDClient

template <>
struct std::hash<WexIMDClient::MobileDeviceStub> {
    std::size_t operator()(const WexIMDClient::MobileDeviceStub& stub) const noexcept;
};

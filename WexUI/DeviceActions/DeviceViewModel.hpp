#pragma once

// A device as the widgets and the menu show it: made from a Device, and gives
// it back unchanged.
//
// Keyed form: {"device": Device's keyed form}.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <string>

namespace WexUI {

class DeviceViewModel {
public:
    explicit DeviceViewModel(WexFoundation::Device device) : device_(std::move(device)) {}

    const WexFoundation::Device& device() const { return device_; }
    const std::string& id() const { return device_.id; }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceViewModel decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceViewModel&, const DeviceViewModel&) = default;

private:
    WexFoundation::Device device_;
};

} // namespace WexUI

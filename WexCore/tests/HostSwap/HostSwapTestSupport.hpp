#pragma once

// Shared pieces of the Host Swap record tests: sample devices and round
// trips through both stored forms.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <gtest/gtest.h>

#include <string>

namespace HostSwapTestSupport {

inline WexFoundation::Device sampleDevice(WexFoundation::DeviceKind kind, std::string id) {
    return WexFoundation::Device{.source = WexFoundation::DeviceSource::local(),
                                 .kind = kind,
                                 .id = std::move(id),
                                 .brand = "Dovez",
                                 .marketingName = "MacBook Pro",
                                 .updatedAt = {WexBase::Date{1000.0}},
                                 .model = "Mac15,3",
                                 .colorCode = 2,
                                 .address = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
}

// Encodes the value as JSON and as a binary property list and expects both
// to decode to an equal value.
template <class T>
void expectRoundTrips(const T& value) {
    using namespace WexFoundation::Coding;
    EXPECT_EQ(fromJSON<T>(toJSON(value)), value) << toJSON(value);
    EXPECT_EQ(fromPropertyList<T>(toPropertyList(value, WexBase::PropertyListFormat::binary)), value) << toJSON(value);
}

} // namespace HostSwapTestSupport

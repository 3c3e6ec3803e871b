#pragma once

// Fixtures and builders shared by the statistics tests.

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace StatsTesting {

// A property list of tests/fixtures/ as a value tree.
inline WexFoundation::Value plistFixture(const std::string& name) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/" + name, std::ios::binary);
    const WexFoundation::Data bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return WexBase::ValuePropertyList::read(bytes);
}

// The decoding error of T from the tree; fails the test when it decodes.
template <class T>
std::optional<WexFoundation::Coding::DecodingError> decodingError(const WexFoundation::Value& value) {
    try {
        (void)WexFoundation::Coding::fromValue<T>(value);
    } catch (const WexFoundation::Coding::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded " << value.description();
    return std::nullopt;
}

// A headset with nothing optional set but the two bud-state sets.
inline WexFoundation::Device headset(std::string id = "HEADSET-1") {
    return WexFoundation::Device{.source = WexFoundation::DeviceSource::local(),
                                 .kind = WexFoundation::DeviceKind::headset,
                                 .id = std::move(id),
                                 .brand = "Dovez",
                                 .marketingName = "ZorPods Pro",
                                 .updatedAt = {WexFoundation::Date{}},
                                 .model = "Device1,1",
                                 .batteries = {},
                                 .address = {}};
}

} // namespace StatsTesting

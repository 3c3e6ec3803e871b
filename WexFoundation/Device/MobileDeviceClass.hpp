#pragma once

// The class of an iPhone, iPad, Watch or other mobile device, by the class
// text the device reports ("iPhone", "Watch" ...), with its marketing name and
// companion facts. Equality and hashing use the raw value alone; the coded
// form is the raw value as a single text, the other fields being derived
// again in every process that decodes it.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace WexFoundation {

class MobileDeviceClass {
public:
    // Never fails. Until the device characteristics map is consulted here, the
    // facts are the built-in ones: the raw value as marketing name, companion
    // support for "iPhone", and "Watch" a companion of "iPhone".
    explicit MobileDeviceClass(std::string rawValue);

    const std::string& rawValue() const { return rawValue_; }
    const std::string& marketingName() const { return marketingName_; }
    bool supportsCompanion() const { return supportsCompanion_; }
    bool isCompanion() const { return isCompanion_; }
    // A set by raw value; empty unless isCompanion().
    const std::vector<MobileDeviceClass>& companionParentClasses() const { return companionParentClasses_; }

    const std::string& id() const { return rawValue_; }
    const std::string& description() const { return rawValue_; }

    void encode(Coding::Encoder& encoder) const;
    static MobileDeviceClass decode(Coding::Decoder& decoder);

    friend bool operator==(const MobileDeviceClass& a, const MobileDeviceClass& b) { return a.rawValue_ == b.rawValue_; }

private:
    std::string rawValue_;
    std::string marketingName_;
    bool supportsCompanion_ = false;
    bool isCompanion_ = false;
    std::vector<MobileDeviceClass> companionParentClasses_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::MobileDeviceClass> {
    std::size_t operator()(const WexFoundation::MobileDeviceClass& mobileClass) const noexcept {
        return std::hash<std::string>{}(mobileClass.rawValue());
    }
};

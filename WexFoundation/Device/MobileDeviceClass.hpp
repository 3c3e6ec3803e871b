#pragma once

// The class of an iPhone, iPad, Watch or other mobile device, by the class
// text the device reports ("iPhone", "Watch" ...), with its marketing name and
// companion facts. Equality and hashing use the raw value alone; the coded
// form is the raw value as a single text, the other fields being derived
// again in every process that decodes it.
//
// Building a class never fails. The facts come from the process's catalogue
// of classes: the installed device knowledge manager's map, once the
// program's runtime made it the catalogue
// (DeviceKnowledgeManager::catalogueMobileDeviceClasses; its
// mobileDeviceClass memoises the first class built for a raw value, so a
// class keeps the facts of the map in force when it was first built). Without a catalogue, or
// without an entry, they are the built-in ones: the raw value as marketing
// name, companion support for "iPhone", and "Watch" a companion of "iPhone".

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

inline constexpr std::string_view kMobileDeviceClass_iPhone = "iPhone";
inline constexpr std::string_view kMobileDeviceClass_iPad = "iPad";
inline constexpr std::string_view kMobileDeviceClass_iPod = "iPod";
inline constexpr std::string_view kMobileDeviceClass_DovezTV = "DovezTV";
inline constexpr std::string_view kMobileDeviceClass_Watch = "Watch";
inline constexpr std::string_view kMobileDeviceClass_AudioAccessory = "AudioAccessory";
inline constexpr std::string_view kMobileDeviceClass_RealityDevice = "RealityDevice";
inline constexpr std::string_view kMobileDeviceClass_DovezDisplay = "DovezDisplay";
inline constexpr std::string_view kMobileDeviceClass_HomeAccessory = "HomeAccessory";

class MobileDeviceClass {
public:
    // Through the process's catalogue (setCatalogue), else builtIn().
    explicit MobileDeviceClass(std::string_view rawValue);
    // The built-in facts alone.
    static MobileDeviceClass builtIn(std::string_view rawValue);
    static MobileDeviceClass withFacts(std::string rawValue, std::string marketingName, bool supportsCompanion,
                                       bool isCompanion, std::vector<MobileDeviceClass> companionParentClasses);

    // The process's catalogue of classes by raw value; set by the program's
    // runtime, before any class is asked for.
    using Catalogue = MobileDeviceClass (*)(std::string_view rawValue);
    static void setCatalogue(Catalogue catalogue);

    // Each built on access, like any other raw value.
    static MobileDeviceClass iPhone() { return MobileDeviceClass(kMobileDeviceClass_iPhone); }
    static MobileDeviceClass iPad() { return MobileDeviceClass(kMobileDeviceClass_iPad); }
    static MobileDeviceClass iPod() { return MobileDeviceClass(kMobileDeviceClass_iPod); }
    static MobileDeviceClass DovezTV() { return MobileDeviceClass(kMobileDeviceClass_DovezTV); }
    static MobileDeviceClass Watch() { return MobileDeviceClass(kMobileDeviceClass_Watch); }
    static MobileDeviceClass HomePod() { return MobileDeviceClass(kMobileDeviceClass_AudioAccessory); }
    static MobileDeviceClass VisionPro() { return MobileDeviceClass(kMobileDeviceClass_RealityDevice); }
    static MobileDeviceClass DovezDisplay() { return MobileDeviceClass(kMobileDeviceClass_DovezDisplay); }
    static MobileDeviceClass HomeAccessory() { return MobileDeviceClass(kMobileDeviceClass_HomeAccessory); }

    const std::string& rawValue() const { return rawValue_; }
    const std::string& marketingName() const { return marketingName_; }
    bool supportsCompanion() const { return supportsCompanion_; }
    bool isCompanion() const { return isCompanion_; }
    // A set: one class per raw value, in ascending raw-value order, never this
    // class itself; empty unless isCompanion(). Where the map's companion
    // classes name one another, a class met again inside its own parents is
    // given without parents of its own, so the chain ends.
    const std::vector<MobileDeviceClass>& companionParentClasses() const { return companionParentClasses_; }

    const std::string& id() const { return rawValue_; }
    const std::string& description() const { return rawValue_; }

    void encode(Coding::Encoder& encoder) const;
    static MobileDeviceClass decode(Coding::Decoder& decoder);

    friend bool operator==(const MobileDeviceClass& a, const MobileDeviceClass& b) { return a.rawValue_ == b.rawValue_; }

private:
    MobileDeviceClass() = default;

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

#pragma once

// The property selectors, scopes and object classes that both backends serve
// and the WexAudio layer reads.

#include "platform/audio/PropertyAddress.hpp"

namespace platform::audio::selector {

// Every object.
inline constexpr FourCharCode kClass = fourCharCode("clas");
inline constexpr FourCharCode kOwner = fourCharCode("stdv");
inline constexpr FourCharCode kName = fourCharCode("lnam");
inline constexpr FourCharCode kOwnedObjects = fourCharCode("ownd");
// The system object.
inline constexpr FourCharCode kDevices = fourCharCode("dev#");
inline constexpr FourCharCode kDefaultInput = fourCharCode("dIn ");
inline constexpr FourCharCode kDefaultOutput = fourCharCode("dOut");
inline constexpr FourCharCode kDefaultSystemOutput = fourCharCode("sOut");
inline constexpr FourCharCode kDeviceForUID = fourCharCode("duid");
// Devices.
inline constexpr FourCharCode kUID = fourCharCode("uid ");
inline constexpr FourCharCode kModelUID = fourCharCode("muid");
inline constexpr FourCharCode kTransport = fourCharCode("tran");
inline constexpr FourCharCode kIsAlive = fourCharCode("livn");
inline constexpr FourCharCode kStreams = fourCharCode("stm#");
inline constexpr FourCharCode kVolumeScalar = fourCharCode("volm");
inline constexpr FourCharCode kVirtualMainVolume = fourCharCode("vmvc");
inline constexpr FourCharCode kMute = fourCharCode("mute");
inline constexpr FourCharCode kPlayThru = fourCharCode("thru");
// 1 for a device that exists but is not listed until shown (a headset's hidden side).
inline constexpr FourCharCode kIsHidden = fourCharCode("hidn");
// Streams.
inline constexpr FourCharCode kDirection = fourCharCode("sdir");
inline constexpr FourCharCode kPhysicalFormat = fourCharCode("pft ");

} // namespace platform::audio::selector

namespace platform::audio::scope {
inline constexpr FourCharCode kGlobal = fourCharCode("glob");
inline constexpr FourCharCode kInput = fourCharCode("inpt");
inline constexpr FourCharCode kOutput = fourCharCode("outp");
inline constexpr FourCharCode kPlayThrough = fourCharCode("ptru");
} // namespace platform::audio::scope

namespace platform::audio::objectclass {
inline constexpr FourCharCode kSystem = fourCharCode("asys");
inline constexpr FourCharCode kDevice = fourCharCode("adev");
inline constexpr FourCharCode kSubDevice = fourCharCode("asub");
inline constexpr FourCharCode kAggregate = fourCharCode("aagg");
inline constexpr FourCharCode kStream = fourCharCode("astr");
// A stream's physical format is 40 bytes; its channel count is the 32-bit field at this offset.
inline constexpr std::size_t kFormatSize = 40;
inline constexpr std::size_t kFormatChannelsOffset = 28;
} // namespace platform::audio::objectclass

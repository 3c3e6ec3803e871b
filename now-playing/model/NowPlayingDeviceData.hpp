#pragma once

// The payload that carries the device behind an origin. Its archive: the
// texts "identifier", "groupID", "stereoPairID", "name", "groupName", the
// integer "deviceClass" (any number), then the texts "model" and
// "localizedModel" (model before the localized one). Absent optional texts
// are no entry.
//
// Reading: without one of the four texts identifier, name, model and
// localizedModel there is no payload; a missing optional text stays absent,
// a missing class reads as 0. Compares with isEqualToDeviceData() only.

#include "platform/xpc/XPCObject.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexNowPlaying {

class NowPlayingDeviceData {
public:
    NowPlayingDeviceData(std::string identifier, std::optional<std::string> groupID,
                         std::optional<std::string> stereoPairID, std::string name,
                         std::optional<std::string> groupName, std::int64_t deviceClass, std::string model,
                         std::string localizedModel);

    std::string identifier;
    std::optional<std::string> groupID;
    std::optional<std::string> stereoPairID;
    std::string name;
    std::optional<std::string> groupName;
    std::int64_t deviceClass;
    std::string model;
    std::string localizedModel;

    // "<name> (<model> - <identifier>)"
    std::string description() const;
    // True when other is given and all eight values are equal.
    bool isEqualToDeviceData(const NowPlayingDeviceData* other) const;

    platform::xpc::XPCObject toXPC() const;
    static std::optional<NowPlayingDeviceData> fromXPC(const platform::xpc::XPCObject& archive);
};

} // namespace WexNowPlaying

/*
 * Carries one device through XPC by packing a record into a dictionary and building an equal
 * record from it again. Writing and reading are tied together only by the key strings, so a key
 * renamed in toXPC() has to be renamed in fromXPC() as well. Reading either gives a complete
 * record or nothing at all.
 */
#include "now-playing/model/NowPlayingDeviceData.hpp"

#include "now-playing/model/PayloadCoding.hpp"

namespace WexNowPlaying {

using platform::xpc::XPCObject;

NowPlayingDeviceData::NowPlayingDeviceData(std::string identifier, std::optional<std::string> groupID,
                                           std::optional<std::string> stereoPairID, std::string name,
                                           std::optional<std::string> groupName, std::int64_t deviceClass,
                                           std::string model, std::string localizedModel)
    : identifier(std::move(identifier)), groupID(std::move(groupID)), stereoPairID(std::move(stereoPairID)),
      name(std::move(name)), groupName(std::move(groupName)), deviceClass(deviceClass), model(std::move(model)),
      localizedModel(std::move(localizedModel)) {}

std::string NowPlayingDeviceData::description() const { return name + " (" + model + " - " + identifier + ")"; }

// Takes a pointer so that a caller with no device can pass null and get false. Two optional texts
// are equal when both are absent or both hold the same text.
bool NowPlayingDeviceData::isEqualToDeviceData(const NowPlayingDeviceData* other) const {
    return other != nullptr && identifier == other->identifier && groupID == other->groupID &&
           stereoPairID == other->stereoPairID && name == other->name && groupName == other->groupName &&
           deviceClass == other->deviceClass && model == other->model && localizedModel == other->localizedModel;
}

XPCObject NowPlayingDeviceData::toXPC() const {
    XPCObject::Dictionary archive{{"identifier", XPCObject::string(identifier)},
                                  {"name", XPCObject::string(name)},
                                  {"deviceClass", XPCObject::int64(deviceClass)},
                                  {"model", XPCObject::string(model)},
                                  {"localizedModel", XPCObject::string(localizedModel)}};
    // These three can be absent, so they are added after the fixed entries.
    payload::setText(archive, "groupID", groupID);
    payload::setText(archive, "stereoPairID", stereoPairID);
    payload::setText(archive, "groupName", groupName);
    return XPCObject::dictionary(std::move(archive));
}

std::optional<NowPlayingDeviceData> NowPlayingDeviceData::fromXPC(const XPCObject& archive) {
    const auto* entries = payload::entries(archive);
    if (!entries) return std::nullopt;
    auto identifier = payload::text(*entries, "identifier");
    auto name = payload::text(*entries, "name");
    auto model = payload::text(*entries, "model");
    auto localizedModel = payload::text(*entries, "localizedModel");
    // Tested before anything is moved out, so the four dereferences below are valid.
    if (!identifier || !name || !model || !localizedModel) return std::nullopt;
    // The class number is not checked here: 5 stays 5 in the payload and becomes unknown only in
    // NowPlayingDeviceInfo::make().
    return NowPlayingDeviceData(std::move(*identifier), payload::text(*entries, "groupID"),
                                payload::text(*entries, "stereoPairID"), std::move(*name),
                                payload::text(*entries, "groupName"), payload::integer(*entries, "deviceClass"),
                                std::move(*model), std::move(*localizedModel));
}

} // namespace WexNowPlaying

/*
 * Answers script reads of a device's properties by name and carries out the two settings a script
 * can change, pinned and favorite. A read looks the name up in a table of small functions, takes
 * the device's current record once and hands it, with the script device, to the function found,
 * which turns the answer into a bus value. Answers come from that record, the registry, the action
 * checks with their resolver, and the facts about routes and the classic client. A setting first
 * passes a shared gate that wants a registry record and a supported feature; only then is the
 * registry written.
 */
#include "helper/Scripting/ScriptDeviceProperties.hpp"

#include "helper/Scripting/ScriptCodes.hpp"
#include "helper/Scripting/ScriptingOperationSupport.hpp"

#include <unordered_map>

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;

namespace {

// The nearby host is asked for first and the cloud second. Whatever is neither reads as local, so
// a further kind of source would be reported as local until it gets its own test here.
ScriptCode sourceCode(const DeviceSource& source) {
    if (source.isNearbyHost()) return ScriptCodes::sourceNearbyHost;
    if (std::holds_alternative<DeviceSource::Cloud>(source.value())) return ScriptCodes::sourceCloud;
    return ScriptCodes::sourceLocal;
}

XPCObject code(ScriptCode value) { return XPCObject::uint64(value); }

} // namespace

ScriptDeviceProperties::ScriptDeviceProperties(const ScriptDeviceActionChecks& checks,
                                               std::shared_ptr<DeviceDescriptionsStorageManager> registry,
                                               std::shared_ptr<const ScriptDeviceFacts> facts)
    : checks_(checks), registry_(std::move(registry)), facts_(std::move(facts)) {}

// Follows the same rule as the resolver's targetID. The two have to change together, or a script
// would meet one device under two identifiers.
std::string ScriptDeviceProperties::scriptingID(const Device& current) const {
    if (const auto description = checks_.resolver().registryDescription(current)) return description->id;
    return current.id;
}

// Asks with the snapshot's identifier and address, the ones the script device was made with.
// Either hit is enough, so a device that is now live under another identifier still counts through
// its address.
bool ScriptDeviceProperties::isNearby(const ScriptDevice& device) const {
    const auto& snapshot = device.snapshot();
    const auto& feed = *checks_.resolver().feed();
    return feed.isDevicePresent(snapshot.id) || feed.device(WCBluetoothAddress(snapshot.address)).has_value();
}

bool ScriptDeviceProperties::isFavorite(const Device& current) const {
    // Other kinds of device are answered before the registry is asked at all.
    if (current.kind != DeviceKind::headset) return false;
    const auto favorite = registry_->favoriteDevice();
    if (!favorite) return false;
    if (registry_->allIdentifiers(*favorite).contains(current.id)) return true;
    // Reached when no identifier of the favourite's record fits. Both addresses must be non-empty:
    // two empty ones compare equal, and then any headset without an address could read as the
    // favourite.
    return favorite->address && !favorite->address->empty() && !current.address.empty() &&
           *favorite->address == current.address;
}

std::optional<ListeningMode> ScriptDeviceProperties::listeningMode(const Device& current) const {
    if (facts_->supportedListeningModes(current).empty()) return std::nullopt;
    // A classic record decides alone once it exists. If it holds no mode the answer is none, even
    // when the device's own record has one; that mode counts only where the classic client has no
    // record.
    if (const auto classic = facts_->classicState(WCBluetoothAddress(current.address))) return classic->listeningMode;
    return current.currentListeningMode;
}

// Only the fetch of the route runs on the main thread, since the route is main-thread state. The
// comparison works on the returned copy. No route, or a route without an address, gives false.
bool ScriptDeviceProperties::isRoute(const Device& current, bool input) const {
    const auto route = onMainThread([&] { return input ? facts_->currentInputRoute() : facts_->currentOutputRoute(); });
    return route && route->address && *route->address == current.address;
}

// This list and the table in value() are kept apart, so a new property needs an entry in both. A
// name only here would be listed but give no value; a name only there could be read but would not
// be listed.
const std::vector<std::string>& ScriptDeviceProperties::names() {
    static const std::vector<std::string> all = {
        "id", "name", "kind", "model", "brand", "address", "connected", "nearby", "pinned", "favorite", "distance",
        "source", "audioState", "inputRoute", "outputRoute", "listeningMode", "supportedListeningModes",
        "supportedActions", "leftBudInEar", "rightBudInEar", "anyBudInEar", "leftBudInCase", "rightBudInCase",
        "anyBudInCase", "caseLidClosed", "inSmartCase", "updatedAt", "objectSpecifier"};
    return all;
}

// The table is static and shared by all instances, so its functions capture nothing and get the
// instance as self; this is also what lets them be stored as plain function pointers. Its keys are
// views of string literals, which live as long as the program. A key made from a temporary string
// would dangle.
std::optional<XPCObject> ScriptDeviceProperties::value(const ScriptDevice& device, std::string_view name) const {
    using Self = ScriptDeviceProperties;
    using Object = ScriptDevice;
    using Read = XPCObject (*)(const Self&, const Object&, const Device&);
    // Made once: a read is one look-up and the property's own work.
    static const std::unordered_map<std::string_view, Read> reads = {
        {"id", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::string(self.scriptingID(d));
        }},
        {"objectSpecifier", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::string(self.scriptingID(d));
        }},
        {"name", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::string(self.checks_.resolver().displayName(d));
        }},
        {"kind", [](const Self&, const Object&, const Device& d) -> XPCObject { return code(scriptCode(d.kind)); }},
        {"model", [](const Self&, const Object&, const Device& d) -> XPCObject { return XPCObject::string(d.model); }},
        {"brand", [](const Self&, const Object&, const Device& d) -> XPCObject { return XPCObject::string(d.brand); }},
        {"address",
         [](const Self&, const Object&, const Device& d) -> XPCObject {
             return XPCObject::string(WCBluetoothAddress(d.address).stringRepresentation());
         }},
        {"connected", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(self.checks_.isDeviceConnected(d));
        }},
        {"nearby", [](const Self& self, const Object& device, const Device&) -> XPCObject {
            // Takes the script device and not the current record, because isNearby asks with the
            // snapshot.
            return XPCObject::boolean(self.isNearby(device));
        }},
        {"pinned", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(self.registry_->isPinnedDevice(d.id, d.address));
        }},
        {"favorite", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(self.isFavorite(d));
        }},
        {"distance", [](const Self&, const Object&, const Device& d) -> XPCObject {
            // A device that reports no distance gives the code for unknown, not a null.
            return code(scriptCode(d.distance.value_or(Distance::unknown)));
        }},
        {"source", [](const Self&, const Object&, const Device& d) -> XPCObject { return code(sourceCode(d.source)); }},
        {"audioState", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return code(scriptCode(d.audioState.value_or(Device::AudioState::idle)));
        }},
        {"inputRoute", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(self.isRoute(d, true));
        }},
        {"outputRoute", [](const Self& self, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(self.isRoute(d, false));
        }},
        {"listeningMode",
         [](const Self& self, const Object&, const Device& d) -> XPCObject {
             const auto mode = self.listeningMode(d);
             // A null stands for a property that exists but has no value now. The empty optional
             // of value() is kept for names that are no property, so the two must not be mixed.
             return mode ? code(scriptCode(*mode)) : XPCObject::null();
         }},
        {"supportedListeningModes",
         [](const Self& self, const Object&, const Device& d) -> XPCObject {
             XPCObject::Array modes;
             // Without listening modes this gives an empty array, while listeningMode gives null
             // for the same device.
             for (const auto mode : self.facts_->supportedListeningModes(d)) modes.push_back(code(scriptCode(mode)));
             return XPCObject::array(std::move(modes));
         }},
        {"supportedActions",
         [](const Self& self, const Object&, const Device& d) -> XPCObject {
             XPCObject::Array actions;
             for (const auto action : self.checks_.supportedActions(d))
                 actions.push_back(XPCObject::string(text(action)));
             return XPCObject::array(std::move(actions));
         }},
        {"leftBudInEar", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(d.isLeftBudInEar());
        }},
        {"rightBudInEar", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(d.isRightBudInEar());
        }},
        {"anyBudInEar", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(d.isAnyBudInEar());
        }},
        {"leftBudInCase", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(d.isLeftBudInCase());
        }},
        {"rightBudInCase", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(d.isRightBudInCase());
        }},
        {"anyBudInCase", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(d.isAnyBudInCase());
        }},
        {"caseLidClosed", [](const Self&, const Object&, const Device& d) -> XPCObject {
            // The first test guards the second: a device without a charging case has no lid to ask
            // about and reads as false.
            return XPCObject::boolean(d.chargingCase && d.chargingCase->lidClosed);
        }},
        {"inSmartCase", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::boolean(d.isInSmartCase());
        }},
        {"updatedAt", [](const Self&, const Object&, const Device& d) -> XPCObject {
            return XPCObject::double_(d.updatedAt.wrappedValue.secondsSinceReferenceDate);
        }},
    };
    const auto read = reads.find(name);
    if (read == reads.end()) return std::nullopt;
    // The current record is taken once per read, so one property is worked out from one state. Two
    // reads in a row may see different states, as each takes the record again.
    return read->second(*this, device, device.currentDevice());
}

// The gate both setters pass before they write. An empty result means the error is already on the
// command, so the caller only has to return; setting another error there would put a second text
// in place of the reason.
std::optional<DeviceDescription> ScriptDeviceProperties::settableDescription(const Device& current,
                                                                             WexCore::DeviceSettingsFeature feature,
                                                                             const char* unknownDevice,
                                                                             ScriptCommandContext& command) const {
    // The record comes first because the feature question is asked about it. A device that is
    // unknown to the registry therefore gets the unknownDevice text, and its feature support is
    // not looked at.
    const auto description = checks_.resolver().registryDescription(current);
    if (!description) {
        command.setScriptError(refusedSettingErrorNumber, unknownDevice);
        return std::nullopt;
    }
    if (auto refusal = facts_->featureRefusal(feature, *description)) {
        command.setScriptError(refusedSettingErrorNumber, std::move(*refusal));
        return std::nullopt;
    }
    return description;
}

void ScriptDeviceProperties::setPinned(const ScriptDevice& device, bool pinned, ScriptCommandContext& command) const {
    const auto current = device.currentDevice();
    if (!settableDescription(current, WexCore::DeviceSettingsFeature::pinnedDevice,
                             "Only devices known to Wexlo can be pinned.", command))
        return;
    // The record from the gate serves only as permission. The pin is stored under the device's own
    // identifier and address, the same pair the pinned property asks with.
    registry_->setDevicePinned(pinned, current.id, current.address);
}

void ScriptDeviceProperties::setFavorite(const ScriptDevice& device, bool favorite,
                                         ScriptCommandContext& command) const {
    // Taken once, so that the gate and the write below speak of the same state of the device.
    const auto current = device.currentDevice();
    const auto description = settableDescription(current, WexCore::DeviceSettingsFeature::favorite,
                                                 "Only devices known to Wexlo can be marked as favorite.", command);
    if (!description) return;
    if (favorite) {
        registry_->setFavoriteDevice(description);
    } else {
        // One locked clear: the favourite goes only while it names this device.
        registry_->clearFavoriteDevice(current.id, current.address.empty() ? std::nullopt : std::optional(current.address));
    }
}

} // namespace WexloHelper

#pragma once

// The stored record of a known device in the device registry: what the
// system remembers of a headset, accessory, mobile device, host or Mac after
// seeing it once. The registry keeps every record in one list under the
// settings key "d", replicated to the user's other Macs, so the keyed form is
// a shared format: the field names as keys, in field order, except "_source"
// for the source; absent optionals are left out. Equality and hashing cover
// all sixteen stored fields (an absent source differs from a stored local
// one); matches() compares only the facts of a sighting.
//
//   auto description = DeviceDescription::fromDevice(device);          // a new record
//   description.update(laterSighting);                                  // refreshed
//   description.matches(laterSighting);                                 // the facts agree
//   DeviceDescription stored{.id = "A1", .kind = DeviceKind::headset, .name = "My ZorPods",
//                            .model = "Device1,8206", .createdAt = Date::now(), .pid = 8206};

#include "WexFoundation/Base.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Device/DeviceSource.hpp"
#include "WexFoundation/Device/DeviceVendor.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexFoundation/Knowledge/BatteryAlertCapable.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace WexFoundation {

class DeviceKnowledgeManager;
struct Device;

struct DeviceDescription {
    // Whole days unseen after which a description counts as stale
    // (WexCore's isStale()).
    static constexpr std::int64_t stalenessThresholdInDays = 14;
    // The least time, in seconds, between two registrations of a device's
    // last-seen date.
    static constexpr double minIntervalBetweenLastSeenRegistrations = 86'400;

    // Read through source(): absent reads as local.
    std::optional<DeviceSource> _source{};
    std::string id{};
    // The host that last claimed the device (DeviceDescriptionsStorageManager::claim).
    std::optional<std::string> cloudHostDeviceID{};
    DeviceKind kind = DeviceKind::headset;
    // The device's own name as last seen, not the user's custom name.
    std::string name{};
    std::string model{};
    Date createdAt{};
    std::optional<std::string> marketingName{};
    std::optional<std::int64_t> pid{};
    std::optional<Data> address{};
    std::optional<Data> addressLSB{};
    std::optional<std::int64_t> colorCode{};
    std::optional<ClassicAccessoryCategory> category{};
    std::optional<DeviceVendor> vendor{};
    // Drawn anew (0 to 1024) at every claim.
    std::optional<std::int64_t> changeTag{};
    std::optional<MobileDeviceClass> mobileDeviceClass{};

    // A new record seen now from source; no claiming host, no change tag.
    static DeviceDescription make(DeviceSource source, std::string id, DeviceKind kind, std::string name,
                                  std::string model, std::optional<std::string> marketingName = std::nullopt,
                                  std::optional<std::int64_t> pid = std::nullopt,
                                  std::optional<Data> address = std::nullopt,
                                  std::optional<Data> addressLSB = std::nullopt,
                                  std::optional<std::int64_t> colorCode = std::nullopt,
                                  std::optional<ClassicAccessoryCategory> category = std::nullopt,
                                  std::optional<DeviceVendor> vendor = std::nullopt,
                                  std::optional<MobileDeviceClass> mobileDeviceClass = std::nullopt);
    // A new record of a live device, seen now, under overrideID when given.
    // "No Name" stands for a device without a name; an accessory whose
    // category came from a power source (or from nowhere) gives no marketing
    // name and no category.
    static DeviceDescription fromDevice(const Device& device,
                                        const std::optional<std::string>& overrideID = std::nullopt);

    DeviceSource source() const { return _source.value_or(DeviceSource::local()); }
    void setSource(DeviceSource source) { _source = std::move(source); }

    // Refreshes the record from a later sighting: facts the device lacks
    // keep their stored values, an invalid address (ff:ff:ff:ff:ff:ff) keeps
    // the stored address; kind, createdAt, the claiming host and the change
    // tag never change.
    void update(const Device& device, const std::optional<std::string>& overrideID = std::nullopt);
    DeviceDescription updated(const Device& device, const std::optional<std::string>& overrideID = std::nullopt) const;

    // The stored facts agree with the device's (id, kind, name, model,
    // marketing name when the device yields one, product, address and its
    // low bytes, colour, mobile class); a device without a name never matches.
    bool matches(const Device& device) const;
    // The stored facts of both records agree; source, claiming host,
    // creation date and change tag are not compared.
    bool matches(const DeviceDescription& other) const;

    // id, and for a headset with an address also the address's colon text
    // ("00:11:22:33:44:55"); an address whose bytes make no text adds
    // nothing, so that no two such devices share an identifier.
    std::set<std::string> identifiers() const;
    // The device model's name for identifiers().
    std::set<std::string> primaryIdentifiers() const { return identifiers(); }
    // The identifiers the registry knows the device by besides these, and
    // the name it shows, are the registry's: alternateIDs(description),
    // allIdentifiers(description), displayName(description).

    // The catalogue's entry, by the rule of
    // DeviceKnowledgeManager::catalogueEntry() applied to kind, vendor, model
    // and pid; asked anew at each call.
    std::optional<HeadsetProperties> headsetProperties(DeviceKnowledgeManager& knowledge) const;
    // The battery parts alerts can be set for: case and both buds for a
    // product with a charging case, else the main battery.
    std::set<Battery::Position> batteryAlertParts(DeviceKnowledgeManager& knowledge) const;

    std::optional<std::int64_t> productId() const { return pid; }
    // As Device's: the catalogue entry's picker parts, else main alone.
    std::set<DeviceIconPart> iconPickerParts(DeviceKnowledgeManager& knowledge) const;
    BatteryAlertCapable batteryAlertCapable() const { return {kind, model, pid}; }
    bool isDovezTV(DeviceKnowledgeManager& knowledge) const;
    bool isBatterylessMac() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static DeviceDescription decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceDescription&, const DeviceDescription&) = default;
};

// A placeholder Device for a known device that is not being heard from:
// source local, paired, no batteries, both bud-state sets present and empty,
// brand and marketing name completed from the description's catalogue entry,
// the model made effective by the knowledge manager, and the address given
// here, else the description's, else the invalid address.
Device deviceFromDescription(DeviceDescription description, DeviceKnowledgeManager& knowledge,
                             const std::optional<WCBluetoothAddress>& address = std::nullopt);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceDescription> {
    std::size_t operator()(const WexFoundation::DeviceDescription& description) const noexcept;
};
